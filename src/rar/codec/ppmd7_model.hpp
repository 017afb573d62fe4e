#pragma once
// PPMd variant H with the range coder and 12-byte-unit sub-allocator RAR 2.9
// uses for its text blocks. The allocator works on offsets into one buffer,
// so memory use is exactly the size the block asks for plus a few bytes.
#include "rar/codec/decoder.hpp"
#include "rar/codec/unpack3_bits.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace rar::unpack3 {

class PpmdH {
  public:
    PpmdH() = default;
    PpmdH(const PpmdH&) = delete;
    PpmdH& operator=(const PpmdH&) = delete;
    ~PpmdH() { release(); }
    // Where the model memory comes from and goes back to (may be null).
    void useMemory(DecoderMemory::Block* home) { home_ = home; }
    // Starts a fresh model with memBytes of model memory and the given order (2..64).
    void start(uint32_t memBytes, int maxOrder);
    bool ready() const { return ready_; }
    // Forgets the model (a new one must be started) but keeps its memory for reuse.
    void invalidate() { ready_ = false; }
    void release();
    // Reads the range coder's first four bytes.
    void initDecoder(BitInput& in);
    // Next byte, or -1 when the data cannot come from a valid model.
    int decodeChar();

  private:
    // The tests drive the same model from the encoding side.
    friend class PpmdHTestEncoder;

    struct State {
        uint8_t sym, freq;
        uint32_t succ;
    };
    struct See2 {
        uint16_t summ = 0;
        uint8_t shift = 0, count = 0;
        void init(unsigned v);
        unsigned mean();
        void update();
    };

    // Raw access to the model memory, in host byte order (it never leaves the
    // process). Hot code takes a copy of this view into a local: stores through
    // bytes could alias the decoder's own members, never a local.
    // Context: NumStats@0 SummFreq@2 Stats@4 Suffix@8; OneState@2. State: Symbol@0 Freq@1 Successor@2.
    struct Mem {
        uint8_t* h;
        uint16_t ld16(uint32_t o, size_t k = 0) const {
            uint16_t v;
            std::memcpy(&v, h + o + k, 2);
            return v;
        }
        void st16(uint32_t o, unsigned v, size_t k = 0) const {
            uint16_t x = uint16_t(v);
            std::memcpy(h + o + k, &x, 2);
        }
        uint32_t ld32(uint32_t o, size_t k = 0) const {
            uint32_t v;
            std::memcpy(&v, h + o + k, 4);
            return v;
        }
        void st32(uint32_t o, uint32_t v, size_t k = 0) const { std::memcpy(h + o + k, &v, 4); }
        unsigned numStats(uint32_t c) const { return ld16(c); }
        void setNumStats(uint32_t c, unsigned v) const { st16(c, v); }
        unsigned summFreq(uint32_t c) const { return ld16(c, 2); }
        void setSummFreq(uint32_t c, unsigned v) const { st16(c, v, 2); }
        uint32_t stats(uint32_t c) const { return ld32(c, 4); }
        void setStats(uint32_t c, uint32_t v) const { st32(c, v, 4); }
        uint32_t suffix(uint32_t c) const { return ld32(c, 8); }
        uint8_t sym(uint32_t s) const { return h[s]; }
        uint8_t freq(uint32_t s) const { return h[size_t(s) + 1]; }
        void setFreq(uint32_t s, unsigned f) const { h[size_t(s) + 1] = uint8_t(f); }
        uint32_t succ(uint32_t s) const { return ld32(s, 2); }
        void setSucc(uint32_t s, uint32_t v) const { st32(s, v, 2); }
        State loadState(uint32_t s) const { return {h[s], h[size_t(s) + 1], ld32(s, 2)}; }
        void storeState(uint32_t s, const State& st) const {
            h[s] = st.sym;
            h[size_t(s) + 1] = st.freq;
            st32(s, st.succ, 2);
        }
        void swapStates(uint32_t a, uint32_t b) const {
            State t = loadState(a);
            storeState(a, loadState(b));
            storeState(b, t);
        }
    };
    Mem mem() const { return Mem{heap_}; }
    uint16_t ld16(uint32_t o) const { return mem().ld16(o); }
    void st16(uint32_t o, unsigned v) { mem().st16(o, v); }
    uint32_t ld32(uint32_t o) const { return mem().ld32(o); }
    void st32(uint32_t o, uint32_t v) { mem().st32(o, v); }
    unsigned numStats(uint32_t c) const { return mem().numStats(c); }
    void setNumStats(uint32_t c, unsigned v) { mem().setNumStats(c, v); }
    unsigned summFreq(uint32_t c) const { return mem().summFreq(c); }
    void setSummFreq(uint32_t c, unsigned v) { mem().setSummFreq(c, v); }
    uint32_t stats(uint32_t c) const { return mem().stats(c); }
    void setStats(uint32_t c, uint32_t v) { mem().setStats(c, v); }
    uint32_t suffix(uint32_t c) const { return mem().suffix(c); }
    static uint32_t oneState(uint32_t c) { return c + 2; }
    uint8_t sym(uint32_t s) const { return mem().sym(s); }
    uint8_t freq(uint32_t s) const { return mem().freq(s); }
    void setFreq(uint32_t s, unsigned f) { mem().setFreq(s, f); }
    uint32_t succ(uint32_t s) const { return mem().succ(s); }
    void setSucc(uint32_t s, uint32_t v) { mem().setSucc(s, v); }
    State loadState(uint32_t s) const { return mem().loadState(s); }
    void storeState(uint32_t s, const State& st) { mem().storeState(s, st); }
    void swapStates(uint32_t a, uint32_t b) { mem().swapStates(a, b); }

