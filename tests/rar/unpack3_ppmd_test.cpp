// PPMd variant H round trips: an encoder driving the same model writes
// streams that the decoder must read back, with model memory small enough
// that the allocator compacts its free blocks and the model restarts.
// (Archives wrapped around such streams, orders 2 to 64 in 1 MiB, were also
// checked once against unar 1.10.1, which decoded them to the same bytes.)
#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "rar/codec/ppmd7_model.hpp"
#include "support/memory_input.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace rar::unpack3 {

// Mirrors PpmdH::decodeChar step by step, coding the given byte instead of
// reading one, with the carry-less range encoder that matches the decoder.
class PpmdHTestEncoder {
  public:
    PpmdHTestEncoder(PpmdH& m, std::vector<uint8_t>& out) : m_(m), out_(out) {}

    void encode(uint8_t c) {
        uint32_t mc = m_.minContext_;
        if (m_.numStats(mc) != 1) {
            symbol1(mc, c);
        } else {
            binary(mc, c);
        }
        const bool escaped = !m_.foundState_;
        while (!m_.foundState_) {
            normalize();
            do {
                ++m_.orderFall_;
                m_.minContext_ = m_.suffix(m_.minContext_);
                ASSERT_NE(m_.minContext_, 0u);
            } while (int(m_.numStats(m_.minContext_)) == m_.numMasked_);
            symbol2(m_.minContext_, c);
        }
        m_.endSymbol(escaped);
        normalize();
    }
    // For one symbol, takes a symbol of the current context out of its parent
    // (as a rescale may drop a rare one), so that an escape from here meets a
    // parent with one open state more than it expects. Only where the coming
    // symbol c escapes from here to the parent; undone afterwards where the
    // parent's states stayed in place.
    struct Drop {
        uint32_t ctx = 0, stats = 0;
        unsigned ns = 0;
        PpmdH::State st{};
    };
    static Drop dropFromParent(PpmdH& m, uint8_t c) {
        const uint32_t mc = m.minContext_;
        const uint32_t p = m.suffix(mc);
        if (p == 0 || m.suffix(p) == 0) return {};
        const unsigned ns = m.numStats(p);
        // An even count keeps the parent's allocation the same size.
        if (ns < 4 || ns % 2 != 0) return {};
        const unsigned nc = m.numStats(mc);
        // The parent must keep more states than the escape masks.
        if (ns < nc + 2) return {};
        const uint32_t cs = nc == 1 ? PpmdH::oneState(mc) : m.stats(mc);
        for (unsigned k = 0; k < nc; ++k)
            if (m.sym(cs + k * 6) == c) return {};
        const uint8_t s = m.sym(cs);
        const uint32_t first = m.stats(p), last = first + (ns - 1) * 6;
        if (m.foundState_ >= first && m.foundState_ <= last) return {};
        for (uint32_t q = first; q <= last; q += 6) {
            if (m.sym(q) != s) continue;
            m.setSummFreq(p, m.summFreq(p) - m.freq(q));
            m.swapStates(q, last);
            m.setNumStats(p, ns - 1);
            const Drop d{p, first, ns, m.loadState(last)};
            // c among the open states that count (ns - 1 - nc of them).
            unsigned open = 0;
            for (uint32_t r = first; r != last && open < ns - 1 - nc; r += 6) {
                bool inChild = false;
                for (unsigned k = 0; k < nc; ++k) inChild |= m.sym(cs + k * 6) == m.sym(r);
                if (inChild) continue;
                if (m.sym(r) == c) return d;
                ++open;
            }
            undo(m, d);
            return {};
        }
        return {};
    }
    // False where the parent's states moved or changed in number meanwhile.
    static bool undo(PpmdH& m, const Drop& d) {
        if (!d.ctx) return true;
        if (m.numStats(d.ctx) != d.ns - 1 || m.stats(d.ctx) != d.stats) return false;
        m.storeState(d.stats + (d.ns - 1) * 6, d.st);
        m.setNumStats(d.ctx, d.ns);
        m.setSummFreq(d.ctx, m.summFreq(d.ctx) + d.st.freq);
        return true;
    }
    void flush() {
        for (int i = 0; i < 4; ++i) {
            out_.push_back(uint8_t(low_ >> 24));
            low_ <<= 8;
        }
    }

