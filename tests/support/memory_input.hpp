#pragma once
// Bytes in memory as a decoder's packed input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rar/common/stream.hpp"

namespace rartest {

// The bytes are not copied: they must outlive the stream.
class MemIn : public rar::InputStream {
  public:
    MemIn(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit MemIn(const std::vector<uint8_t>& bytes) : MemIn(bytes.data(), bytes.size()) {}
    explicit MemIn(std::vector<uint8_t>&&) = delete; // a temporary would be gone before the first read
    size_t read(uint8_t* dst, size_t n) override {
        n = std::min(n, size_ - pos_);
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace rartest
