// Bounded reads of little-endian header fields.
#include "rar/common/byte_reader.hpp"

#include "rar/common/error.hpp"

namespace rar {

void ByteReader::seek(size_t pos) {
    // pos equal to n_ is allowed and leaves nothing to read.
    if (pos > n_) throwError(ErrorKind::Corrupt, "header field points outside its header");
    pos_ = pos;
}
void ByteReader::skip(size_t n) {
    // Comparing with left() avoids the overflow that pos_ + n could have.
    if (n > left()) throwError(ErrorKind::Corrupt, "header shorter than its fields");
    pos_ += n;
}
const uint8_t* ByteReader::bytes(size_t n) {
    const uint8_t* p = p_ + pos_;
    skip(n);
    return p;
}
uint8_t ByteReader::u8() {
    return *bytes(1);
}
uint16_t ByteReader::u16() {
    return loadLe16(bytes(2));
}
uint32_t ByteReader::u32() {
    return loadLe32(bytes(4));
}
uint64_t ByteReader::u64() {
    // Separate statements fix the order, low half first.
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | (hi << 32);
}
uint64_t ByteReader::vint() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t b = u8();
        // The tenth byte lands at bit 63, so only its lowest bit fits. A continuation bit there
        // passes this test but ends in the throw below.
        if (i == 9 && (b & 0x7e)) throwError(ErrorKind::Corrupt, "variable-length integer overflows");
        v |= uint64_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    throwError(ErrorKind::Corrupt, "variable-length integer too long");
}

} // namespace rar
