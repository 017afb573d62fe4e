#pragma once
// Canonical Huffman decoding for the RAR 5 LZ stream: a direct lookup on the
// first kQuickBits bits resolves almost every symbol; longer codes fall back
// to a search over the per-length limits.
#include <cstddef>
#include <cstdint>

namespace rar::rar5 {

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxTableSymbols = 306;
constexpr unsigned kQuickBits = 10;
// Table entries are (symbol << kLengthBits) | code length: a shift by an
// entry takes its length alone on x86, one step less between two look-ups.
constexpr unsigned kLengthBits = 6;
constexpr unsigned kLengthMask = (1u << kLengthBits) - 1;
static_assert(kMaxTableSymbols << kLengthBits <= 0xFFFF);
// The entry of a prefix of a longer (or unused) code: length 0, and a symbol
// past any table's, so that a test for a literal passes it by.
constexpr uint16_t kLongEntry = 0x3FF << kLengthBits;
static_assert(kMaxTableSymbols < 0x3FF);

// Big-endian loads: the RAR 5 bit stream is read most significant bit first.
inline uint64_t loadBe64(const uint8_t* p) {
    return (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) | (uint64_t(p[3]) << 32) |
           (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) | (uint64_t(p[6]) << 8) | uint64_t(p[7]);
}

// The next 57 bits at bitPos, left-justified in 64 bits. The buffer must have
// at least 8 readable bytes from bitPos / 8.
inline uint64_t peekBits(const uint8_t* buf, size_t bitPos) {
    return loadBe64(buf + (bitPos >> 3)) << (bitPos & 7);
}

// Reads n bits (1..57).
inline uint64_t takeBits(const uint8_t* buf, size_t& bitPos, unsigned n) {
    uint64_t v = peekBits(buf, bitPos) >> (64 - n);
    bitPos += n;
    return v;
}

struct HuffmanTable {
    // Entries as above; kLongEntry where the code is longer.
    uint16_t quick[1u << kQuickBits];
    // Left-justified 16-bit bounds: codes of length l lie in [base[l], limit[l]).
    uint32_t base[kMaxCodeLength + 1];
    uint32_t limit[kMaxCodeLength + 1];
    uint16_t first[kMaxCodeLength + 1];
    uint16_t symbols[kMaxTableSymbols];

    // lengths[i] <= 15 for i < count <= kMaxTableSymbols. Throws rar::Error
    // (Corrupt) when the lengths describe an over-full code; incomplete codes
    // are accepted and fail only if an unused code turns up.
    void build(const uint8_t* lengths, unsigned count);

    // Resolves codes longer than kQuickBits from the bits peekBits gave: an
    // entry as in quick. Throws Corrupt on an unused code. Taking the bits by
    // value keeps the caller's bit position out of memory.
    unsigned decodeLong(uint64_t bits) const;

    // The entry of the code at the top of bits (15 or more valid).
    unsigned entry(uint64_t bits) const {
        unsigned e = quick[bits >> (64 - kQuickBits)];
        if ((e & kLengthMask) == 0) [[unlikely]]
            e = decodeLong(bits);
        return e;
    }

    unsigned decode(const uint8_t* buf, size_t& bitPos) const {
        const unsigned e = entry(peekBits(buf, bitPos));
        bitPos += e & kLengthMask;
        return e >> kLengthBits;
    }
};

} // namespace rar::rar5
