#pragma once
// Little-endian fields of archive headers.
#include <cstddef>
#include <cstdint>

namespace rar {

inline uint16_t loadLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t loadLe64(const uint8_t* p) {
    return loadLe32(p) | (uint64_t(loadLe32(p + 4)) << 32);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Little-endian readers over a bounded buffer; throw Error(Corrupt/Truncated)
// instead of reading past the end.
class ByteReader {
  public:
    ByteReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t pos() const { return pos_; }
    size_t left() const { return n_ - pos_; }
    void seek(size_t pos);
    void skip(size_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // RAR 5 variable-length integer (7 bits per byte, at most 10 bytes).
    uint64_t vint();
    const uint8_t* bytes(size_t n);

  private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace rar
