#include "rar/codec/ppmd7_model.hpp"

#include <bit>
#include <cstring>
#include <new>
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace rar::unpack3 {

namespace {

constexpr unsigned kMaxO = 64;
// Binary-context probabilities are 14-bit fractions, so 16384 stands for certainty, and each
// update moves one by about 1/128 of the remaining distance.
constexpr unsigned kIntBits = 7, kPeriodBits = 7, kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits, kBinScale = 1u << kTotBits, kMaxFreq = 124;
// Allocation granule in bytes: one context, or two 6-byte symbol states.
constexpr uint32_t kUnit = 12;
constexpr unsigned kNIndexes = 38;
constexpr uint32_t kTop = 1u << 24, kBot = 1u << 15;
// Offset 0 stands for "no pointer"; the glue sentinel lives at kUnit.
constexpr uint32_t kSentinel = kUnit;
constexpr uint32_t kHeapStart = 2 * kUnit;

// Bytes the model memory keeps past its end, so that a search may read a
// whole group of states beyond the last one.
constexpr size_t kSearchSlack = 48;

// Index of the first of the n states at q whose symbol is c, or n.
unsigned findSymbol(const uint8_t* q, unsigned n, uint8_t c) {
#if defined(__x86_64__) || defined(_M_X64)
    // Eight states (48 bytes) a turn; the symbols are every sixth byte.
    const __m128i k = _mm_set1_epi8(char(c));
    for (unsigned i = 0; i < n; i += 8, q += 48) {
        const __m128i* v = reinterpret_cast<const __m128i*>(q);
        const uint64_t hits = uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), k)))) |
                              uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), k)))) << 16 |
                              uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), k)))) << 32;
        const uint64_t syms = hits & 0x041041041041ull;
        if (syms) {
            const unsigned at = i + unsigned(std::countr_zero(syms)) / 6;
            return at < n ? at : n;
        }
    }
    return n;
#else
    unsigned i = 0;
    while (i < n && q[6 * i] != c) ++i;
    return i;
#endif
}

// Indexed by the top four bits of a 14-bit probability (bs >> 10): the less likely the binary
// symbol was, the larger the escape weight handed to the context that grows out of it.
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// Lookup tables that are computed once and then only read; the allocator and the probability
// selection both index them directly.
struct Tables {
    uint8_t indx2Units[kNIndexes];
    uint8_t units2Indx[128];
    uint8_t ns2Indx[256];
    uint8_t ns2BSIndx[256];
    uint8_t hb2Flag[256];
    Tables() {
        // Block sizes in units run 1, 2, 3, 4, then 6 to 12 by twos, 15 to 24 by threes and 28 to
        // 128 by fours. Neighbouring sizes differ by at most 4, which the block splitting relies
        // on.
        unsigned i = 0, k = 1;
        for (; i < 4; ++i, k += 1) indx2Units[i] = uint8_t(k);
        for (++k; i < 8; ++i, k += 2) indx2Units[i] = uint8_t(k);
        for (++k; i < 12; ++i, k += 3) indx2Units[i] = uint8_t(k);
        for (++k; i < kNIndexes; ++i, k += 4) indx2Units[i] = uint8_t(k);
        // Maps a unit count minus one to the smallest size class that holds it: 5 units give index
        // 4, a block of 6.
        for (k = 0, i = 0; k < 128; ++k) {
            i += (indx2Units[i] < k + 1);
            units2Indx[k] = uint8_t(i);
        }
        ns2BSIndx[0] = 0;
        ns2BSIndx[1] = 2;
        std::memset(ns2BSIndx + 2, 4, 9);
        std::memset(ns2BSIndx + 11, 6, 256 - 11);
        for (i = 0; i < 3; ++i) ns2Indx[i] = uint8_t(i);
        // From 3 on, each value covers a run one longer than the last: 3 maps to 3, 4 and 5 to 4,
        // 6 to 8 to 5. The final value is 24, which matches the 25 rows of see2_.
        unsigned m = i, step = 1;
        k = 1;
        for (; i < 256; ++i) {
            ns2Indx[i] = uint8_t(m);
            if (!--k) {
                k = ++step;
                ++m;
            }
        }
        std::memset(hb2Flag, 0, 0x40);
        std::memset(hb2Flag + 0x40, 0x08, 0x100 - 0x40);
    }
};
const Tables kT;

} // namespace

