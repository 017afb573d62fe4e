// RAR 2.0 compression (unpack versions 20 and 26): Huffman-coded LZ with a
// four-entry distance history, and an adaptive audio mode of up to four
// interleaved channels.
#include "rar/codec/unpack3.hpp"
#include "rar/codec/unpack3_bits.hpp"
#include "rar/codec/unpack3_window.hpp"

#include <cstdlib>

namespace rar::unpack3 {

namespace {

// Decodes a compressed stream into a sliding window and passes the bytes to an output sink in
// large pieces. decode() loops over symbols until the file's size is reached: in LZ mode a symbol
// is a literal, a match or a call for new tables, in audio mode a correction to a predicted
// sample. readTables() picks the mode and builds the Huffman tables, so it must run before the
// first symbol. Window, tables, distance history and audio predictors outlive a call, so a solid
// file can continue from them; a failed call forces a reset on the next.
constexpr unsigned kNC = 298, kDC = 48, kRC = 28, kBC = 19, kMC = 257;
// The flush test runs once per symbol, before the write, so a match may carry the position past
// flushAt_. This slack keeps such a match from overwriting bytes that have not been emitted.
constexpr uint64_t kFlushMargin = 4096;

struct DistTables {
    uint32_t base[kDC];
    uint8_t bits[kDC];
    DistTables() {
        // Four slots without extra bits, two each for 1..15 bits, fourteen with 16.
        uint32_t dist = 0;
        unsigned slot = 0;
        for (unsigned b = 0; b <= 16; ++b) {
            unsigned n = b == 0 ? 4 : b == 16 ? 14 : 2;
            // Each slot starts where the previous one's range ends. Slots 4 and 5 have one extra
            // bit and bases 4 and 6; slot 34 is the first with 16 bits, at base 131072. The last
            // base is 983040, so the largest distance is 983040 + 1 + 65535 = 1048576.
            for (unsigned j = 0; j < n; ++j, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
            }
        }
    }
};
const DistTables kDist;

// Predictor of one channel. k[0..3] weigh d1..d4, k[4] weighs the delta shared between channels,
// and dif sums the errors that decide which weight to adjust.
struct AudioState {
    int k[5] = {};
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    int lastDelta = 0;
    uint32_t dif[11] = {};
    uint32_t byteCount = 0;
    int lastChar = 0;
};

class Rar20Decoder final : public Decoder {
  public:
    Rar20Decoder(size_t windowSize, DecoderMemory* mem) { win_.allocate(windowSize, mem ? &mem->window : nullptr); }
    void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) override;

