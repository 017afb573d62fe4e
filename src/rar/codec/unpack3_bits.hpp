#pragma once
// Bit input and canonical Huffman tables shared by the RAR 2.0 and 2.9 decoders.
#include "rar/common/error.hpp"
#include "rar/common/stream.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace rar::unpack3 {

// MSB-first bit reader over one entry's packed bytes. Past the end it feeds
// zero bytes (so look-ahead is always possible) and counts them; callers ask
// overrun() to learn whether any of those were actually consumed.
class BitInput {
  public:
    explicit BitInput(size_t bufSize = size_t(1) << 16) : buf_(new uint8_t[bufSize + 8]), cap_(bufSize) {}

    void reset(InputStream& in) {
        in_ = &in;
        pos_ = end_ = 0;
        acc_ = 0;
        nbits_ = 0;
        pad_ = 0;
        eof_ = false;
    }

    uint32_t peek16() {
        if (nbits_ < 16) refill();
        return uint32_t(acc_ >> 48);
    }
    void skip(unsigned n) {
        acc_ <<= n;
        nbits_ -= n;
    }
    // 1 <= n <= 16
    uint32_t bits(unsigned n) {
        uint32_t v = peek16() >> (16 - n);
        skip(n);
        return v;
    }
    void alignByte() { skip(nbits_ & 7); }
    // Only valid on a byte boundary (PPMd blocks start aligned and read whole bytes).
    uint8_t byte() {
        if (nbits_ < 8) refill();
        uint8_t v = uint8_t(acc_ >> 56);
        skip(8);
        return v;
    }
    // True when bits beyond the real data have been consumed.
    bool overrun() const { return pad_ != 0 && uint64_t(pad_) * 8 > nbits_; }
    // Bits of real data left, saturated; exact only near the end.
    bool atEnd() const { return eof_ && pos_ == end_ && uint64_t(pad_) * 8 >= nbits_; }
    // Whether at least n more bits of real data follow (reads ahead if needed).
    bool hasBits(uint64_t n) {
        if (realBits() >= n) return true;
        if (eof_) return false;
        if (pos_ > 0) {
            std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        while (!eof_ && realBits() < n && end_ < cap_) {
            size_t got = in_->read(buf_.get() + end_, cap_ - end_);
            if (got == 0) eof_ = true;
            end_ += got;
        }
        return realBits() >= n;
    }
    void checkOverrun() const {
        if (overrun()) throwError(ErrorKind::Truncated, "compressed data ends early");
    }

  private:
    static constexpr unsigned kMaxPad = 64;

    uint64_t realBits() const {
        uint64_t held = nbits_ > uint64_t(pad_) * 8 ? nbits_ - uint64_t(pad_) * 8 : 0;
        return uint64_t(end_ - pos_) * 8 + held;
    }

    void refill() {
        if (end_ - pos_ >= 8) {
            const uint8_t* p = &buf_[pos_];
            uint64_t v = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                         (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                         (uint64_t(p[6]) << 8) | uint64_t(p[7]);
            acc_ |= v >> nbits_;
            unsigned bytes = (63 - nbits_) >> 3;
            pos_ += bytes;
            nbits_ += bytes * 8;
        } else {
            refillSlow();
        }
    }
    void refillSlow() {
        while (nbits_ <= 56) {
            if (pos_ == end_ && !fill()) {
                // Zero padding: the low bits of acc_ are already zero here.
                if (++pad_ > kMaxPad) throwError(ErrorKind::Truncated, "compressed data ends early");
                nbits_ += 8;
                continue;
            }
            acc_ |= uint64_t(buf_[pos_++]) << (56 - nbits_);
            nbits_ += 8;
        }
    }
    bool fill() {
        if (eof_) return false;
        size_t n = in_->read(buf_.get(), cap_);
        pos_ = 0;
        end_ = n;
        if (n == 0) {
            eof_ = true;
            return false;
        }
        return true;
    }

    InputStream* in_ = nullptr;
    // Not cleared: only bytes read in are looked at (clearing 64 KiB cost
    // each entry 41,000 instructions and 16 page faults).
    std::unique_ptr<uint8_t[]> buf_;
    size_t cap_; // bytes of data buf_ holds at most
    size_t pos_ = 0, end_ = 0;
    uint64_t acc_ = 0; // valid bits are the top nbits_
    unsigned nbits_ = 0;
    unsigned pad_ = 0;
    bool eof_ = false;
};

// Canonical Huffman code as RAR builds it from 4-bit code lengths: shorter
// codes first, equal lengths in symbol order, codes read MSB first. Codes may
// be incomplete; landing in an unassigned code is reported as corruption.
class HuffTable {
  public:
    static constexpr unsigned kQuickBits = 10;
    static constexpr unsigned kMaxSymbols = 512;

    void build(const uint8_t* lengths, unsigned n);

    unsigned decode(BitInput& in) const {
        uint32_t v = in.peek16();
        uint16_t q = quick_[v >> (16 - kQuickBits)];
        if (q & 15) {
            in.skip(q & 15);
            return q >> 4;
        }
        return decodeSlow(in, v);
    }
    // Like decode but never throws: returns -1 for an unassigned code.
    int tryDecode(BitInput& in) const;

  private:
    unsigned decodeSlow(BitInput& in, uint32_t v) const;

    uint16_t quick_[1u << kQuickBits] = {};
    uint32_t limit_[17] = {}; // left-aligned end of the codes of each length
    uint32_t first_[17] = {}; // index in symbols_ of the first code of each length
    uint16_t symbols_[kMaxSymbols] = {};
    unsigned count_ = 0;
};

} // namespace rar::unpack3