// Keeps the escape estimate v scaled by 2^shift, so that mean can take out whole units while
// fractions survive. With v = 10 and shift 3, summ starts at 80.
void PpmdH::See2::init(unsigned v) {
    shift = uint8_t(kPeriodBits - 4);
    summ = uint16_t(v << shift);
    count = 4;
}
// Takes the estimate out of the sum and returns it; an escape later adds the full scale back. The
// result is at least 1, so an escape keeps a share of the range.
unsigned PpmdH::See2::mean() {
    unsigned r = unsigned(summ >> shift);
    summ = uint16_t(summ - r);
    return r + (r == 0);
}
// Slows adaptation as evidence grows: when count runs out, the sum doubles along with the shift,
// which keeps the mean. From shift 3 the next period is 24 updates. At shift 7 it stops changing,
// which is why dummySee2_ starts there.
void PpmdH::See2::update() {
    if (shift < kPeriodBits && --count == 0) {
        summ = uint16_t(summ * 2);
        count = uint8_t(3u << shift++);
    }
}

// ---- sub-allocator ----------------------------------------------------------

void PpmdH::release() {
    // Offers the block back to the owner's slot; the zero heapSize_ then makes the next start
    // fetch memory again.
    keepBlock(home_, block_);
    heap_ = nullptr;
    heapSize_ = 0;
    subAllocatorSize_ = 0;
    ready_ = false;
}

void PpmdH::insertNode(uint32_t p, unsigned indx) {
    const Mem m = mem();
    m.st32(p, freeList_[indx]);
    freeList_[indx] = p;
}
uint32_t PpmdH::removeNode(unsigned indx) {
    const Mem m = mem();
    uint32_t r = freeList_[indx];
    freeList_[indx] = m.ld32(r);
    return r;
}

// Keeps the first newIndx-sized part of the block and frees the tail. A tail that is no exact size
// class becomes two blocks: cutting 128 units to 1 leaves 127, freed as 124 and 3.
void PpmdH::splitBlock(uint32_t p, unsigned oldIndx, unsigned newIndx) {
    unsigned uDiff = kT.indx2Units[oldIndx] - kT.indx2Units[newIndx];
    p += kT.indx2Units[newIndx] * kUnit;
    unsigned i = kT.units2Indx[uDiff - 1];
    if (kT.indx2Units[i] != uDiff) {
        insertNode(p, --i);
        p += kT.indx2Units[i] * kUnit;
        uDiff -= kT.indx2Units[i];
    }
    insertNode(p, kT.units2Indx[uDiff - 1]);
}

void PpmdH::initSubAllocator() {
    std::memset(freeList_, 0, sizeof(freeList_));
    pText_ = kHeapStart;
    // Seven eighths, rounded down to whole units, go to contexts and states; the rest, rounding
    // included, is for raw text. With 1048576 bytes that is 917448 and 131128. The text grows up
    // from the heap start, while the gap between loUnit_ and hiUnit_ is used from both ends.
    uint32_t size2 = kUnit * (subAllocatorSize_ / 8 / kUnit * 7);
    uint32_t size1 = subAllocatorSize_ - size2;
    loUnit_ = unitsStart_ = kHeapStart + size1;
    fakeUnitsStart_ = kHeapStart + size1;
    hiUnit_ = loUnit_ + size2;
    glueCount_ = 0;
}