  private:
    void resetState();
    void readTables();
    uint8_t decodeAudio(int delta);
    void copyString(uint32_t len, uint32_t dist) {
        // The history is a ring: the pointer only counts up and is masked on use. Repeated matches
        // are entered again too, so the ring holds the last four matches, not four different
        // distances.
        lastDist_ = oldDist_[oldDistPtr_++ & 3] = dist;
        lastLength_ = len;
        win_.copy(len, dist);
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

    bool tablesRead_ = false;
    bool audio_ = false;
    unsigned channels_ = 1, curChannel_ = 0;
    int channelDelta_ = 0;
    AudioState audioState_[4];
    // Code lengths of the previous tables, the base for the next delta-coded ones. Four audio
    // tables (1028 entries) are the largest layout; the LZ layout needs 374.
    uint8_t oldTable_[kMC * 4] = {};
    HuffTable ld_, dd_, rd_, bd_, md_[4];
    uint32_t oldDist_[4] = {};
    unsigned oldDistPtr_ = 0;
    uint32_t lastDist_ = 0, lastLength_ = 0;
};

void Rar20Decoder::resetState() {
    win_.pos_ = 0;
    tablesRead_ = false;
    audio_ = false;
    channels_ = 1;
    curChannel_ = 0;
    channelDelta_ = 0;
    for (AudioState& a : audioState_) a = AudioState{};
    std::memset(oldTable_, 0, sizeof(oldTable_));
    std::memset(oldDist_, 0, sizeof(oldDist_));
    oldDistPtr_ = 0;
    lastDist_ = lastLength_ = 0;
}

void Rar20Decoder::readTables() {
    // Bit 15 selects audio and bit 14 keeps the old lengths; in audio mode two more bits hold the
    // channel count less one. 0xD000 means audio, lengths kept, two channels.
    uint32_t v = bits_.peek16();
    audio_ = (v & 0x8000) != 0;
    if (!(v & 0x4000)) std::memset(oldTable_, 0, sizeof(oldTable_));
    bits_.skip(2);
    unsigned tableSize;
    if (audio_) {
        channels_ = ((v >> 12) & 3) + 1;
        // A previous table set may have had more channels, and the index must stay below the new
        // count.
        if (curChannel_ >= channels_) curChannel_ = 0;
        bits_.skip(2);
        tableSize = kMC * channels_;
    } else {
        tableSize = kNC + kDC + kRC;
    }
    uint8_t bitLengths[kBC];
    for (unsigned i = 0; i < kBC; ++i) bitLengths[i] = uint8_t(bits_.bits(4));
    bd_.build(bitLengths, kBC);

    uint8_t table[kMC * 4];
    for (unsigned i = 0; i < tableSize;) {
        unsigned sym = bd_.decode(bits_);
        if (sym < 16) {
            // Lengths are coded as differences modulo 16: an old length of 5 with symbol 14 gives
            // 19 & 15 = 3.
            table[i] = uint8_t((sym + oldTable_[i]) & 15);
            ++i;
        } else if (sym == 16) {
            unsigned n = bits_.bits(2) + 3;
            if (i == 0) throwError(ErrorKind::Corrupt, "Huffman table starts with a repeat");
            // Runs are cut off at the table's end, so a long count cannot write past it.
            for (; n > 0 && i < tableSize; --n, ++i) table[i] = table[i - 1];
        } else {
            unsigned n = sym == 17 ? bits_.bits(3) + 3 : bits_.bits(7) + 11;
            for (; n > 0 && i < tableSize; --n) table[i++] = 0;
        }
    }
    bits_.checkOverrun();
    tablesRead_ = true;
    if (audio_) {
        for (unsigned c = 0; c < channels_; ++c) md_[c].build(table + c * kMC, kMC);
    } else {
        ld_.build(table, kNC);
        dd_.build(table + kNC, kDC);
        rd_.build(table + kNC + kDC, kRC);
    }
    // Only the part in use is replaced. Entries beyond tableSize keep their older lengths and
    // serve as the base if a larger layout follows.
    std::memcpy(oldTable_, table, tableSize);
}

uint8_t Rar20Decoder::decodeAudio(int delta) {
    AudioState& a = audioState_[curChannel_];
    a.byteCount++;
    a.d4 = a.d3;
    a.d3 = a.d2;
    // d1 is the last delta, d2 the change between the last two, and d3 and d4 are older values of
    // d2. The shifts must run from d4 down, and d2 needs the old d1.
    a.d2 = a.lastDelta - a.d1;
    a.d1 = a.lastDelta;
    // The sum is in eighths of a sample, and unsigned arithmetic lets negative terms wrap
    // harmlessly. With lastChar 100, k[0] 4, d1 6 and the rest zero it is 824, so the prediction
    // is 103; a delta of 2 then yields 101.
    uint32_t predicted = 8u * uint32_t(a.lastChar) + uint32_t(a.k[0] * a.d1) + uint32_t(a.k[1] * a.d2) +
                         uint32_t(a.k[2] * a.d3) + uint32_t(a.k[3] * a.d4) + uint32_t(a.k[4] * channelDelta_);
    predicted = (predicted >> 3) & 0xFF;
    uint32_t ch = predicted - uint32_t(delta);
    int d = int(int8_t(uint8_t(delta))) * 8;
    // dif[0] is the error with the present weights. Each following pair shows the error had one
    // weight been a step lower, then a step higher.
    a.dif[0] += uint32_t(std::abs(d));
    a.dif[1] += uint32_t(std::abs(d - a.d1));
    a.dif[2] += uint32_t(std::abs(d + a.d1));
    a.dif[3] += uint32_t(std::abs(d - a.d2));
    a.dif[4] += uint32_t(std::abs(d + a.d2));
    a.dif[5] += uint32_t(std::abs(d - a.d3));
    a.dif[6] += uint32_t(std::abs(d + a.d3));
    a.dif[7] += uint32_t(std::abs(d - a.d4));
    a.dif[8] += uint32_t(std::abs(d + a.d4));
    a.dif[9] += uint32_t(std::abs(d - channelDelta_));
    a.dif[10] += uint32_t(std::abs(d + channelDelta_));
    // The next channel reads channelDelta_, so channels must be decoded in their interleaved
    // order.
    channelDelta_ = a.lastDelta = int(int8_t(uint8_t(ch - uint32_t(a.lastChar))));
    a.lastChar = int(ch & 0xFF);
    // After every 32 bytes of a channel at most one weight moves by one step. On a tie the lower
    // index wins, so no change is preferred.
    if ((a.byteCount & 0x1F) == 0) {
        uint32_t minDif = a.dif[0];
        unsigned best = 0;
        a.dif[0] = 0;
        for (unsigned i = 1; i < 11; ++i) {
            if (a.dif[i] < minDif) {
                minDif = a.dif[i];
                best = i;
            }
            a.dif[i] = 0;
        }
        if (best > 0) {
            // Indices 1 and 2 belong to k[0], 9 and 10 to k[4]; odd lowers the weight, even raises
            // it. Weights stay within -17 to 16.
            int& k = a.k[(best - 1) / 2];
            if (best & 1) {
                if (k >= -16) --k;
            } else {
                if (k < 16) ++k;
            }
        }
    }
    return uint8_t(ch);
}

void Rar20Decoder::decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) {
    if (!solid || !started_) resetState();
    started_ = true;
    out_ = &out;
    bits_.reset(in);
    fileStart_ = win_.pos_;
    fileEnd_ = fileStart_ + unpackedSize;
    wrPos_ = fileStart_;
    flushAt_ = wrPos_ + (win_.size() - kFlushMargin);
    if (unpackedSize == 0) return;
    try {
        if (!tablesRead_) readTables();
        LzWindow& w = win_;
        while (w.pos_ < fileEnd_) {
            if (w.pos_ >= flushAt_) flush();
            bits_.checkOverrun();
            if (audio_) {
                unsigned sym = md_[curChannel_].decode(bits_);
                if (sym == 256) {
                    readTables();
                    continue;
                }
                w.put(decodeAudio(int(sym)));
                if (++curChannel_ == channels_) curChannel_ = 0;
                continue;
            }
            unsigned sym = ld_.decode(bits_);
            if (sym < 256) {
                w.put(uint8_t(sym));
            } else if (sym > 269) {
                sym -= 270;
                uint32_t len = kLengthBase[sym] + 3u;
                if (unsigned b = kLengthBits[sym]) len += bits_.bits(b);
                unsigned ds = dd_.decode(bits_);
                uint32_t dist = kDist.base[ds] + 1;
                if (unsigned b = kDist.bits[ds]) dist += bits_.bits(b);
                // The encoder leaves out this bonus for far matches, so it has to be added back:
                // one from 0x2000, two from 0x40000.
                if (dist >= 0x2000) {
                    ++len;
                    if (dist >= 0x40000) ++len;
                }
                copyString(len, dist);
            } else if (sym == 269) {
                readTables();
            } else if (sym == 256) {
                copyString(lastLength_, lastDist_);
            } else if (sym < 261) {
                // Symbol 257 is the newest distance and 260 the oldest. With the pointer at 5,
                // symbol 258 reads entry (5 - 2) & 3 = 3. The lookup must precede copyString(),
                // which advances the pointer.
                uint32_t dist = oldDist_[(oldDistPtr_ - (sym - 256)) & 3];
                unsigned ls = rd_.decode(bits_);
                uint32_t len = kLengthBase[ls] + 2u;
                if (unsigned b = kLengthBits[ls]) len += bits_.bits(b);
                if (dist >= 0x101) {
                    ++len;
                    if (dist >= 0x2000) {
                        ++len;
                        if (dist >= 0x40000) ++len;
                    }
                }
                copyString(len, dist);
            } else {
                sym -= 261;
                uint32_t dist = kShortBase[sym] + 1u;
                if (unsigned b = kShortBits[sym]) dist += bits_.bits(b);
                copyString(2, dist);
            }
        }
        bits_.checkOverrun();
        flush();
        // In a solid stream the next file may begin with the tables that end
        // this one; only a few bytes more can hold no tables.
        if (bits_.hasBits(33)) {
            int sym = audio_ ? md_[curChannel_].tryDecode(bits_) : ld_.tryDecode(bits_);
            if (sym == (audio_ ? 256 : 269) && !bits_.overrun()) {
                try {
                    readTables();
                } catch (const Error&) {
                    // This file is already written, so the error does not fail it. Clearing the
                    // flag makes a solid successor read its own tables.
                    tablesRead_ = false;
                }
            }
        }
    } catch (...) {
        // Window and tables may be half-updated, so the next call resets even if it is marked
        // solid.
        started_ = false;
        throw;
    }
}

} // namespace

std::unique_ptr<Decoder> makeRar20Decoder(uint64_t dictionarySize, DecoderMemory* mem) {
    return std::make_unique<Rar20Decoder>(LzWindow::windowSizeFor(dictionarySize), mem);
}

} // namespace rar::unpack3
