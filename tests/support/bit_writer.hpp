#pragma once
// Bits, most significant first, as the reader's decoders take them: for the
// tests that build compressed streams by hand, and the test RAR 5 writer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rartest {

class BitWriter {
  public:
    void put(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    // Another writer's bits after these.
    void append(const BitWriter& other) {
        for (uint64_t i = 0; i < other.bits_; ++i) put((other.bytes_[size_t(i / 8)] >> (7 - i % 8)) & 1, 1);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint64_t bitCount() const { return bits_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

} // namespace rartest