void PpmdH::glueFreeBlocks() {
    const Mem m = mem();
    // Free-block header: Stamp@0 NU@2 next@4 prev@8.
    auto nu = [m](uint32_t p) { return unsigned(m.ld16(p + 2)); };
    auto next = [m](uint32_t p) { return m.ld32(p + 4); };
    auto prev = [m](uint32_t p) { return m.ld32(p + 8); };
    auto unlink = [&](uint32_t p) {
        m.st32(prev(p) + 4, next(p));
        m.st32(next(p) + 8, prev(p));
    };
    if (loUnit_ != hiUnit_) m.h[loUnit_] = 0;
    m.st32(kSentinel + 4, kSentinel);
    m.st32(kSentinel + 8, kSentinel);
    for (unsigned i = 0; i < kNIndexes; ++i) {
        while (freeList_[i]) {
            uint32_t p = removeNode(i);
            uint32_t n = next(kSentinel);
            m.st32(p + 4, n);
            m.st32(p + 8, kSentinel);
            m.st32(n + 8, p);
            m.st32(kSentinel + 4, p);
            m.st16(p, 0xFFFF);
            m.st16(p + 2, kT.indx2Units[i]);
        }
    }
    for (uint32_t p = next(kSentinel); p != kSentinel; p = next(p)) {
        for (;;) {
            uint32_t p1 = p + nu(p) * kUnit;
            if (nu(p) == 0 || m.ld16(p1) != 0xFFFF || nu(p) + nu(p1) >= 0x10000) break;
            unlink(p1);
            m.st16(p + 2, nu(p) + nu(p1));
        }
    }
    uint32_t p;
    while ((p = next(kSentinel)) != kSentinel) {
        unlink(p);
        unsigned sz = nu(p);
        for (; sz > 128; sz -= 128, p += 128 * kUnit) insertNode(p, kNIndexes - 1);
        unsigned i = kT.units2Indx[sz - 1];
        if (kT.indx2Units[i] != sz) {
            unsigned k = sz - kT.indx2Units[--i];
            insertNode(p + (sz - k) * kUnit, k - 1);
        }
        insertNode(p, i);
    }
}

uint32_t PpmdH::allocUnitsRare(unsigned indx) {
    // Gluing is costly, so it runs when the counter is at 0, and again only after 255 searches
    // that found no larger free block.
    if (!glueCount_) {
        glueCount_ = 255;
        glueFreeBlocks();
        if (freeList_[indx]) return removeNode(indx);
    }
    unsigned i = indx;
    do {
        if (++i == kNIndexes) {
            --glueCount_;
            uint32_t bytes = kT.indx2Units[indx] * kUnit;
            // As a last resort the unit area grows downward into the text area, provided that the
            // text written so far stays clear. Otherwise 0 tells the caller that the model must
            // restart.
            if (int64_t(fakeUnitsStart_) - int64_t(pText_) > int64_t(bytes)) {
                fakeUnitsStart_ -= bytes;
                unitsStart_ -= bytes;
                return unitsStart_;
            }
            return 0;
        }
    } while (!freeList_[i]);
    uint32_t r = removeNode(i);
    splitBlock(r, i, indx);
    return r;
}

uint32_t PpmdH::allocUnits(unsigned nu) {
    unsigned indx = kT.units2Indx[nu - 1];
    if (freeList_[indx]) return removeNode(indx);
    uint32_t r = loUnit_;
    uint32_t bytes = kT.indx2Units[indx] * kUnit;
    if (hiUnit_ - loUnit_ >= bytes) {
        loUnit_ += bytes;
        return r;
    }
    return allocUnitsRare(indx);
}

uint32_t PpmdH::allocContext() {
    // Contexts come from the top of the gap and states from its bottom. The gap is a multiple of
    // the unit size, so a nonempty one has room for a context.
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnit;
    if (freeList_[0]) return removeNode(0);
    return allocUnitsRare(0);
}

uint32_t PpmdH::expandUnits(uint32_t old, unsigned oldNU) {
    const Mem m = mem();
    unsigned i0 = kT.units2Indx[oldNU - 1], i1 = kT.units2Indx[oldNU];
    if (i0 == i1) return old;
    uint32_t p = allocUnits(oldNU + 1);
    if (p) {
        std::memmove(&m.h[p], &m.h[old], oldNU * kUnit);
        insertNode(old, i0);
    }
    return p;
}

uint32_t PpmdH::shrinkUnits(uint32_t old, unsigned oldNU, unsigned newNU) {
    const Mem m = mem();
    unsigned i0 = kT.units2Indx[oldNU - 1], i1 = kT.units2Indx[newNU - 1];
    if (i0 == i1) return old;
    if (freeList_[i1]) {
        uint32_t p = removeNode(i1);
        std::memmove(&m.h[p], &m.h[old], newNU * kUnit);
        insertNode(old, i0);
        return p;
    }
    splitBlock(old, i0, i1);
    return old;
}

void PpmdH::freeUnits(uint32_t p, unsigned nu) {
    insertNode(p, kT.units2Indx[nu - 1]);
}

// ---- model ------------------------------------------------------------------

