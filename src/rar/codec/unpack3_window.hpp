#pragma once
// Sliding window and length tables shared by the RAR 2.0 and 2.9 decoders. Positions are
// absolute byte counts since the start of the (solid) stream; the window
// keeps the last windowSize bytes.
#include "rar/codec/decoder.hpp"
#include "rar/common/memory.hpp"
#include "rar/common/stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace rar::unpack3 {

class LzWindow {
  public:
    // Window sizes are powers of two; RAR 2.9 filters need at least 256 KiB.
    static size_t windowSizeFor(uint64_t dictionarySize) {
        size_t size = size_t(1) << 18;
        while (size < dictionarySize) size <<= 1;
        return size;
    }

    LzWindow() = default;
    LzWindow(const LzWindow&) = delete;
    LzWindow& operator=(const LzWindow&) = delete;
    ~LzWindow() { keepBlock(home_, block_); }

    // A window of size bytes, taken from home (may be null) when it keeps a
    // large enough block. Its old contents are never read: see copy().
    void allocate(size_t size, DecoderMemory::Block* home = nullptr) {
        if (block_.data && size_ == size) return;
        keepBlock(home_, block_);
        home_ = home;
        block_ = takeBlock(home, size);
        // A window fills from its start, so the large pages it touches are
        // used whole. (Not so a PPMd model, whose two ends grow towards each
        // other: large pages would bring in memory it may never reach.)
        adviseLargeBlock(block_.data.get(), block_.size);
        win_ = block_.data.get();
        size_ = size;
        mask_ = size - 1;
    }
    size_t size() const { return size_; }

    void put(uint8_t b) { win_[pos_++ & mask_] = b; }

    void copy(uint32_t len, uint32_t dist) {
        if (dist > pos_) {
            // Corrupt data reaching before the stream's start reads zeros,
            // whatever an earlier entry left in the memory.
            for (uint32_t i = 0; i < len; ++i, ++pos_)
                win_[pos_ & mask_] = dist > pos_ ? 0 : win_[(pos_ - dist) & mask_];
            return;
        }
        size_t d = size_t(pos_ & mask_);
        size_t s = size_t((pos_ - dist) & mask_);
        uint8_t* w = win_;
        if (d + len <= size_ && s + len <= size_) {
            if (dist >= len) {
                std::memmove(w + d, w + s, len);
            } else if (dist >= 8) {
                uint32_t i = 0;
                for (; i + 8 <= len; i += 8) std::memcpy(w + d + i, w + s + i, 8);
                for (; i < len; ++i) w[d + i] = w[s + i];
            } else if (dist == 1) {
                std::memset(w + d, w[s], len);
            } else {
                for (uint32_t i = 0; i < len; ++i) w[d + i] = w[s + i];
            }
        } else {
            for (uint32_t i = 0; i < len; ++i) w[(d + i) & mask_] = w[(s + i) & mask_];
        }
        pos_ += len;
    }

    // Copies window bytes [from, from + n) out (n <= window size).
    void read(uint64_t from, uint8_t* dst, size_t n) const {
        size_t s = size_t(from & mask_);
        size_t first = std::min(n, size_ - s);
        std::memcpy(dst, win_ + s, first);
        if (first < n) std::memcpy(dst + first, win_, n - first);
    }

    // Sends window bytes [from, to) to out, clipped to the file's range.
    void emit(OutputSink& out, uint64_t from, uint64_t to, uint64_t fileStart, uint64_t fileEnd) const {
        from = std::max(from, fileStart);
        to = std::min(to, fileEnd);
        while (from < to) {
            size_t s = size_t(from & mask_);
            size_t n = size_t(std::min<uint64_t>(to - from, size_ - s));
            out.write(win_ + s, n);
            from += n;
        }
    }

    uint64_t pos_ = 0;

  private:
    DecoderMemory::Block block_;
    DecoderMemory::Block* home_ = nullptr;
    uint8_t* win_ = nullptr;
    size_t size_ = 0;
    size_t mask_ = 0;
};

// Sends bytes that belong to window positions [start, start + n) to out,
// clipped to the file's range.
inline void emitClipped(OutputSink& out, const uint8_t* data, uint64_t start, size_t n, uint64_t fileStart,
                        uint64_t fileEnd) {
    uint64_t from = std::max(start, fileStart);
    uint64_t to = std::min(start + n, fileEnd);
    if (from < to) out.write(data + (from - start), size_t(to - from));
}

// Match lengths and short distances as the RAR 2.0 and 2.9 LZ codes give
// them: a base and a number of extra bits per symbol.
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                            24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

} // namespace rar::unpack3