  private:
    void code(uint32_t lo, uint32_t hi, uint32_t total) {
        range_ /= total;
        low_ += lo * range_;
        range_ *= hi - lo;
    }
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
                if (range_ >= (1u << 15)) break;
                range_ = (0u - low_) & ((1u << 15) - 1);
            }
            out_.push_back(uint8_t(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    void symbol1(uint32_t ctx, uint8_t c) {
        uint32_t p = m_.stats(ctx);
        const unsigned ns = m_.numStats(ctx);
        const uint32_t scale = m_.summFreq(ctx);
        unsigned hiCnt = m_.freq(p);
        if (m_.sym(p) == c) {
            code(0, hiCnt, scale);
            m_.prevSuccess_ = (2 * hiCnt > scale);
            m_.runLength_ += m_.prevSuccess_;
            m_.foundState_ = p;
            hiCnt += 4;
            m_.setFreq(p, hiCnt);
            m_.setSummFreq(ctx, m_.summFreq(ctx) + 4);
            if (hiCnt > 124) m_.rescale();
            return;
        }
        m_.prevSuccess_ = 0;
        for (unsigned i = 1; i < ns; ++i) {
            p += 6;
            unsigned lo = hiCnt;
            hiCnt += m_.freq(p);
            if (m_.sym(p) == c) {
                code(lo, hiCnt, scale);
                m_.update1(ctx, p);
                return;
            }
        }
        m_.hiBitsFlag_ = m_.hb2FlagOf(m_.sym(m_.foundState_));
        code(hiCnt, scale, scale);
        for (unsigned i = 0; i < ns; ++i) m_.mask(m_.sym(m_.stats(ctx) + i * 6));
        m_.numMasked_ = int(ns);
        m_.foundState_ = 0;
    }

    void binary(uint32_t ctx, uint8_t c) {
        const uint32_t rs = PpmdH::oneState(ctx);
        m_.hiBitsFlag_ = m_.hb2FlagOf(m_.sym(m_.foundState_));
        uint16_t& bs = m_.binSummFor(ctx);
        range_ >>= 14;
        if (m_.sym(rs) == c) {
            range_ *= bs;
            m_.foundState_ = rs;
            m_.setFreq(rs, m_.freq(rs) + (m_.freq(rs) < 128));
            bs = uint16_t(bs + 128 - ((bs + 32) >> 7));
            m_.prevSuccess_ = 1;
            ++m_.runLength_;
        } else {
            low_ += bs * range_;
            range_ *= (1u << 14) - bs;
            bs = uint16_t(bs - ((bs + 32) >> 7));
            static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
            m_.initEsc_ = kExpEscape[bs >> 10];
            m_.numMasked_ = 1;
            m_.mask(m_.sym(rs));
            m_.prevSuccess_ = 0;
            m_.foundState_ = 0;
        }
    }

    void symbol2(uint32_t ctx, uint8_t c) {
        const unsigned ns = m_.numStats(ctx);
        // The decoder refuses such a context: no stream can code through it.
        ASSERT_GT(int(ns), m_.numMasked_);
        unsigned i = ns - unsigned(m_.numMasked_);
        PpmdH::See2* see = m_.makeEscFreq2(ctx, i);
        std::vector<uint32_t> ps;
        unsigned hiCnt = 0, lo = 0, hi = 0;
        uint32_t hit = 0;
        for (uint32_t p = m_.stats(ctx); ps.size() < i; p += 6) {
            if (m_.masked(m_.sym(p))) continue;
            if (m_.sym(p) == c) {
                lo = hiCnt;
                hi = hiCnt + m_.freq(p);
                hit = p;
            }
            hiCnt += m_.freq(p);
            ps.push_back(p);
        }
        const uint32_t scale = m_.scale_ + hiCnt;
        if (hit) {
            code(lo, hi, scale);
            see->update();
            m_.update2(ctx, hit);
        } else {
            code(hiCnt, scale, scale);
            for (uint32_t p : ps) m_.mask(m_.sym(p));
            see->summ = uint16_t(see->summ + scale);
            m_.numMasked_ = int(ns);
        }
    }

    PpmdH& m_;
    std::vector<uint8_t>& out_;
    uint32_t low_ = 0, range_ = 0xFFFFFFFFu;
};

} // namespace rar::unpack3