void PpmdH::start(uint32_t memBytes, int maxOrder) {
    // Room for the sentinel below the model memory and a spare unit above it.
    const size_t need = size_t(kHeapStart) + memBytes + 2 * kUnit + kSearchSlack;
    if (heapSize_ < need) {
        release();
        block_ = takeBlock(home_, need);
        heap_ = block_.data.get();
        heapSize_ = block_.size;
    }
    // Old contents do not matter except the spare unit, which must never look like a free block.
    std::memset(&heap_[kHeapStart + memBytes], 0, 2 * kUnit);
    subAllocatorSize_ = memBytes;
    heapLimit_ = kHeapStart + memBytes;
    heapEnd_ = kHeapStart + memBytes / kUnit * kUnit;
    ready_ = true;
    maxOrder_ = maxOrder;
    restartModel();
    dummySee2_.shift = uint8_t(kPeriodBits);
    dummySee2_.summ = 0;
    dummySee2_.count = 64;
}

void PpmdH::restartModel() {
    const Mem m = mem();
    std::memset(charMask_, 0xFF, sizeof(charMask_));
    initSubAllocator();
    initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    minContext_ = maxContext_ = allocContext();
    m.st32(minContext_ + 8, 0);
    orderFall_ = maxOrder_;
    m.setNumStats(minContext_, 256);
    m.setSummFreq(minContext_, 257);
    uint32_t s = allocUnits(256 / 2);
    foundState_ = s;
    m.setStats(minContext_, s);
    runLength_ = initRL_;
    prevSuccess_ = 0;
    for (unsigned i = 0; i < 256; ++i) m.storeState(s + i * 6, State{uint8_t(i), 1, 0});
    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
    for (unsigned i = 0; i < 25; ++i)
        for (unsigned k = 0; k < 16; ++k) see2_[i][k].init(5 * i + 10);
}

