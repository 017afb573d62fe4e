// libFuzzer target: the archive readers (RAR 1.5-4.x and RAR 5 headers) and,
// behind them, every decoder, on archives held in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rar/archive.hpp"

namespace {
class NullSink : public rar::OutputSink {
  public:
    void write(const uint8_t*, size_t) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rar::Options opt;
    opt.maxDictionary = 4u << 20; // small windows keep each run fast
    opt.maxEntries = 4096;
    opt.password = [](const std::string&, int attempt, std::string& out) {
        if (attempt > 0) return false;
        out = "password";
        return true;
    };
    try {
        auto a = rar::Archive::open(rar::makeMemorySource(std::vector<uint8_t>(data, data + size)), nullptr, opt);
        NullSink sink;
        uint64_t budget = 64u << 20; // bytes of output per input, so one input stays fast
        for (size_t i = 0; i < a->entries().size(); ++i) {
            if (a->entries()[i].unpackedSize > budget) continue;
            budget -= a->entries()[i].unpackedSize;
            try {
                a->extract(i, sink);
            } catch (const rar::Error&) {
            }
        }
    } catch (const rar::Error&) {
    }
    return 0;
}
