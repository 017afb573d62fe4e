#pragma once
// The x86 filter of RAR 2.9 and RAR 5, and the search it spends its time in.
#include "rar/common/byte_reader.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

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
// position modulo the 16 MiB the filter assumes for a file, RAR 2.9 does not.
template <bool WrapPosition> void undoX86Calls(uint8_t* d, uint32_t len, uint32_t fileOffset, uint8_t mask) {
    constexpr uint32_t kFileSize = 0x1000000;
    if (len <= 4) return;
    for (uint32_t i = 0; i < len - 4;) {
        i = uint32_t(nextX86Call(d, i, len - 4, mask));
        if (i >= len - 4) break;
        ++i;
        const uint32_t pos = WrapPosition ? (i + fileOffset) % kFileSize : i + fileOffset;
        const uint32_t addr = loadLe32(d + i);
        if (addr & 0x80000000u) {
            if (((addr + pos) & 0x80000000u) == 0) storeLe32(d + i, addr + kFileSize);
        } else if ((addr - kFileSize) & 0x80000000u) {
            storeLe32(d + i, addr - pos);
        }
        i += 4;
    }
}

} // namespace rar