void PpmdH::rescale() {
    const Mem m = mem();
    const uint32_t mc = minContext_;
    const unsigned oldNS = m.numStats(mc);
    unsigned i = oldNS - 1;
    const uint32_t st = m.stats(mc);
    uint32_t p = foundState_;
    for (; p != st; p -= 6) m.swapStates(p, p - 6);
    m.setFreq(st, m.freq(st) + 4);
    m.setSummFreq(mc, m.summFreq(mc) + 4);
    int escFreq = int(m.summFreq(mc)) - m.freq(p);
    const unsigned adder = (orderFall_ != 0);
    unsigned f = (m.freq(p) + adder) >> 1;
    m.setFreq(p, f);
    unsigned sf = f;
    do {
        p += 6;
        escFreq -= m.freq(p);
        f = (m.freq(p) + adder) >> 1;
        m.setFreq(p, f);
        sf += f;
        if (m.freq(p) > m.freq(p - 6)) {
            State tmp = m.loadState(p);
            uint32_t p1 = p;
            do {
                m.storeState(p1, m.loadState(p1 - 6));
                p1 -= 6;
            } while (p1 != st && tmp.freq > m.freq(p1 - 6));
            m.storeState(p1, tmp);
        }
    } while (--i);
    m.setSummFreq(mc, sf);
    if (m.freq(p) == 0) {
        do {
            ++i;
            p -= 6;
        } while (m.freq(p) == 0);
        escFreq += int(i);
        m.setNumStats(mc, m.numStats(mc) - i);
        if (m.numStats(mc) == 1) {
            State tmp = m.loadState(st);
            do {
                tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            freeUnits(st, (oldNS + 1) >> 1);
            foundState_ = oneState(mc);
            m.storeState(foundState_, tmp);
            return;
        }
    }
    escFreq -= escFreq >> 1;
    m.setSummFreq(mc, m.summFreq(mc) + unsigned(escFreq));
    unsigned n0 = (oldNS + 1) >> 1, n1 = (m.numStats(mc) + 1) >> 1;
    if (n0 != n1) m.setStats(mc, shrinkUnits(st, n0, n1));
    foundState_ = m.stats(mc);
}

uint32_t PpmdH::createSuccessors(bool skip, uint32_t p1) {
    const Mem m = mem();
    uint32_t pc = minContext_;
    const uint32_t upBranch = m.succ(foundState_);
    const uint8_t fsSym = m.sym(foundState_);
    uint32_t ps[kMaxO];
    unsigned n = 0;
    uint32_t p = 0;
    bool entered = false;
    if (!skip) {
        ps[n++] = foundState_;
        if (!m.suffix(pc)) goto noLoop;
    }
    if (p1) {
        p = p1;
        pc = m.suffix(pc);
        entered = true;
    }
    do {
        if (!entered) {
            pc = m.suffix(pc);
            if (!validContext(pc)) return 0;
            unsigned ns = m.numStats(pc);
            if (ns != 1) {
                p = m.stats(pc);
                unsigned left = ns;
                while (m.sym(p) != fsSym) {
                    if (--left == 0) return 0;
                    p += 6;
                }
            } else {
                p = oneState(pc);
            }
        }
        entered = false;
        if (m.succ(p) != upBranch) {
            pc = m.succ(p);
            break;
        }
        if (n >= kMaxO) return 0;
        ps[n++] = p;
    } while (m.suffix(pc));
noLoop:
    if (n == 0) return pc;
    if (!validContext(pc) || upBranch >= heapLimit_) return 0;
    {
        const uint8_t upSym = m.h[upBranch];
        const uint32_t upSucc = upBranch + 1;
        unsigned upFreq;
        unsigned ns = m.numStats(pc);
        if (ns != 1) {
            p = m.stats(pc);
            unsigned left = ns;
            while (m.sym(p) != upSym) {
                if (--left == 0) return 0;
                p += 6;
            }
            uint32_t cf = uint32_t(m.freq(p)) - 1;
            uint32_t s0 = uint32_t(m.summFreq(pc)) - ns - cf;
            if (2 * cf <= s0) {
                upFreq = 1 + (5 * cf > s0);
            } else {
                if (s0 == 0) return 0;
                upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
            }
        } else {
            upFreq = m.freq(oneState(pc));
        }
        do {
            uint32_t c = allocContext();
            if (!c) return 0;
            m.setNumStats(c, 1);
            m.storeState(oneState(c), State{upSym, uint8_t(upFreq), upSucc});
            m.st32(c + 8, pc);
            m.setSucc(ps[--n], c);
            pc = c;
        } while (n);
    }
    return pc;
}

void PpmdH::updateModel() {
    const Mem m = mem();
    const State fs = m.loadState(foundState_);
    uint32_t p = 0, pc;
    uint32_t fsSucc = fs.succ;
    if (fs.freq < kMaxFreq / 4 && (pc = m.suffix(minContext_)) != 0) {
        unsigned ns = m.numStats(pc);
        if (ns != 1) {
            p = m.stats(pc);
            if (m.sym(p) != fs.sym) {
                const unsigned at = findSymbol(m.h + p + 6, ns - 1, fs.sym) + 1;
                if (at == ns) goto restart;
                p += at * 6;
                if (m.freq(p) >= m.freq(p - 6)) {
                    m.swapStates(p, p - 6);
                    p -= 6;
                }
            }
            if (m.freq(p) < kMaxFreq - 9) {
                m.setFreq(p, m.freq(p) + 2);
                m.setSummFreq(pc, m.summFreq(pc) + 2);
            }
        } else {
            p = oneState(pc);
            m.setFreq(p, m.freq(p) + (m.freq(p) < 32));
        }
    }
    if (!orderFall_) {
        minContext_ = maxContext_ = createSuccessors(true, p);
        m.setSucc(foundState_, minContext_);
        if (!minContext_) goto restart;
        return;
    }
    {
        m.h[pText_++] = fs.sym;
        uint32_t successor = pText_;
        if (pText_ >= unitsStart_) goto restart;
        if (fsSucc) {
            if (fsSucc <= pText_ && (fsSucc = createSuccessors(false, p)) == 0) goto restart;
            if (!--orderFall_) {
                successor = fsSucc;
                pText_ -= (maxContext_ != minContext_);
            }
        } else {
            m.setSucc(foundState_, successor);
            fsSucc = minContext_;
        }
        const unsigned ns = m.numStats(minContext_);
        const uint32_t s0 = uint32_t(m.summFreq(minContext_)) - ns - (uint32_t(fs.freq) - 1);
        for (pc = maxContext_; pc != minContext_; pc = m.suffix(pc)) {
            if (!validContext(pc)) goto restart;
            unsigned ns1 = m.numStats(pc);
            if (ns1 != 1) {
                if ((ns1 & 1) == 0) {
                    uint32_t s = expandUnits(m.stats(pc), ns1 >> 1);
                    if (!s) goto restart;
                    m.setStats(pc, s);
                }
                unsigned sfq = m.summFreq(pc);
                sfq += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sfq <= 8 * ns1));
                m.setSummFreq(pc, sfq);
            } else {
                uint32_t s = allocUnits(1);
                if (!s) goto restart;
                State one = m.loadState(oneState(pc));
                m.storeState(s, one);
                m.setStats(pc, s);
                unsigned f = m.freq(s);
                f = f < kMaxFreq / 4 - 1 ? f + f : kMaxFreq - 4;
                m.setFreq(s, f);
                m.setSummFreq(pc, f + unsigned(initEsc_) + (ns > 3));
            }
            uint32_t cf = 2 * uint32_t(fs.freq) * (m.summFreq(pc) + 6);
            uint32_t sf = s0 + m.summFreq(pc);
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                m.setSummFreq(pc, m.summFreq(pc) + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                m.setSummFreq(pc, m.summFreq(pc) + cf);
            }
            uint32_t np = m.stats(pc) + ns1 * 6;
            m.storeState(np, State{fs.sym, uint8_t(cf), successor});
            m.setNumStats(pc, ns1 + 1);
        }
        maxContext_ = minContext_ = fsSucc;
        return;
    }
