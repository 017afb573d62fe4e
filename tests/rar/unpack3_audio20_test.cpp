// RAR 2.0 streams: multimedia blocks: an encoder running the same adaptive predictor
// writes delta symbols; the decoder must rebuild the samples, for one to four
// interleaved channels, and carry on when the stream switches to LZ.
// (Streams made this way were also checked once against unar 1.10.1.)
#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "support/bit_writer.hpp"
#include "support/memory_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rartest::BitWriter;
using rartest::MemIn;

// The predictor state of one channel, updated exactly as the decoder does.
struct Channel {
    int k[5] = {};
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0, lastDelta = 0;
    uint32_t dif[11] = {};
    uint32_t count = 0;
    int lastChar = 0;
};

class AudioEncoder {
  public:
    explicit AudioEncoder(unsigned channels) : channels_(channels) {}
    // The delta symbol that makes the decoder produce 'sample'.
    unsigned next(uint8_t sample) {
        Channel& a = ch_[cur_];
        if (++cur_ == channels_) cur_ = 0;
        a.count++;
        a.d4 = a.d3;
        a.d3 = a.d2;
        a.d2 = a.lastDelta - a.d1;
        a.d1 = a.lastDelta;
        int predicted =
            8 * a.lastChar + a.k[0] * a.d1 + a.k[1] * a.d2 + a.k[2] * a.d3 + a.k[3] * a.d4 + a.k[4] * channelDelta_;
        predicted = (predicted >> 3) & 0xFF;
        const unsigned delta = unsigned(predicted - sample) & 0xFF;
        const int d = int(int8_t(uint8_t(delta))) * 8;
        const int refs[5] = {a.d1, a.d2, a.d3, a.d4, channelDelta_};
        a.dif[0] += uint32_t(std::abs(d));
        for (int i = 0; i < 5; ++i) {
            a.dif[1 + 2 * i] += uint32_t(std::abs(d - refs[i]));
            a.dif[2 + 2 * i] += uint32_t(std::abs(d + refs[i]));
        }
        channelDelta_ = a.lastDelta = int(int8_t(uint8_t(sample - a.lastChar)));
        a.lastChar = sample;
        if ((a.count & 0x1F) == 0) {
            unsigned best = 0;
            for (unsigned i = 1; i < 11; ++i)
                if (a.dif[i] < a.dif[best]) best = i;
            std::memset(a.dif, 0, sizeof(a.dif));
            if (best) {
                int& k = a.k[(best - 1) / 2];
                if (best & 1)
                    k -= (k >= -16);
                else
                    k += (k < 16);
            }
        }
        return delta;
    }

  private:
    unsigned channels_, cur_ = 0;
    Channel ch_[4];
    int channelDelta_ = 0;
};

// Block headers whose codes are plain fixed-width numbers (symbol s is code s).
void audioTables(BitWriter& w, unsigned channels) {
    w.put(1, 1); // multimedia
    w.put(0, 1); // fresh tables
    w.put(channels - 1, 2);
    for (int i = 0; i < 19; ++i) w.put(5, 4);
    for (unsigned i = 0; i < 257 * channels; ++i) w.put(9, 5); // 9-bit codes
}
void lzTables(BitWriter& w, unsigned mainBits = 9) {
    w.put(0, 1);
    w.put(0, 1);
    for (int i = 0; i < 19; ++i) w.put(5, 4);
    for (int i = 0; i < 298; ++i) w.put(mainBits, 5);
    for (int i = 0; i < 48; ++i) w.put(6, 5);
    for (int i = 0; i < 28; ++i) w.put(5, 5);
}

std::vector<uint8_t> signal(unsigned channels, size_t n) {
    std::vector<uint8_t> v(n);
    unsigned noise = 1;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        double t = double(i / channels);
        v[i] = uint8_t(128 + 100 * std::sin(t * (0.01 + 0.013 * (i % channels))) + int((noise >> 16) % 9) - 4);
    }
    return v;
}

struct VecOut : rar::OutputSink {
    std::vector<uint8_t> v;
    void write(const uint8_t* d, size_t n) override { v.insert(v.end(), d, d + n); }
};

} // namespace

TEST(Unpack20Audio, InterleavedChannelsDecodeToTheSignal) {
    for (unsigned channels = 1; channels <= 4; ++channels) {
        const auto samples = signal(channels, 20000);
        BitWriter w;
        audioTables(w, channels);
        AudioEncoder enc(channels);
        for (uint8_t s : samples) w.put(enc.next(s), 9);
        auto d = rar::makeRar3Decoder(20, 1 << 16, 1 << 30);
        MemIn in(w.bytes());
        VecOut out;
        d->decode(in, samples.size(), out, false);
        EXPECT_TRUE(out.v == samples) << channels << " channels";
    }
}

TEST(Unpack20Audio, SwitchesToLzWithTheDistanceHistory) {
    const auto samples = signal(2, 10000);
    BitWriter w;
    audioTables(w, 2);
    AudioEncoder enc(2);
    for (uint8_t s : samples) w.put(enc.next(s), 9);
    w.put(256, 9); // new tables follow
    lzTables(w);
    std::vector<uint8_t> expected = samples;
    for (uint8_t c : {'l', 'z', '!'}) {
        w.put(c, 9);
        expected.push_back(c);
    }
    // Length slot 0 (3) at distance slot 5 plus one extra bit: distance 8.
    w.put(270, 9);
    w.put(5, 6);
    w.put(1, 1);
    for (int i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - 8]);
    // The last distance again (symbol 257), length slot 2 (4).
    w.put(257, 9);
    w.put(2, 5);
    for (int i = 0; i < 4; ++i) expected.push_back(expected[expected.size() - 8]);

    auto d = rar::makeRar3Decoder(20, 1 << 16, 1 << 30);
    MemIn in(w.bytes());
    VecOut out;
    d->decode(in, expected.size(), out, false);
    EXPECT_TRUE(out.v == expected);
}

TEST(Unpack20Audio, SolidFileTakesTheTablesThatEndThePreviousOne) {
    // File one ends with a table switch (symbol 269); file two is coded with
    // those tables (10-bit codes) and refers back into file one.
    auto d = rar::makeRar3Decoder(20, 1 << 16, 1 << 30);
    BitWriter a;
    lzTables(a, 9);
    for (uint8_t c : std::string("alpha beta ")) a.put(c, 9);
    a.put(269, 9);
    lzTables(a, 10);
    MemIn inA(a.bytes());
    VecOut outA;
    d->decode(inA, 11, outA, false);
    EXPECT_EQ(std::string(outA.v.begin(), outA.v.end()), "alpha beta ");

    BitWriter b;
    for (uint8_t c : std::string("gamma")) b.put(c, 10);
    b.put(270, 10); // length 3 at distance 7 (slot 5, extra bit 0): "a g"
    b.put(5, 6);
    b.put(0, 1);
    MemIn inB(b.bytes());
    VecOut outB;
    d->decode(inB, 8, outB, true);
    EXPECT_EQ(std::string(outB.v.begin(), outB.v.end()), "gammaa g");
}
