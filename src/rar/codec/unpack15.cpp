// RAR 1.5 compression (unpack version 15): LZ with fixed prefix codes whose
// symbols are ranks in self-organising lists. A literal, a short match or a
// long match is chosen by flag bits, themselves read through such a list; a
// run of literals switches to a mode without flags.
#include "rar/codec/unpack3.hpp"

#include "rar/codec/unpack3_bits.hpp"
#include "rar/codec/unpack3_window.hpp"

namespace rar::unpack3 {

namespace {

constexpr uint64_t kFlushMargin = 4096;

// A prefix code given as the left-aligned upper bounds of each code length
// (from `start` bits on) and the first rank of each length.
struct RankCode {
    unsigned start;
    uint16_t bounds[11];
    unsigned boundCount;
    uint16_t firstRank[13];
};

constexpr RankCode kLen1 = {2,
                            {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf200, 0xffff},
                            11,
                            {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr RankCode kLen2 = {3,
                            {0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf240, 0xffff},
                            10,
                            {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr RankCode kHuf0 = {4,
                            {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff},
                            9,
                            {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr RankCode kHuf1 = {5,
                            {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff},
                            8,
                            {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr RankCode kHuf2 = {5,
                            {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff},
                            8,
                            {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr RankCode kHuf3 = {
    6, {0x0800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff}, 7, {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr RankCode kHuf4 = {
    8, {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// Short matches: code lengths and patterns (top bits of a byte) for the
// length slots, one set for short and one for longer average lengths. Slot 1
// (first set) and slot 3 (second set) have a length that the stream toggles.
constexpr uint8_t kShortBits1[15] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4};
constexpr uint8_t kShortCode1[15] = {0x00, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                     0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0};
constexpr uint8_t kShortBits2[15] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4};
constexpr uint8_t kShortCode2[15] = {0x00, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                     0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0};

// A list of 256 symbols kept roughly in order of use. Each slot holds the
// symbol in its high byte and a small use count in its low byte; firstOfCount
// tells where the slots of each count start, so a used symbol moves to the
// front of its new count class in one swap. The counts are renumbered once
// one of them overflows.
struct RankList {
    uint16_t slot[256];
    uint8_t firstOfCount[256]; // a byte: hostile data cannot push it past the list

    void resetCounts() {
        for (unsigned i = 0; i < 256; ++i) slot[i] = uint16_t((slot[i] & 0xff00) | (7 - i / 32));
        std::memset(firstOfCount, 0, sizeof firstOfCount);
        for (unsigned c = 0; c < 7; ++c) firstOfCount[c] = uint8_t((7 - c) * 32);
    }
    // Marks the symbol at rank as used; returns its slot value before the use.
    // The counts are renumbered when one reaches maxCount (0: when it wraps).
    uint16_t use(unsigned rank, unsigned maxCount) {
        uint16_t v;
        unsigned dest;
        for (;;) {
            v = slot[rank];
            dest = firstOfCount[v & 0xff]++;
            const unsigned count = (v + 1u) & 0xff;
            if (maxCount ? count < maxCount : count != 0) break;
            resetCounts();
        }
        slot[rank] = slot[dest];
        slot[dest] = uint16_t(v + 1);
        return v;
    }
};

class Rar15Decoder final : public Decoder {
  public:
    Rar15Decoder(size_t windowSize, DecoderMemory* mem) { win_.allocate(windowSize, mem ? &mem->window : nullptr); }
    void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) override;

  private:
    void resetAll();
    void resetPerFile();
    unsigned rank(const RankCode& c) {
        uint32_t v = bits_.peek16() & 0xfff0;
        unsigned len = c.start, i = 0;
        while (i < c.boundCount && c.bounds[i] <= v) {
            ++i;
            ++len;
        }
        bits_.skip(len);
        return ((v - (i ? c.bounds[i - 1] : 0)) >> (16 - len)) + c.firstRank[len];
    }
    void readFlags();
    bool nextFlag() {
        if (flagsLeft_ == 0) {
            readFlags();
            flagsLeft_ = 8;
        }
        --flagsLeft_;
        bool f = (flags_ & 0x80) != 0;
        flags_ = uint8_t(flags_ << 1);
        return f;
    }
    void literal();
    void shortMatch();
    void longMatch();
    void copy(uint32_t dist, uint32_t len) { win_.copy(len, dist); }
    void remember(uint32_t dist, uint32_t len) {
        oldDist_[oldDistPtr_++ & 3] = dist;
        lastDist_ = dist;
        lastLength_ = len;
        copy(dist, len);
    }
    void flush() {
        win_.emit(*out_, wrPos_, win_.pos_, fileStart_, fileEnd_);
        wrPos_ = win_.pos_;
        flushAt_ = wrPos_ + (win_.size() - kFlushMargin);
    }

    LzWindow win_;
    BitInput bits_;
    OutputSink* out_ = nullptr;
    uint64_t fileStart_ = 0, fileEnd_ = 0, wrPos_ = 0, flushAt_ = 0;
    bool started_ = false;

    RankList literals_, distances_, flagList_;
    uint16_t shortDist_[256] = {}; // recently used short distances, moved up one place per use
    uint32_t avgLiteral_ = 0, avgLongDist_ = 0, avgShortLen_ = 0, avgLongLen_ = 0, avgRepeat_ = 0;
    uint32_t literalWeight_ = 0, matchWeight_ = 0;
    uint32_t bigDistance_ = 0;
    unsigned literalRun_ = 0;
    bool literalMode_ = false;
    unsigned shortLenToggle_ = 0;
    unsigned repeats_ = 0;
    uint8_t flags_ = 0;
    unsigned flagsLeft_ = 0;
    uint32_t oldDist_[4] = {};
    unsigned oldDistPtr_ = 0;
    uint32_t lastDist_ = 0, lastLength_ = 0;
};

void Rar15Decoder::resetAll() {
    win_.pos_ = 0;
    for (unsigned i = 0; i < 256; ++i) {
        literals_.slot[i] = uint16_t(i << 8);
        distances_.slot[i] = uint16_t(i << 8);
        shortDist_[i] = uint16_t(i);
        flagList_.slot[i] = uint16_t(((256 - i) & 0xff) << 8);
    }
    std::memset(literals_.firstOfCount, 0, 256);
    std::memset(flagList_.firstOfCount, 0, 256);
    distances_.resetCounts();
    avgLiteral_ = 0x3500;
    avgLongDist_ = avgShortLen_ = avgLongLen_ = avgRepeat_ = 0;
    literalRun_ = 0;
    shortLenToggle_ = 0;
    bigDistance_ = 0x2001;
    literalWeight_ = matchWeight_ = 0x80;
    std::memset(oldDist_, 0, sizeof oldDist_);
    oldDistPtr_ = 0;
    lastDist_ = lastLength_ = 0;
}

void Rar15Decoder::resetPerFile() {
    flags_ = 0;
    flagsLeft_ = 0;
    literalMode_ = false;
    repeats_ = 0;
}

void Rar15Decoder::readFlags() {
    unsigned r = rank(kHuf2);
    // The code reaches one rank past the list; such a stream keeps the old flags.
    if (r > 255) return;
    flags_ = uint8_t(flagList_.use(r, 0) >> 8);
}

void Rar15Decoder::literal() {
    uint32_t peek = bits_.peek16();
    unsigned r;
    if (avgLiteral_ > 0x75ff)
        r = rank(kHuf4);
    else if (avgLiteral_ > 0x5dff)
        r = rank(kHuf3);
    else if (avgLiteral_ > 0x35ff)
        r = rank(kHuf2);
    else if (avgLiteral_ > 0x0dff)
        r = rank(kHuf1);
    else
        r = rank(kHuf0);
    r &= 0xff;
    if (literalMode_) {
        // In literal mode rank 0 is an escape; the literal of rank 0 is sent as 256.
        if (r == 0 && peek > 0xfff) r = 256;
        if (r == 0) {
            uint32_t v = bits_.peek16();
            if (v & 0x8000) {
                bits_.skip(1);
                literalRun_ = 0;
                literalMode_ = false;
                return;
            }
            uint32_t len = (v & 0x4000) ? 4 : 3;
            bits_.skip(2);
            uint32_t dist = rank(kHuf2);
            dist = (dist << 5) | (bits_.peek16() >> 11);
            bits_.skip(5);
            copy(dist, len);
            return;
        }
        --r;
    } else if (literalRun_++ >= 16 && flagsLeft_ == 0) {
        literalMode_ = true;
    }
    avgLiteral_ += r;
    avgLiteral_ -= avgLiteral_ >> 8;
    literalWeight_ += 16;
    if (literalWeight_ > 0xff) {
        literalWeight_ = 0x90;
        matchWeight_ >>= 1;
    }
    uint16_t v = literals_.use(r, 0xa2);
    win_.put(uint8_t(v >> 8));
}

void Rar15Decoder::shortMatch() {
    literalRun_ = 0;
    uint32_t v = bits_.peek16();
    if (repeats_ == 2) {
        bits_.skip(1);
        if (v & 0x8000) {
            copy(lastDist_, lastLength_);
            return;
        }
        v = (v << 1) & 0xffff;
        repeats_ = 0;
    }
    const unsigned top = v >> 8;
    const bool shortSet = avgShortLen_ < 37;
    const uint8_t* codeBits = shortSet ? kShortBits1 : kShortBits2;
    const uint8_t* codes = shortSet ? kShortCode1 : kShortCode2;
    const unsigned toggled = shortSet ? 1 : 3;
    unsigned slot = 0, n = 0;
    for (; slot < 15; ++slot) {
        n = slot == toggled ? shortLenToggle_ + 3 : codeBits[slot];
        if (((top ^ codes[slot]) & ~(0xffu >> n) & 0xff) == 0) break;
    }
    if (slot == 15) throwError(ErrorKind::Corrupt, "invalid short match code");
    bits_.skip(n);

    if (slot >= 9) {
        if (slot == 9) {
            ++repeats_;
            copy(lastDist_, lastLength_);
            return;
        }
        repeats_ = 0;
        if (slot == 14) {
            uint32_t len = rank(kLen2) + 5;
            uint32_t dist = (bits_.peek16() >> 1) | 0x8000;
            bits_.skip(15);
            lastLength_ = len;
            lastDist_ = dist;
            copy(dist, len);
            return;
        }
        uint32_t dist = oldDist_[(oldDistPtr_ - (slot - 9)) & 3];
        uint32_t len = rank(kLen1) + 2;
        if (len == 0x101 && slot == 10) {
            shortLenToggle_ ^= 1;
            return;
        }
        if (dist > 256) ++len;
        if (dist >= bigDistance_) ++len;
        remember(dist, len);
        return;
    }
    repeats_ = 0;
    avgShortLen_ += slot;
    avgShortLen_ -= avgShortLen_ >> 4;
    unsigned r = rank(kHuf2) & 0xff;
    uint32_t dist = shortDist_[r];
    if (r > 0) {
        shortDist_[r] = shortDist_[r - 1];
        shortDist_[r - 1] = uint16_t(dist);
    }
    remember(dist + 1, slot + 2);
}

void Rar15Decoder::longMatch() {
    literalRun_ = 0;
    matchWeight_ += 16;
    if (matchWeight_ > 0xff) {
        matchWeight_ = 0x90;
        literalWeight_ >>= 1;
    }
    const uint32_t oldAvgLen = avgLongLen_;
    uint32_t len;
    if (avgLongLen_ >= 122) {
        len = rank(kLen2);
    } else if (avgLongLen_ >= 64) {
        len = rank(kLen1);
    } else {
        uint32_t v = bits_.peek16();
        if (v < 0x100) {
            len = v;
            bits_.skip(16);
        } else {
            len = 0;
            while (!((v << len) & 0x8000)) ++len;
            bits_.skip(len + 1);
        }
    }
    avgLongLen_ += len;
    avgLongLen_ -= avgLongLen_ >> 5;

    unsigned r;
    if (avgLongDist_ > 0x28ff)
        r = rank(kHuf2);
    else if (avgLongDist_ > 0x6ff)
        r = rank(kHuf1);
    else
        r = rank(kHuf0);
    avgLongDist_ += r;
    avgLongDist_ -= avgLongDist_ >> 8;
    uint32_t high = uint32_t(distances_.use(r & 0xff, 0) + 1u) & 0xff00;
    uint32_t dist = (high | (bits_.peek16() >> 8)) >> 1;
    bits_.skip(7);

    const uint32_t oldRepeat = avgRepeat_;
    if (len != 1 && len != 4) {
        if (len == 0 && dist <= bigDistance_) {
            ++avgRepeat_;
            avgRepeat_ -= avgRepeat_ >> 8;
        } else if (avgRepeat_ > 0) {
            --avgRepeat_;
        }
    }
    len += 3;
    if (dist >= bigDistance_) ++len;
    if (dist <= 256) len += 8;
    bigDistance_ = (oldRepeat > 0xb0 || (avgLiteral_ >= 0x2a00 && oldAvgLen < 0x40)) ? 0x7f00 : 0x2001;
    remember(dist, len);
}

void Rar15Decoder::decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) {
    if (!solid || !started_) resetAll();
    started_ = true;
    resetPerFile();
    out_ = &out;
    bits_.reset(in);
    fileStart_ = win_.pos_;
    fileEnd_ = fileStart_ + unpackedSize;
    wrPos_ = fileStart_;
    flushAt_ = wrPos_ + (win_.size() - kFlushMargin);
    if (unpackedSize == 0) return;
    try {
        readFlags();
        flagsLeft_ = 8;
        while (win_.pos_ < fileEnd_) {
            if (win_.pos_ >= flushAt_) flush();
            bits_.checkOverrun();
            if (literalMode_) {
                literal();
                continue;
            }
            // Flag 1: the more frequent of literal and long match; 01: the
            // other one; 00: a short match.
            if (nextFlag()) {
                if (matchWeight_ > literalWeight_)
                    longMatch();
                else
                    literal();
            } else if (nextFlag()) {
                if (matchWeight_ > literalWeight_)
                    literal();
                else
                    longMatch();
            } else {
                shortMatch();
            }
        }
        bits_.checkOverrun();
        flush();
    } catch (...) {
        started_ = false;
        throw;
    }
}

} // namespace

std::unique_ptr<Decoder> makeRar15Decoder(uint64_t dictionarySize, DecoderMemory* mem) {
    return std::make_unique<Rar15Decoder>(LzWindow::windowSizeFor(dictionarySize), mem);
}

} // namespace rar::unpack3
