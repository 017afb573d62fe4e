#include "rar/codec/rar5_huffman.hpp"

#include "rar/common/error.hpp"

#include <algorithm>
#include <cstring>

namespace rar::rar5 {

void HuffmanTable::build(const uint8_t* lengths, unsigned count) {
    unsigned perLength[kMaxCodeLength + 1] = {};
    for (unsigned i = 0; i < count; ++i) ++perLength[lengths[i]];
    perLength[0] = 0;

    uint32_t code = 0;
    unsigned index = 0;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
        base[l] = code << (16 - l);
        first[l] = static_cast<uint16_t>(index);
        code += perLength[l];
        index += perLength[l];
        if (code > (1u << l)) throwError(ErrorKind::Corrupt, "RAR5: over-full Huffman table");
        limit[l] = code << (16 - l);
        code <<= 1;
    }
    base[0] = limit[0] = 0;
    first[0] = 0;

    // A counting sort without a test per symbol: unused ones go after the
    // used, where the table has room for them (count <= kMaxTableSymbols).
    uint16_t next[kMaxCodeLength + 1];
    std::copy(std::begin(first), std::end(first), next);
    next[0] = static_cast<uint16_t>(index);
    for (unsigned i = 0; i < count; ++i) symbols[next[lengths[i]]++] = static_cast<uint16_t>(i);

    // Codes in canonical order cover the table from its start, shortest
    // first; a code of n entries starts at a multiple of n, so four entries
    // go in one 64-bit store while n >= 4.
    uint16_t* q = quick;
    for (unsigned l = 1; l <= kQuickBits; ++l) {
        const size_t n = size_t(1) << (kQuickBits - l);
        const uint16_t* s = symbols + first[l];
        for (unsigned k = 0; k < perLength[l]; ++k, q += n) {
            const uint16_t e = static_cast<uint16_t>((s[k] << kLengthBits) | l);
            if (n >= 4) {
                const uint64_t four = e * 0x0001000100010001u;
                for (size_t j = 0; j < n; j += 4) std::memcpy(q + j, &four, 8);
            } else {
                for (size_t j = 0; j < n; ++j) q[j] = e;
            }
        }
    }
    std::fill(q, std::end(quick), kLongEntry);
}

unsigned HuffmanTable::decodeLong(uint64_t bits) const {
    uint32_t v = static_cast<uint32_t>(bits >> 48);
    for (unsigned l = kQuickBits + 1; l <= kMaxCodeLength; ++l) {
        if (v < limit[l]) return (unsigned(symbols[first[l] + ((v - base[l]) >> (16 - l))]) << kLengthBits) | l;
    }
    throwError(ErrorKind::Corrupt, "RAR5: invalid Huffman code");
}

} // namespace rar::rar5
