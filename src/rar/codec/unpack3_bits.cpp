/*
 * Builds the tables of a canonical Huffman code from its code lengths and decodes symbols the
 * inline fast path cannot. Symbols are counted and sorted by length, limits are derived for each
 * length, and codes of up to kQuickBits bits are spread over quick_. Longer codes are found by
 * comparing the next 16 bits with limit_, so all tables must come from the same build call.
 */
#include "rar/codec/unpack3_bits.hpp"

namespace rar::unpack3 {

void HuffTable::build(const uint8_t* lengths, unsigned n) {
    if (n > kMaxSymbols) throwError(ErrorKind::Corrupt, "Huffman alphabet too large");
    unsigned lenCount[16] = {};
    for (unsigned i = 0; i < n; ++i) lenCount[lengths[i] & 15]++;
    lenCount[0] = 0;

    unsigned next[16] = {};
    first_[0] = 0;
    for (unsigned len = 1; len < 16; ++len) {
        first_[len] = first_[len - 1] + lenCount[len - 1];
        next[len] = first_[len];
    }
    count_ = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned len = lengths[i] & 15;
        if (len) {
            symbols_[next[len]++] = uint16_t(i);
            ++count_;
        }
    }

    uint32_t upper = 0;
    limit_[0] = 0;
    for (unsigned len = 1; len < 16; ++len) {
        upper += lenCount[len];
        // Left-aligning to 16 bits lets a peeked value be compared directly: lengths 1, 2, 2 give
        // 0x8000, then 0x10000.
        limit_[len] = upper << (16 - len);
        upper *= 2;
    }
    limit_[16] = limit_[15];

    std::memset(quick_, 0, sizeof(quick_));
    for (unsigned len = 1; len <= kQuickBits; ++len) {
        uint32_t code = limit_[len - 1];
        uint32_t step = 1u << (16 - len);
        for (unsigned k = 0; k < lenCount[len]; ++k, code += step) {
            if (code >= 0x10000) break;
            // The low four bits hold the code length, and zero there sends a lookup to the slower
            // search.
            uint16_t entry = uint16_t((symbols_[first_[len] + k] << 4) | len);
            uint32_t from = code >> (16 - kQuickBits);
            uint32_t cnt = 1u << (kQuickBits - len);
            for (uint32_t j = 0; j < cnt && from + j < (1u << kQuickBits); ++j) quick_[from + j] = entry;
        }
    }
}

unsigned HuffTable::decodeSlow(BitInput& in, uint32_t v) const {
    for (unsigned len = kQuickBits + 1; len < 16; ++len) {
        if (v < limit_[len]) {
            uint32_t idx = first_[len] + ((v - limit_[len - 1]) >> (16 - len));
            if (idx >= count_) break;
            in.skip(len);
            return symbols_[idx];
        }
    }
    throwError(ErrorKind::Corrupt, "invalid Huffman code");
}

int HuffTable::tryDecode(BitInput& in) const {
    uint32_t v = in.peek16();
    uint16_t q = quick_[v >> (16 - kQuickBits)];
    if (q & 15) {
        in.skip(q & 15);
        return q >> 4;
    }
    for (unsigned len = kQuickBits + 1; len < 16; ++len) {
        if (v < limit_[len]) {
            uint32_t idx = first_[len] + ((v - limit_[len - 1]) >> (16 - len));
            if (idx >= count_) return -1;
            in.skip(len);
            return symbols_[idx];
        }
    }
    // Nothing has been skipped here, so the caller still has the unassigned bits in front of it.
    return -1;
}

} // namespace rar::unpack3
