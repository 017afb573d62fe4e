#include "rar/codec/rar5_huffman.hpp"

#include "rar/common/error.hpp"

#include <algorithm>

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

    uint16_t next[kMaxCodeLength + 1];
    std::copy(std::begin(first), std::end(first), next);
    for (unsigned i = 0; i < count; ++i)
        if (lengths[i] != 0) symbols[next[lengths[i]]++] = static_cast<uint16_t>(i);

    // Codes in canonical order cover the table from its start, shortest first.
    uint16_t* q = quick;
    for (unsigned l = 1; l <= kQuickBits; ++l) {
        const size_t n = size_t(1) << (kQuickBits - l);
        for (unsigned k = 0; k < perLength[l]; ++k, q += n)
            std::fill(q, q + n, static_cast<uint16_t>((symbols[first[l] + k] << kLengthBits) | l));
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