restart:
    restartModel();
}

uint8_t PpmdH::hb2FlagOf(uint8_t symbol) {
    return kT.hb2Flag[symbol];
}

// The adaptive probability of a binary context's one symbol, chosen by its
// frequency, the parent's size, recent success and the symbols' high bits.
uint16_t& PpmdH::binSummFor(uint32_t ctx) {
    const Mem m = mem();
    const uint32_t rs = oneState(ctx);
    return binSumm_[(m.freq(rs) - 1u) & 127][prevSuccess_ + kT.ns2BSIndx[(m.numStats(m.suffix(ctx)) - 1) & 255] +
                                             hiBitsFlag_ + 2 * kT.hb2Flag[m.sym(rs)] + ((runLength_ >> 26) & 0x20)];
}

void PpmdH::decodeBinSymbol(uint32_t ctx) {
    const Mem m = mem();
    const uint32_t rs = oneState(ctx);
    hiBitsFlag_ = kT.hb2Flag[m.sym(foundState_)];
    const unsigned f = m.freq(rs);
    uint16_t& bs = binSummFor(ctx);
    range_ >>= kTotBits;
    // (code - low) / range < bs, without the division: bs * range < 2^32.
    if (code_ - low_ < bs * range_) {
        foundState_ = rs;
        m.setFreq(rs, f + (f < 128));
        lowCount_ = 0;
        highCount_ = bs;
        bs = uint16_t(bs + kInterval - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        prevSuccess_ = 1;
        ++runLength_;
    } else {
        lowCount_ = bs;
        bs = uint16_t(bs - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        highCount_ = kBinScale;
        initEsc_ = kExpEscape[bs >> 10];
        numMasked_ = 1;
        mask(m.sym(rs));
        prevSuccess_ = 0;
        foundState_ = 0;
    }
}

void PpmdH::update1(uint32_t ctx, uint32_t p) {
    const Mem m = mem();
    foundState_ = p;
    m.setFreq(p, m.freq(p) + 4);
    m.setSummFreq(ctx, m.summFreq(ctx) + 4);
    if (m.freq(p) > m.freq(p - 6)) {
        m.swapStates(p, p - 6);
        foundState_ = p -= 6;
        if (m.freq(p) > kMaxFreq) rescale();
    }
}

void PpmdH::update2(uint32_t ctx, uint32_t p) {
    const Mem m = mem();
    foundState_ = p;
    m.setFreq(p, m.freq(p) + 4);
    m.setSummFreq(ctx, m.summFreq(ctx) + 4);
    if (m.freq(p) > kMaxFreq) rescale();
    runLength_ = initRL_;
}

// Divides the range into scale_ parts and finds the one the code value falls in. A zero scale, an
// exhausted range or a part beyond the scale means damaged data.
bool PpmdH::currentCount(uint32_t& count) {
    if (scale_ == 0) return false;
    range_ /= scale_;
    if (range_ == 0) return false;
    count = (code_ - low_) / range_;
    return count < scale_;
}

bool PpmdH::decodeSymbol1(uint32_t ctx) {
    const Mem m = mem();
    uint32_t p = m.stats(ctx);
    const unsigned ns = m.numStats(ctx);
    if (p <= pText_ || p + ns * 6 > heapLimit_) return false;
    scale_ = m.summFreq(ctx);
    if (scale_ == 0) return false;
    range_ /= scale_;
    if (range_ == 0) return false;
    // The count, (code - low) / range, is compared as code - low against
    // multiples of range (scale * range < 2^32): the likeliest case, the first
    // state, needs no division.
    const uint32_t x = code_ - low_;
    if (x >= scale_ * range_) return false;
    unsigned hiCnt = m.freq(p);
    if (x < uint64_t(hiCnt) * range_) {
        highCount_ = hiCnt;
        prevSuccess_ = (2 * hiCnt > scale_);
        runLength_ += prevSuccess_;
        foundState_ = p;
        hiCnt += 4;
        m.setFreq(p, hiCnt);
        m.setSummFreq(ctx, m.summFreq(ctx) + 4);
        if (hiCnt > kMaxFreq) rescale();
        lowCount_ = 0;
        return true;
    }
    if (foundState_ == 0) return false;
    const uint32_t count = x / range_;
    prevSuccess_ = 0;
    unsigned i = ns - 1;
    while ((hiCnt += m.freq(p += 6)) <= count) {
        if (--i == 0) {
            hiBitsFlag_ = kT.hb2Flag[m.sym(foundState_)];
            lowCount_ = hiCnt;
            mask(m.sym(p));
            numMasked_ = int(ns);
            i = ns - 1;
            foundState_ = 0;
            do {
                mask(m.sym(p -= 6));
            } while (--i);
            highCount_ = scale_;
            return true;
        }
    }
    highCount_ = hiCnt;
    lowCount_ = hiCnt - m.freq(p);
    update1(ctx, p);
    return true;
}

inline PpmdH::See2* PpmdH::escFreq2(uint32_t ctx, unsigned diff) {
    const Mem m = mem();
    const unsigned ns = m.numStats(ctx);
    if (ns != 256) {
        See2* s =
            &see2_[kT.ns2Indx[diff - 1]][(int(diff) < int(m.numStats(m.suffix(ctx))) - int(ns)) +
                                         2 * (m.summFreq(ctx) < 11 * ns) + 4 * (numMasked_ > int(diff)) + hiBitsFlag_];
        scale_ = s->mean();
        return s;
    }
    scale_ = 1;
    return &dummySee2_;
}

PpmdH::See2* PpmdH::makeEscFreq2(uint32_t ctx, unsigned diff) {
    return escFreq2(ctx, diff);
}

bool PpmdH::decodeSymbol2(uint32_t ctx) {
    const Mem m = mem();
    const unsigned ns = m.numStats(ctx);
    if (int(ns) <= numMasked_) return false;
    const uint32_t st = m.stats(ctx);
    if (st <= pText_ || st + ns * 6 > heapLimit_) return false;
    const unsigned left = ns - unsigned(numMasked_);
    See2* see = escFreq2(ctx, left);
    // Most of the time PPMd takes on text is this scan: a masked state adds
    // nothing, so no state costs a branch.
    const uint8_t* const h = heap_;
    const uint8_t* const q0 = h + st;
    const uint8_t* const qEnd = q0 + ns * 6;
    const uint8_t* const mask = charMask_;
    // Four states a turn, in two chains of sums. A mask read as signed is 0 or
    // -1, so the sums need no narrowing; n counts the open states.
    const uint8_t* q = q0;
    uint32_t hiA = 0, hiB = 0;
    int32_t nA = 0, nB = 0;
    for (unsigned r = ns & 3; r; --r, q += 6) {
        const int32_t m0 = int8_t(mask[q[0]]);
        hiA += q[1] & uint32_t(m0);
        nA += m0;
    }
    for (; q != qEnd; q += 24) {
        const int32_t m0 = int8_t(mask[q[0]]), m1 = int8_t(mask[q[6]]);
        const int32_t m2 = int8_t(mask[q[12]]), m3 = int8_t(mask[q[18]]);
        hiA += (q[1] & uint32_t(m0)) + (q[13] & uint32_t(m2));
        hiB += (q[7] & uint32_t(m1)) + (q[19] & uint32_t(m3));
        nA += m0 + m2;
        nB += m1 + m3;
    }
    unsigned hiCnt = hiA + hiB;
    const uint32_t n = uint32_t(-(nA + nB));
    // More open states than expected (a parent lost symbols in a rescale):
    // only the first ones count.
    if (n != left) return n > left && decodeSymbol2First(ctx, see, left);
    scale_ += hiCnt;
    uint32_t count;
    if (!currentCount(count)) return false;
    if (count < hiCnt) {
        // Two states a step: the one past the hit may be read (the model
        // memory has slack past its end) but never counts.
        const uint8_t* q = q0;
        unsigned hi = q[1] & mask[q[0]];
        while (hi <= count) {
            const unsigned a = q[7] & mask[q[6]], b = q[13] & mask[q[12]];
            if (hi + a > count) {
                q += 6;
                hi += a;
                break;
            }
            q += 12;
            hi += a + b;
        }
        highCount_ = hi;
        lowCount_ = hi - q[1];
        see->update();
        update2(ctx, uint32_t(q - h));
    } else {
        lowCount_ = hiCnt;
        highCount_ = scale_;
        for (const uint8_t* q = q0; q != qEnd; q += 6) charMask_[q[0]] = 0;
        see->summ = uint16_t(see->summ + scale_);
        numMasked_ = int(ns);
    }
    return true;
}

bool PpmdH::decodeSymbol2First(uint32_t ctx, See2* see, unsigned left) {
    const Mem m = mem();
    const unsigned ns = m.numStats(ctx);
    const uint8_t* ps[256];
    const uint8_t** out = ps;
    const uint8_t* const h = heap_;
    unsigned hiCnt = 0;
    for (const uint8_t* q = h + m.stats(ctx); out != ps + left; q += 6) {
        if (!masked(q[0])) {
            hiCnt += q[1];
            *out++ = q;
        }
    }
    scale_ += hiCnt;
    uint32_t count;
    if (!currentCount(count)) return false;
    if (count < hiCnt) {
        const uint8_t* const* k = ps;
        hiCnt = (*k)[1];
        while (hiCnt <= count) hiCnt += (*++k)[1];
        const uint32_t p = uint32_t(*k - h);
        highCount_ = hiCnt;
        lowCount_ = hiCnt - m.freq(p);
        see->update();
        update2(ctx, p);
    } else {
        lowCount_ = hiCnt;
        highCount_ = scale_;
        for (const uint8_t* const* k = ps; k != out; ++k) mask((*k)[0]);
        see->summ = uint16_t(see->summ + scale_);
        numMasked_ = int(ns);
    }
    return true;
}

void PpmdH::endSymbol(bool escaped) {
    const Mem m = mem();
    if (escaped) std::memset(charMask_, 0xFF, sizeof(charMask_));
    if (!orderFall_ && m.succ(foundState_) > pText_) {
        minContext_ = maxContext_ = m.succ(foundState_);
    } else {
        updateModel();
    }
}

// The first four bytes, highest first, form the code value; decodeChar expects this to have run.
void PpmdH::initDecoder(BitInput& in) {
    in_ = &in;
    low_ = code_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | in.byte();
}

void PpmdH::normalizeMore() {
    for (;;) {
        if ((low_ ^ (low_ + range_)) >= kTop) {
            if (range_ >= kBot) break;
            range_ = (0u - low_) & (kBot - 1);
        }
        code_ = (code_ << 8) | in_->byte();
        range_ <<= 8;
        low_ <<= 8;
    }
}

int PpmdH::decodeChar() {
    const Mem m = mem();
    if (!validContext(minContext_)) return -1;
    if (m.numStats(minContext_) != 1) {
        if (!decodeSymbol1(minContext_)) return -1;
    } else {
        if (!validContext(m.suffix(minContext_))) return -1;
        decodeBinSymbol(minContext_);
    }
    decodeRange();
    const bool escaped = !foundState_;
    while (!foundState_) {
        normalize();
        do {
            ++orderFall_;
            minContext_ = m.suffix(minContext_);
            if (!validContext(minContext_)) return -1;
        } while (int(m.numStats(minContext_)) == numMasked_);
        if (!decodeSymbol2(minContext_)) return -1;
        decodeRange();
    }
    const int symbol = m.sym(foundState_);
    endSymbol(escaped);
    normalize();
    return symbol;
}

} // namespace rar::unpack3
