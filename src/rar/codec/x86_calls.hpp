#pragma once
// The x86 filter of RAR 2.9 and RAR 5, and the search it spends its time in.
#include "rar/common/byte_reader.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace rar {

// The first position in [from, to) whose byte, ANDed with mask, is 0xE8
// (mask 0xFF: E8 only; 0xFE: E8 or E9), or to when there is none. Reads
// d[from, to + 4). Eight bytes at a time: the opcodes are a few percent of
// machine code, so most words hold none.
inline size_t nextX86Call(const uint8_t* d, size_t from, size_t to, uint8_t mask) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    const uint64_t m = kOnes * mask, want = kOnes * 0xE8;
    for (; from + 8 <= to + 4; from += 8) {
        const uint64_t t = (loadLe64(d + from) & m) ^ want; // a zero byte where one is
        const uint64_t z = (t - kOnes) & ~t & (kOnes << 7);
        // The lowest marked byte is the first zero (a borrow marks only bytes
        // above a zero one).
        if (z) {
            const size_t at = from + size_t(std::countr_zero(z) >> 3);
            return at < to ? at : to;
        }
    }
    // The last word may have ended past to, with none found up to its end.
    if (from > to) return to;
    while (from < to && (d[from] & mask) != 0xE8) ++from;
    return from;
}

// Turns the absolute call and jump targets the compressor wrote back into
// relative ones. fileOffset is where d lies in the file; RAR 5 takes the
// position modulo the 16 MiB the filter assumes for a file (wrapPosition),
// RAR 2.9 does not. One function for both: the modules carry it once.
inline void undoX86Calls(uint8_t* d, uint32_t len, uint32_t fileOffset, uint8_t mask, bool wrapPosition) {
    constexpr uint32_t kFileSize = 0x1000000;
    if (len <= 4) return;
    const uint32_t end = len - 4; // a call's opcode lies before this
    const uint32_t wrap = wrapPosition ? kFileSize - 1 : ~uint32_t(0);
    // The operand after the opcode at i: selections, as the targets' signs
    // follow the data and a mispredicted branch costs more than both sides.
    auto undo = [&](uint32_t i) {
        ++i;
        const uint32_t pos = (i + fileOffset) & wrap;
        const uint32_t addr = loadLe32(d + i);
        const bool below = (addr & 0x80000000u) != 0;
        uint32_t v = addr;
        v = below && ((addr + pos) & 0x80000000u) == 0 ? addr + kFileSize : v;
        v = !below && ((addr - kFileSize) & 0x80000000u) != 0 ? addr - pos : v;
        storeLe32(d + i, v);
    };
    uint32_t i = 0;
#if defined(__x86_64__) || defined(_M_X64)
    // Sixteen bytes a look while they lie within the block.
    const __m128i m = _mm_set1_epi8(char(mask)), want = _mm_set1_epi8(char(0xE8));
    while (i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, m), want)));
        if (hits == 0) {
            i += 16;
            continue;
        }
        const uint32_t at = i + uint32_t(std::countr_zero(hits));
        if (at >= end) return;
        undo(at);
        i = at + 5;
    }
#endif
    while (i < end) {
        i = uint32_t(nextX86Call(d, i, end, mask));
        if (i >= end) break;
        undo(i);
        i += 5;
    }
}

} // namespace rar
