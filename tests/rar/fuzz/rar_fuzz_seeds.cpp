// Writes seed inputs for the decoder fuzzers from the fixtures: every
// compressed, unencrypted, single-volume entry as selector + size + packed data.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "rar/archive.hpp"

namespace fs = std::filesystem;

// Turns each suitable archive entry into the input layout the decoder fuzz target parses: a
// selector byte, three little-endian size bytes, then the packed stream. Format 5 entries go to
// the second argument's folder and the others to the third's, since each build of that target
// reads the selector its own way.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: rar_fuzz_seeds FIXTURE_DIR OUT_RAR5 OUT_RAR3\n";
        return 2;
    }
    fs::create_directories(argv[2]);
    fs::create_directories(argv[3]);
    int n = 0;
    for (const auto& f : fs::directory_iterator(argv[1])) {
        if (f.path().extension() != ".rar") continue;
        // A rar::Error drops the rest of this archive only; seeds already written stay and the
        // loop moves on.
        try {
            auto src = rar::openFileSource(f.path().string());
            auto a = rar::Archive::open(src, nullptr, {});
            for (const auto& e : a->entries()) {
                // Offsets are read back through src, which is the first volume alone, so an entry
                // split or stored elsewhere can't be copied.
                if (e.method == 0 || e.encrypted || e.segments.size() != 1 || e.segments[0].volume != 0) continue;
                if (e.kind != rar::EntryKind::File || e.segments[0].size > (1u << 20)) continue;
                std::vector<uint8_t> buf(4 + size_t(e.segments[0].size));
                // Clamped to 0xFFFFFF, the most three bytes hold; a plain cast would keep only the
                // low bits of a larger size.
                uint64_t unp = std::min<uint64_t>(e.unpackedSize, (1u << 24) - 1);
                uint8_t sel;
                if (e.format == 5) {
                    // Smallest k whose window, 128 KiB << k, covers the dictionary, stopping at 7
                    // (16 MiB): 1 MiB gives k = 3.
                    unsigned k = 0;
                    while (k < 7 && (uint64_t(128) << 10 << k) < e.dictionarySize) ++k;
                    sel = uint8_t(k);
                } else {
                    // Order must match the first five versions in the fuzz target, because the
                    // index is what gets stored.
                    static const int versions[] = {15, 20, 26, 29, 36};
                    // An unlisted version falls back to index 3, which is 29.
                    unsigned v = 3;
                    for (unsigned i = 0; i < 5; ++i)
                        if (versions[i] == e.unpackVersion) v = i;
                    unsigned k = 0;
                    while (k < 7 && (uint64_t(64) << 10 << k) < e.dictionarySize) ++k;
                    // Version 29 with a 4 MiB dictionary gives v = 3, k = 6, so 3 | 48 = 51. Bit 7
                    // stays clear, so a seed starts without the second, solid pass.
                    sel = uint8_t(v | (k << 3));
                }
                buf[0] = sel;
                buf[1] = uint8_t(unp);
                buf[2] = uint8_t(unp >> 8);
                buf[3] = uint8_t(unp >> 16);
                src->readAt(e.segments[0].offset, buf.data() + 4, size_t(e.segments[0].size));
                // Named after the fixture: seeds from several fixture folders share a corpus.
                fs::path out = fs::path(e.format == 5 ? argv[2] : argv[3]) /
                               (f.path().stem().string() + "-" + std::to_string(n++));
                std::ofstream(out, std::ios::binary)
                    .write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size()));
            }
        } catch (const rar::Error&) {
        }
    }
    std::cout << n << " seeds\n";
    return 0;
}