    // Sub-allocator.
    void initSubAllocator();
    void insertNode(uint32_t p, unsigned indx);
    uint32_t removeNode(unsigned indx);
    void splitBlock(uint32_t p, unsigned oldIndx, unsigned newIndx);
    void glueFreeBlocks();
    uint32_t allocUnitsRare(unsigned indx);
    uint32_t allocUnits(unsigned nu);
    uint32_t allocContext();
    uint32_t expandUnits(uint32_t old, unsigned oldNU);
    uint32_t shrinkUnits(uint32_t old, unsigned oldNU, unsigned newNU);
    void freeUnits(uint32_t p, unsigned nu);

    // Model.
    void restartModel();
    void rescale();
    uint32_t createSuccessors(bool skip, uint32_t p1);
    void updateModel();
    void decodeBinSymbol(uint32_t ctx);
    uint16_t& binSummFor(uint32_t ctx);
    static uint8_t hb2FlagOf(uint8_t symbol);
    bool decodeSymbol1(uint32_t ctx);
    bool decodeSymbol2(uint32_t ctx);
    bool decodeSymbol2First(uint32_t ctx, See2* see, unsigned left);
    // After a symbol: the masks of its escapes are lifted, the model moves on.
    void endSymbol(bool escaped);
    // charMask_ is 0xFF for a symbol still open to the current symbol's escapes, 0 once masked.
    bool masked(uint8_t s) const { return charMask_[s] == 0; }
    void mask(uint8_t s) { charMask_[s] = 0; }
    void update1(uint32_t ctx, uint32_t p);
    void update2(uint32_t ctx, uint32_t p);
    See2* makeEscFreq2(uint32_t ctx, unsigned diff);
    // The same, inlined where the decoder needs it.
    inline See2* escFreq2(uint32_t ctx, unsigned diff);
    bool validContext(uint32_t c) const { return c > pText_ && c <= heapEnd_; }

    // Range decoder.
    bool currentCount(uint32_t& count);
    void decodeRange() {
        low_ += range_ * lowCount_;
        range_ *= highCount_ - lowCount_;
    }
    void normalize() {
        if ((low_ ^ (low_ + range_)) < (1u << 24) || range_ < (1u << 15)) normalizeMore();
    }
    void normalizeMore();

    DecoderMemory::Block block_;
    DecoderMemory::Block* home_ = nullptr;
    uint8_t* heap_ = nullptr;
    size_t heapSize_ = 0;
    uint32_t subAllocatorSize_ = 0;
    uint32_t heapEnd_ = 0;
    uint32_t heapLimit_ = 0; // end of the current model's memory in heap_
    bool ready_ = false;
    uint32_t freeList_[38] = {};
    uint32_t pText_ = 0, unitsStart_ = 0, loUnit_ = 0, hiUnit_ = 0, fakeUnitsStart_ = 0;
    unsigned glueCount_ = 0;

    See2 see2_[25][16];
    See2 dummySee2_;
    uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
    int numMasked_ = 0, initEsc_ = 0, orderFall_ = 0, maxOrder_ = 0, runLength_ = 0, initRL_ = 0;
    uint8_t charMask_[256] = {};
    uint8_t prevSuccess_ = 0, hiBitsFlag_ = 0;
    uint16_t binSumm_[128][64] = {};

    BitInput* in_ = nullptr;
    uint32_t low_ = 0, code_ = 0, range_ = 0;
    uint32_t lowCount_ = 0, highCount_ = 0, scale_ = 0;
};

} // namespace rar::unpack3