namespace {

using rar::unpack3::PpmdH;
using rar::unpack3::PpmdHTestEncoder;

// Text-like data: words from a small vocabulary, numbers, and some noise,
// so that the model grows many contexts.
std::vector<uint8_t> sampleText(size_t n, uint32_t seed) {
    static const char* kWords[] = {"the ",     "archive ", "window ", "filter ", "model ",
                                   "context ", "escape ",  "symbol ", "range ",  "coder ",
                                   "block ",   "table ",   "\n",      ", ",      ". "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        unsigned r = rng() % 100;
        if (r < 80) {
            const char* w = kWords[rng() % 15];
            v.insert(v.end(), w, w + std::strlen(w));
        } else if (r < 95) {
            std::string num = std::to_string(rng() % 100000) + " ";
            v.insert(v.end(), num.begin(), num.end());
        } else {
            for (int k = 0; k < 8; ++k) v.push_back(uint8_t(rng()));
        }
    }
    v.resize(n);
    return v;
}

using rartest::MemIn;
struct VecOut : rar::OutputSink {
    std::vector<uint8_t> v;
    void write(const uint8_t* d, size_t n) override { v.insert(v.end(), d, d + n); }
};

} // namespace

TEST(Unpack3Ppmd, ModelRoundTripsThroughMemoryExhaustion) {
    struct Case {
        int order;
        size_t size;
    } cases[] = {{2, 200000}, {6, 1500000}, {16, 1500000}, {64, 1200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order));
        const auto text = sampleText(c.size, uint32_t(c.order));
        PpmdH enc;
        enc.start(1 << 20, c.order);
        std::vector<uint8_t> stream;
        PpmdHTestEncoder e(enc, stream);
        for (uint8_t b : text) e.encode(b);
        e.flush();
        ASSERT_LT(stream.size(), text.size());

        MemIn in(stream);
        rar::unpack3::BitInput bits;
        bits.reset(in);
        PpmdH dec;
        dec.start(1 << 20, c.order);
        dec.initDecoder(bits);
        size_t i = 0;
        for (; i < text.size(); ++i) {
            int ch = dec.decodeChar();
            if (ch != text[i]) break;
        }
        EXPECT_EQ(i, text.size()) << "first difference";
        EXPECT_FALSE(bits.overrun());
    }
}

TEST(Unpack3Ppmd, ParentWithMoreOpenStatesThanTheEscapeExpects) {
    // The same symbols taken out of parents on both sides before each byte
    // that allows it: escapes then meet parents where only the first open
    // states count. The text ends where a drop could not be undone (the model
    // would then drift into states no stream can code through).
    const auto text = sampleText(200000, 11);
    PpmdH enc;
    enc.start(4 << 20, 8);
    std::vector<uint8_t> stream;
    PpmdHTestEncoder e(enc, stream);
    unsigned dropped = 0;
    size_t end = text.size();
    for (size_t i = 0; i < end; ++i) {
        const auto d = PpmdHTestEncoder::dropFromParent(enc, text[i]);
        dropped += d.ctx != 0;
        e.encode(text[i]);
        if (::testing::Test::HasFatalFailure()) return;
        if (!PpmdHTestEncoder::undo(enc, d)) end = i + 1;
    }
    e.flush();
    ASSERT_GT(dropped, 1000u);

    MemIn in(stream);
    rar::unpack3::BitInput bits;
    bits.reset(in);
    PpmdH dec;
    dec.start(4 << 20, 8);
    dec.initDecoder(bits);
    size_t i = 0;
    for (; i < end; ++i) {
        const auto d = PpmdHTestEncoder::dropFromParent(dec, text[i]);
        if (dec.decodeChar() != text[i]) break;
        PpmdHTestEncoder::undo(dec, d);
    }
    EXPECT_EQ(i, end) << "first difference";
}

