// Writes the hostile files bench/hostile-bench.sh times:
//   candidates.bin  64 MiB of 16-byte RAR 5 signature units whose first
//                   headers claim 2 MiB and do not check out
//   solid-pairs.rar a solid archive: 1 GiB of zeros, then 200 pairs of an
//                   entry with a refused name and a normal one
//   deep-name.rar   one file 4000 folders deep
//   long-target.rar one link whose target has 4096 components
//   long-target-8k.rar one link whose target has 8000 components (refused)
//   many-links.rar  500 links, each target passing 100 folders of its own
//   damaged-solid.rar a solid archive: 1 GiB of zeros, an entry whose first
//                   block header is damaged, then 200 small entries
// Usage: rar_hostile_samples OUTDIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "support/rar5_writer.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rar_hostile_samples OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    {
        const uint8_t unit[16] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00, 0, 0, 0, 0, 0xff, 0xff, 0x7f, 0x01};
        std::vector<uint8_t> mib;
        for (int i = 0; i < (1 << 16); ++i) mib.insert(mib.end(), unit, unit + 16);
        FILE* f = std::fopen((dir + "/candidates.bin").c_str(), "wb");
        if (!f) return 1;
        for (int i = 0; i < 64; ++i) std::fwrite(mib.data(), 1, mib.size(), f);
        std::fclose(f);
    }
    {
        std::vector<rartest::WriterEntry> entries;
        rartest::WriterEntry zeros;
        zeros.name = "zeros";
        zeros.compressed = true;
        zeros.dictionaryLog = 3;
        zeros.generatedSize = uint64_t(1) << 30;
        zeros.gen = [](uint64_t, uint8_t* d, size_t n) { std::memset(d, 0, n); };
        entries.push_back(zeros);
        for (int i = 0; i < 200; ++i) {
            rartest::WriterEntry bad, good;
            bad.name = "../refused" + std::to_string(i);
            good.name = "good" + std::to_string(i);
            bad.data.assign(bad.name.begin(), bad.name.end());
            good.data.assign(good.name.begin(), good.name.end());
            bad.compressed = good.compressed = bad.solid = good.solid = true;
            bad.dictionaryLog = good.dictionaryLog = 3;
            entries.push_back(bad);
            entries.push_back(good);
        }
        std::vector<uint8_t> bytes = rartest::writeRar5Bytes(entries);
        FILE* f = std::fopen((dir + "/solid-pairs.rar").c_str(), "wb");
        if (!f) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto save = [&](const char* name, const std::vector<rartest::WriterEntry>& entries) {
        std::vector<uint8_t> bytes = rartest::writeRar5Bytes(entries);
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        if (!f) return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0;
    };
    auto repeat = [](size_t n, const std::string& c) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (i ? "/" : "") + c;
        return s;
    };
    rartest::WriterEntry deep;
    deep.name = repeat(4000, "d") + "/f";
    deep.data = {'x'};
    if (!save("deep-name.rar", {deep})) return 1;
    for (size_t n : {size_t(4096), size_t(8000)}) {
        rartest::WriterEntry l;
        l.kind = rartest::WriterEntry::Symlink;
        l.name = "l";
        l.target = repeat(n, "a");
        if (!save(n == 4096 ? "long-target.rar" : "long-target-8k.rar", {l})) return 1;
    }
    std::vector<rartest::WriterEntry> links;
    for (int i = 0; i < 500; ++i) {
        rartest::WriterEntry l;
        l.kind = rartest::WriterEntry::Symlink;
        l.name = "l" + std::to_string(i);
        l.target = "t" + std::to_string(i);
        for (int k = 0; k < 100; ++k) l.target += "/f" + std::to_string(k);
        for (int k = 0; k <= 100; ++k) l.target += "/..";
        l.target += "/x";
        links.push_back(l);
    }
    if (!save("many-links.rar", links)) return 1;
    {
        std::vector<rartest::WriterEntry> entries;
        rartest::WriterEntry zeros;
        zeros.name = "zeros";
        zeros.compressed = true;
        zeros.dictionaryLog = 3;
        zeros.generatedSize = uint64_t(1) << 30;
        zeros.gen = [](uint64_t, uint8_t* d, size_t n) { std::memset(d, 0, n); };
        entries.push_back(zeros);
        for (int i = 0; i <= 200; ++i) {
            rartest::WriterEntry e;
            e.name = (i ? "after" : "broken") + std::to_string(i);
            e.data.assign(e.name.begin(), e.name.end());
            e.compressed = e.solid = true;
            e.dictionaryLog = 3;
            entries.push_back(e);
        }
        std::vector<uint8_t> bytes = rartest::writeRar5Bytes(entries);
        // The check byte of the broken entry's first block header: the decoder
        // itself fails there, not only the checksum.
        const auto a = rar::Archive::open(rar::makeMemorySource(bytes), nullptr, {});
        bytes.at(size_t(a->entries().at(1).segments.at(0).offset) + 1) ^= 0x5a;
        FILE* f = std::fopen((dir + "/damaged-solid.rar").c_str(), "wb");
        if (!f) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        if (std::fclose(f) != 0) return 1;
    }
    return 0;
}
