// libFuzzer target for one decoder (RAR 5 when FUZZ_RAR5 is defined, else
// RAR 1.5-3.x). Input: a selector byte, the unpacked size (3 bytes, little
// endian), then the packed stream. Seeds come from rar_fuzz_seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "support/memory_input.hpp"

namespace {
class NullSink : public rar::OutputSink {
  public:
    void write(const uint8_t*, size_t) override {}
};
using rartest::MemIn;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t sel = data[0];
    uint64_t unpacked = uint64_t(data[1]) | (uint64_t(data[2]) << 8) | (uint64_t(data[3]) << 16);
    const uint64_t cap = 4u << 20; // small windows keep each run fast
    try {
#ifdef FUZZ_RAR5
        uint64_t dict = uint64_t(128) << 10 << (sel & 7);
        auto d = rar::makeRar5Decoder(dict, cap, dict > (uint64_t(1) << 32) ? 70 : 50);
#else
        static const int versions[] = {15, 20, 26, 29, 36, 29, 29, 20};
        uint64_t dict = uint64_t(64) << 10 << ((sel >> 3) & 7);
        auto d = rar::makeRar3Decoder(versions[sel & 7], dict, cap);
#endif
        NullSink sink;
        MemIn in(data + 4, size - 4);
        d->decode(in, unpacked, sink, false);
        // A second, solid entry continues from the same state.
        if (sel & 0x80) {
            MemIn again(data + 4, size - 4);
            d->decode(again, unpacked / 2, sink, true);
        }
    } catch (const rar::Error&) {
    }
    return 0;
}