TEST(Unpack3Ppmd, BlocksThroughTheDecoderWithEscapesAndEndMarker) {
    // A PPMd block as RAR writes it: flags (reset, order 8), memory 1 MiB,
    // escape byte 2 in the data coded as 2,1 and the file ended by 2,2.
    // Also a match (2,4: three distance bytes and a length byte) and a run
    // of the last byte (2,5: length byte).
    const auto plain = sampleText(300000, 5);
    PpmdH model;
    model.start(1 << 20, 8);
    std::vector<uint8_t> stream = {0x80 | 0x20 | 7, 0};
    PpmdHTestEncoder e(model, stream);
    for (uint8_t b : plain) {
        e.encode(b);
        if (b == 2) e.encode(1);
    }
    std::vector<uint8_t> text = plain;
    const uint32_t dist = 0x012345 + 2, len = 200 + 32;
    for (uint8_t b : {2, 4, 0x01, 0x23, 0x45, 200}) e.encode(uint8_t(b));
    for (uint32_t i = 0; i < len; ++i) text.push_back(text[text.size() - dist]);
    for (uint8_t b : {2, 5, 10}) e.encode(uint8_t(b));
    text.insert(text.end(), 10 + 4, text.back());
    e.encode(2);
    e.encode(2);
    e.flush();

    auto decoder = rar::makeRar3Decoder(29, 1 << 20, 64 << 20);
    MemIn in(stream);
    VecOut out;
    decoder->decode(in, text.size(), out, false);
    EXPECT_TRUE(out.v == text);

    // The same stream cut short fails cleanly.
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
    auto again = rar::makeRar3Decoder(29, 1 << 20, 64 << 20);
    MemIn shortIn(cut);
    VecOut shortOut;
    EXPECT_THROW(again->decode(shortIn, text.size(), shortOut, false), rar::Error);
}

TEST(Unpack3Ppmd, SolidFilesContinueTheModelAfterTheEndMarker) {
    // Each file ends with escape,2, which the model learns too; the next file
    // starts with a block header that keeps the model (no reset flag).
    PpmdH model;
    model.start(2 << 20, 8);
    auto d = rar::makeRar3Decoder(29, 1 << 20, 64 << 20);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        const auto text = sampleText(50000 + size_t(k) * 1000, uint32_t(k) + 1);
        std::vector<uint8_t> stream;
        if (k == 0)
            stream = {0x80 | 0x20 | 7, 1};
        else
            stream = {0x80};
        PpmdHTestEncoder e(model, stream);
        for (uint8_t b : text) {
            e.encode(b);
            if (b == 2) e.encode(1);
        }
        e.encode(2);
        e.encode(2);
        e.flush();
        MemIn in(stream);
        VecOut out;
        d->decode(in, text.size(), out, k > 0);
        EXPECT_TRUE(out.v == text);
    }
}

TEST(Unpack3Ppmd, FailedBlockAfterTheEndMarkerStopsTheSolidModel) {
    // The first file ends with escape,0 (a new block) whose header asks for
    // 256 MiB of model memory, more than the limit. That error is not the
    // first file's, but the model has learned the marker and was not restarted:
    // the next file, which continues the model, must not be decoded with it.
    PpmdH model;
    model.start(2 << 20, 8);
    auto d = rar::makeRar3Decoder(29, 1 << 20, 64 << 20);
    const auto first = sampleText(20000, 7);
    std::vector<uint8_t> stream = {0x80 | 0x20 | 7, 1};
    {
        PpmdHTestEncoder e(model, stream);
        for (uint8_t b : first) {
            e.encode(b);
            if (b == 2) e.encode(1);
        }
        e.encode(2);
        e.encode(0);
        e.flush();
    }
    // Reset, order 64, a new escape byte and 256 MiB.
    stream.insert(stream.end(), 16, 0xff);
    MemIn in(stream);
    VecOut out;
    d->decode(in, first.size(), out, false);
    ASSERT_TRUE(out.v == first);

    const auto second = sampleText(20000, 8);
    std::vector<uint8_t> next = {0x80 | 0x40, 2}; // continue the model, escape byte 2
    PpmdHTestEncoder e(model, next);
    for (uint8_t b : second) {
        e.encode(b);
        if (b == 2) e.encode(1);
    }
    e.encode(2);
    e.encode(2);
    e.flush();
    MemIn in2(next);
    VecOut out2;
    try {
        d->decode(in2, second.size(), out2, true);
        ADD_FAILURE() << "decoded with a model that missed a failed block";
    } catch (const rar::Error& err) {
        EXPECT_EQ(err.kind(), rar::ErrorKind::Corrupt) << err.what();
    }
}
