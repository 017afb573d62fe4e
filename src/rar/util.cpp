// Shared helpers of the readers: bounded little-endian parsing, CRC32, UTF
// conversion, signature search, segment and decryption streams.
#include <algorithm>
#include <cstring>
#include <memory>

#include "backend.hpp"
#include "crypto.hpp"

namespace rar {

// ---------------------------------------------------------------- ByteReader

void ByteReader::seek(size_t pos) {
    // pos equal to n_ is allowed: it means the end, and the next read of a byte throws.
    if (pos > n_) throw Error(ErrorKind::Corrupt, "header field points outside its header");
    pos_ = pos;
}
void ByteReader::skip(size_t n) {
    // Compared with what is left rather than as pos_ + n > n_, a sum that a huge n could wrap.
    if (n > left()) throw Error(ErrorKind::Corrupt, "header shorter than its fields");
    pos_ += n;
}
// Returns a pointer into the reader's own buffer, not a copy, so it is valid only as long as that
// buffer. The start is taken before skip moves the position, and skip throws when fewer than n
// bytes remain. The fixed-width reads below get their bounds check from here.
const uint8_t* ByteReader::bytes(size_t n) {
    const uint8_t* p = p_ + pos_;
    skip(n);
    return p;
}
uint8_t ByteReader::u8() { return *bytes(1); }
uint16_t ByteReader::u16() {
    const uint8_t* p = bytes(2);
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t ByteReader::u32() {
    const uint8_t* p = bytes(4);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t ByteReader::u64() {
    // Two statements fix the order, low half first; inside one expression the compiler could make
    // the two calls in either order.
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | (hi << 32);
}
// Seven bits per byte, lowest group first, with the top bit set while more bytes follow. AC 02
// gives 0x2C + (2 << 7) = 300.
uint64_t ByteReader::vint() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t b = u8();
        // The tenth byte lands at bit 63, so only its lowest bit fits. If its continuation bit is
        // set as well, the loop runs out and the error below is thrown.
        if (i == 9 && (b & 0x7e)) throw Error(ErrorKind::Corrupt, "variable-length integer overflows");
        v |= uint64_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    throw Error(ErrorKind::Corrupt, "variable-length integer too long");
}

// ---------------------------------------------------------------- CRC32

namespace {
// Made at run time (microseconds) on the heap, so that the 16 KiB of tables
// are not stored in every program built from the reader (a compiler works a
// table out at build time when it can, and keeps zero-filled statics in .data
// on some targets).
struct CrcTables {
    // t[s][i] is the effect of byte i on the checksum once s zero bytes have followed it.
    uint32_t t[16][256];
};
const CrcTables& crcTables() {
    // A local static is initialised once, on first use, even when several threads arrive together.
    static const std::unique_ptr<const CrcTables> tables = [] {
        auto m = std::make_unique<CrcTables>();
        auto& t = m->t;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Bit-by-bit division with the CRC-32 polynomial in reflected form, lowest bit first.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        // A second loop, because each further table looks up t[0] at arbitrary indexes and so
        // needs it complete.
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 16; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
        return std::unique_ptr<const CrcTables>(std::move(m));
    }();
    return *tables;
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

// prev is the finished checksum of the data before p, or 0 at the start. The final inversion is
// undone on entry, so crc32(b, n, crc32(a, m, 0)) equals the checksum of a followed by b, and n =
// 0 returns prev unchanged.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t prev) {
    const auto& T = crcTables().t;
    uint32_t c = ~prev;
    // Sixteen bytes per step (slicing-by-16); byte order is assembled explicitly.
    while (n >= 16) {
        // Only the first four bytes are mixed with the running value; the other twelve enter as
        // they are.
        uint32_t a = c ^ le32(p), b = le32(p + 4), d = le32(p + 8), e = le32(p + 12);
        // The table number is the count of bytes in the step that follow the byte: 15 for the
        // first, 0 for the last.
        c = T[15][a & 0xff] ^ T[14][(a >> 8) & 0xff] ^ T[13][(a >> 16) & 0xff] ^ T[12][a >> 24] ^
            T[11][b & 0xff] ^ T[10][(b >> 8) & 0xff] ^ T[9][(b >> 16) & 0xff] ^ T[8][b >> 24] ^
            T[7][d & 0xff] ^ T[6][(d >> 8) & 0xff] ^ T[5][(d >> 16) & 0xff] ^ T[4][d >> 24] ^
            T[3][e & 0xff] ^ T[2][(e >> 8) & 0xff] ^ T[1][(e >> 16) & 0xff] ^ T[0][e >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) c = T[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return ~c;
}

// ---------------------------------------------------------------- UTF

std::u16string utf8ToUtf16(const std::string& s) {
    std::u16string out;
    // Enough for any input: no byte sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = uint8_t(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, becomes one replacement
            // character, and decoding resumes at the next byte.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string is ruled out here, before its missing bytes
        // could be indexed.
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            uint8_t c = uint8_t(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest value that needs each length, indexed by length. It refuses overlong forms: C0
        // 80 decodes to 0, below 0x80. As only one byte is consumed per failure, that input gives
        // two replacement characters.
        static const uint32_t minCp[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || (len > 1 && cp < minCp[len]) || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the remaining 20 bits over a surrogate pair: U+1F600 leaves 0xF600, giving
            // D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

// Encodes the value it is given without checking it; the caller has to replace lone surrogates
// first.
static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high surrogate counts only with a low one right after it; the length test comes before
        // s[i + 1] is looked at.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// ---------------------------------------------------------------- signature

// A signature counts only when a well-formed first header follows it, so
// that an SFX image that happens to contain the marker bytes is skipped.
// The first header of a real archive (main or encryption header) holds a few
// small fields; a candidate claiming more is not one, and checking it would
// cost a read and a checksum of what it claims.
constexpr uint64_t kMaxFirstHeader = 4096;
// Candidates whose header does not check out before the search gives up, so
// that a file made of signatures costs time linear in its size.
constexpr unsigned kMaxRejectedCandidates = 1024;

// The stored value is the low 16 bits of the CRC32 over the header from byte 2 on. If the whole
// header does not match, the header may carry a comment block that the checksum leaves out, and
// the fixed part is then tried alone.
bool rar4HeaderChecksumOk(const uint8_t* h, size_t n) {
    if (n < 7) return false;
    const unsigned stored = h[0] | (h[1] << 8);
    if ((crc32(h + 2, n - 2) & 0xffff) == stored) return true;
    const unsigned flags = h[3] | (h[4] << 8);
    size_t fixed = 0;
    // Finds where the covered part would end: 13 bytes for type 0x73, and for 0x74 32 bytes plus
    // the length stored at byte 26, plus 8 with flag 0x0100. A stored length of 10 without that
    // flag gives 42. The n >= 32 test keeps bytes 26 and 27 inside the header.
    if (h[2] == 0x73 && (flags & 0x0002)) {
        fixed = 13;
    } else if (h[2] == 0x74 && (flags & 0x0008) && n >= 32) {
        fixed = 32 + (h[26] | (h[27] << 8)) + ((flags & 0x0100) ? 8 : 0);
    }
    // Zero means that the header is not of either kind. Otherwise a full 13-byte block header must
    // fit before c is read.
    if (fixed == 0 || fixed + 13 > n) return false;
    const uint8_t* c = h + fixed;
    // The block must be of type 0x75 and fill the rest exactly, so a damaged header does not pass
    // merely because its beginning is intact.
    if (c[2] != 0x75 || size_t(c[5] | (c[6] << 8)) != n - fixed) return false;
    return (crc32(h + 2, fixed - 2) & 0xffff) == stored;
}

bool rar14SignatureAt(const uint8_t* p, size_t n) {
    // "RE~^", masked like the other signature.
    volatile uint8_t maskSource = 0x5a;
    const uint8_t mask = maskSource;
    static constexpr uint8_t kMasked[4] = {0x52 ^ 0x5a, 0x45 ^ 0x5a, 0x7e ^ 0x5a, 0x5e ^ 0x5a};
    if (n < 7) return false;
    for (size_t k = 0; k < 4; ++k)
        if (p[k] != uint8_t(kMasked[k] ^ mask)) return false;
    return (p[4] | (p[5] << 8)) >= 7; // the size of its main header
}

// Checks the header right after the signature at offset at, by its type, size and checksum. A
// short read means no, not an error, since a chance match may lie near the end of the file.
static bool plausibleHeader(ByteSource& src, uint64_t at, Signature sig) {
    uint8_t h[32] = {};
    if (sig == Signature::Rar4) {
        uint64_t p = at + 7;
        if (src.readAt(p, h, 7) != 7) return false;
        unsigned size = h[5] | (h[6] << 8);
        if (h[2] != 0x73 || size < 7) return false;
        if (size > kMaxFirstHeader) {
            // RAR 1.5-2.0 keep the archive comment (up to 64 KiB) inside the
            // main header; its checksum covers only the 13 bytes before the
            // comment block, and those and the block's own header are all
            // that is read here.
            uint8_t c[13 + 7];
            if (!((h[3] | (h[4] << 8)) & 0x0002) || src.readAt(p, c, sizeof c) != sizeof c) return false;
            if (c[13 + 2] != 0x75 || unsigned(c[13 + 5] | (c[13 + 6] << 8)) != size - 13) return false;
            // The 13 covered bytes less the two that hold the checksum itself.
            return (crc32(c + 2, 11) & 0xffff) == unsigned(c[0] | (c[1] << 8));
        }
        std::vector<uint8_t> buf(size);
        if (src.readAt(p, buf.data(), size) != size) return false;
        return rar4HeaderChecksumOk(buf.data(), size);
    }
    uint64_t p = at + 8;
    size_t got = src.readAt(p, h, sizeof h);
    // Fewer than 32 bytes are acceptable, as a small archive may end sooner; ByteReader is given
    // only what was read.
    if (got < 7) return false;
    try {
        ByteReader r(h + 4, got - 4);
        uint64_t size = r.vint();
        size_t sizeLen = r.pos();
        uint64_t type = r.vint();
        // The size is bounded before the buffer is allocated, as it comes from bytes not yet
        // verified.
        if ((type != 1 && type != 4) || size == 0 || size > kMaxFirstHeader) return false;
        // The size field does not count itself, but the checksum covers it: size 10 stored in one
        // byte means 11 bytes, starting after the four checksum bytes.
        std::vector<uint8_t> buf(size_t(size) + sizeLen);
        if (src.readAt(p + 4, buf.data(), buf.size()) != buf.size()) return false;
        uint32_t stored = uint32_t(h[0]) | (uint32_t(h[1]) << 8) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 24);
        return crc32(buf.data(), buf.size()) == stored;
    } catch (const Error&) {
        // Errors from ByteReader, such as a number running past the bytes read, reject this
        // candidate and let the search go on.
        return false;
    }
}

namespace {

// "Rar!" 1A 07, the start both signatures share, stored inverted. It is
// restored at run time through a mask the compiler cannot see, so no program
// built from the reader holds a signature of its own: tools that look for an
// archive inside a program (a self-extractor) would take one for the archive.
constexpr uint8_t kMarkerInverted[6] = {0xad, 0x9e, 0x8d, 0xde, 0xe5, 0xf8};

} // namespace

// Seven bytes are enough to recognise Rar4, while Rar5 needs an eighth. With only seven available,
// a Rar5 start is reported as None.
Signature signatureAt(const uint8_t* p, size_t n) {
    if (n < 7) return Signature::None;
    volatile uint8_t maskSource = 0xff;
    const uint8_t mask = maskSource;
    for (size_t k = 0; k < sizeof kMarkerInverted; ++k)
        if (p[k] != uint8_t(kMarkerInverted[k] ^ mask)) return Signature::None;
    if (p[6] == 0x00) return Signature::Rar4;
    if (p[6] == 0x01 && n >= 8 && p[7] == 0x00) return Signature::Rar5;
    return Signature::None;
}

// Returns the first signature with a plausible header and puts its position in offset, which is
// left alone when None is returned. startRejected, if given, tells that the file begins with a
// signature whose header failed the check.
Signature findSignature(ByteSource& src, uint64_t maxScan, uint64_t& offset, bool* startRejected) {
    if (startRejected) *startRejected = false;
    const size_t chunk = 1 << 16;
    // Room for a full chunk behind the tail of at most 7 bytes carried over from the previous
    // pass.
    std::vector<uint8_t> buf(chunk + 8);
    uint64_t limit = std::min<uint64_t>(maxScan, src.size());
    uint64_t base = 0; // file offset of buf[0]
    size_t have = 0;
    unsigned rejected = 0;
    for (;;) {
        size_t got = src.readAt(base + have, buf.data() + have, chunk);
        have += got;
        size_t i = 0;
        // While data keeps coming, a start with fewer than 8 bytes behind it is held back, because
        // Rar5 could not be recognised yet. Once a read returns nothing, 7 bytes suffice, so a
        // Rar4 marker in the tail is still considered.
        for (; i + 8 <= have || (got == 0 && i + 7 <= have); ++i) {
            // The limit is inclusive: a signature starting exactly there is still accepted.
            if (base + i > limit) return Signature::None;
            if (buf[i] != 0x52) continue;
            Signature sig = signatureAt(buf.data() + i, have - i);
            if (sig == Signature::None) continue;
            if (plausibleHeader(src, base + i, sig)) {
                offset = base + i;
                return sig;
            }
            if (base + i == 0 && startRejected) *startRejected = true;
            if (++rejected >= kMaxRejectedCandidates) return Signature::None;
        }
        // Tested after the scan, so the carried tail gets its final look before the search ends.
        if (got == 0) return Signature::None;
        // Keep the unscanned tail so a signature across the chunk border is found.
        std::memmove(buf.data(), buf.data() + i, have - i);
        // base + have stays the same, so the next read continues where the last ended. After a
        // first chunk of 65536 bytes, i is 65529 and 7 bytes remain.
        base += i;
        have -= i;
    }
}

// ---------------------------------------------------------------- streams

namespace {

// Presents the pieces of an entry, which may lie in several volumes, as one continuous stream. It
// keeps a reference to the VolumeSet, which must outlive it. A read returns less than asked only
// when the segments are used up; missing data throws instead.
class SegmentStream : public InputStream {
public:
    SegmentStream(VolumeSet& v, std::vector<DataSegment> s) : vols_(v), segs_(std::move(s)) {}
    size_t read(uint8_t* dst, size_t n) override {
        size_t total = 0;
        while (n > 0 && idx_ < segs_.size()) {
            const DataSegment& s = segs_[idx_];
            // Handles finished and empty segments alike. A volume is requested only once a byte of
            // it is needed.
            if (pos_ >= s.size) {
                ++idx_;
                pos_ = 0;
                continue;
            }
            // The minimum is taken in 64 bits before narrowing, so a segment of over 4 GiB is not
            // cut wrongly where size_t has 32 bits.
            size_t want = size_t(std::min<uint64_t>(n, s.size - pos_));
            ByteSource* src = vols_.volume(s.volume);
            if (!src) throw Error(ErrorKind::Truncated, "volume " + std::to_string(s.volume + 1) + " is missing");
            // A short read is no failure: the loop asks again from the new position, and only zero
            // bytes count as the end.
            size_t got = src->readAt(s.offset + pos_, dst, want);
            if (got == 0) throw Error(ErrorKind::Truncated, "archive data ends early");
            pos_ += got;
            dst += got;
            n -= got;
            total += got;
        }
        return total;
    }

private:
    VolumeSet& vols_;
    std::vector<DataSegment> segs_;
    size_t idx_ = 0;
    uint64_t pos_ = 0;
};

// Decrypts its input a buffer at a time and hands it out in pieces of any size. One decryptor
// serves all refills, because in CBC a block depends on the ciphertext block before it.
class AesStream : public InputStream {
public:
    AesStream(std::unique_ptr<InputStream> in, const uint8_t* key, size_t keyLen, const uint8_t iv[16])
        : in_(std::move(in)), aes_(key, keyLen, iv), buf_(1 << 16) {}
    size_t read(uint8_t* dst, size_t n) override {
        size_t total = 0;
        while (n > 0) {
            if (pos_ == end_) {
                if (!refill()) break;
            }
            size_t k = std::min(n, end_ - pos_);
            std::memcpy(dst, buf_.data() + pos_, k);
            pos_ += k;
            dst += k;
            n -= k;
            total += k;
        }
        return total;
    }

private:
    // Called only when the buffer is drained. It keeps reading until the buffer is full or the
    // input ends, since one read may return less than asked and stop in the middle of a block.
    bool refill() {
        size_t have = 0;
        while (have < buf_.size()) {
            size_t got = in_->read(buf_.data() + have, buf_.size() - have);
            if (got == 0) break;
            have += got;
        }
        // Drops an incomplete last block: 37 bytes become 32. The buffer size is a multiple of 16,
        // so this happens only at the end of the input.
        have &= ~size_t(15);
        if (have == 0) return false;
        aes_.decrypt(buf_.data(), buf_.data(), have);
        pos_ = 0;
        end_ = have;
        return true;
    }
    std::unique_ptr<InputStream> in_;
    crypto::AesCbcDecryptor aes_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
};

} // namespace

std::unique_ptr<InputStream> makeSegmentStream(VolumeSet& vols, std::vector<DataSegment> segs) {
    return std::make_unique<SegmentStream>(vols, std::move(segs));
}

std::unique_ptr<InputStream> makeAesCbcStream(std::unique_ptr<InputStream> in, const uint8_t* key,
                                              size_t keyLen, const uint8_t iv[16]) {
    return std::make_unique<AesStream>(std::move(in), key, keyLen, iv);
}

// ---------------------------------------------------------------- RAR 3/4 KDF

void rar3DeriveKey(const std::string& passwordUtf8, const uint8_t salt[8], uint8_t key[16],
                   uint8_t iv[16]) {
    std::u16string pw = utf8ToUtf16(passwordUtf8);
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 127.
    if (pw.size() > 127) pw.resize(127);
    std::vector<uint8_t> raw;
    for (char16_t c : pw) {
        raw.push_back(uint8_t(c & 0xff));
        raw.push_back(uint8_t(c >> 8));
    }
    // The salt is optional; with a null pointer the password alone is hashed.
    if (salt) raw.insert(raw.end(), salt, salt + 8);
    // 262144 rounds, so the counter fits in the three bytes appended below, lowest first.
    const uint32_t rounds = 1u << 18;
    crypto::Sha1 h;
    // Feed password+salt and a 3-byte counter per round; buffer several
    // rounds per update call to keep library call overhead low.
    std::vector<uint8_t> block;
    block.reserve((raw.size() + 3) * 64);
    for (uint32_t i = 0; i < rounds; ++i) {
        block.insert(block.end(), raw.begin(), raw.end());
        block.push_back(uint8_t(i));
        block.push_back(uint8_t(i >> 8));
        block.push_back(uint8_t(i >> 16));
        // True at rounds 0, 16384 and so on up to 245760, sixteen times in all, once per byte of
        // the IV. Each byte is the last of the digest over all input so far, this round included,
        // so the block must be flushed before the peek.
        if (i % (rounds / 16) == 0) {
            h.update(block.data(), block.size());
            block.clear();
            iv[i / (rounds / 16)] = h.peek()[19];
        } else if (block.size() >= 4096) {
            // Where the input is split between updates does not change the digest; 4096 only sets
            // how much is gathered.
            h.update(block.data(), block.size());
            block.clear();
        }
    }
    // Hashes the rounds still waiting in the block; without this the key would miss the last of
    // them.
    h.update(block.data(), block.size());
    auto d = h.finish();
    // The first 16 digest bytes with each group of four reversed: key[0] is d[3], key[3] is d[0]
    // and key[4] is d[7].
    for (int w = 0; w < 4; ++w)
        for (int j = 0; j < 4; ++j) key[w * 4 + j] = d[w * 4 + 3 - j];
}

} // namespace rar

namespace rar {

// Years are counted from March here, so January and February belong to the year before. 1970-01-01
// becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468
// is 0.
static int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468; // days since 1970-01-01
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Makes text from an archive fit to print: the result is valid UTF-8 without control characters,
// except line feeds if asked for. A backslash passes unchanged, so the output cannot be turned
// back into the input with certainty.
static std::string escapeForDisplay(const std::string& s, bool keepLineFeeds) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = uint8_t(s[i]);
        // Length and value of the UTF-8 sequence here, 0 when it is not one.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        if (n == 0 || i + n > s.size()) n = 0;
        for (size_t k = 1; k < n; ++k) {
            const uint8_t d = uint8_t(s[i + k]);
            if ((d & 0xc0) != 0x80) {
                n = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3f);
        }
        // Refuses overlong forms, values above U+10FFFF and surrogates, so their bytes are shown
        // as escapes.
        if (n > 1 && (cp < (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u) || cp > 0x10ffff ||
                      (cp >= 0xd800 && cp <= 0xdfff)))
            n = 0;
        // Only one byte is escaped before decoding starts afresh, so a valid character after a
        // broken lead byte is kept.
        if (n == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        // Control characters could drive the terminal, and the bidirectional marks and overrides
        // could reorder what is shown on the line.
        const bool hidden = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e ||
                            cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
        if (!hidden || (keepLineFeeds && cp == '\n')) {
            out.append(s, i, n);
        } else if (cp < 0x100) {
            // This is the code point, not its bytes: U+0085 is shown as \x85, just like a stray
            // byte 85.
            out += "\\x";
            out += hex[cp >> 4];
            out += hex[cp & 15];
        } else {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
        }
        i += n;
    }
    return out;
}

std::string displayName(const std::string& s) { return escapeForDisplay(s, false); }
std::string displayText(const std::string& s) { return escapeForDisplay(s, true); }

// Derives the name of volume index from that of the first, which is index 0, keeping the
// directory. An empty string means that the naming scheme has no more names.
std::string volumeName(const std::string& first, unsigned index) {
    if (index == 0) return first;
    const size_t sep = first.find_last_of("/\\");
    const size_t dot = first.rfind('.');
    // A dot before the last separator belongs to a directory: "a.b/c" has no extension.
    const bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    const std::string stem = hasExt ? first.substr(0, dot) : first;
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    // Numbered names, "name.partN.rar" or "name.N.rar": the number may start
    // at 0 and keeps its width (it grows when it must).
    size_t d = stem.size();
    while (d > nameStart && stem[d - 1] >= '0' && stem[d - 1] <= '9') --d;
    const bool part = d >= nameStart + 5 && asciiLower(stem.substr(d - 5, 5)) == ".part";
    const bool plain = d > nameStart + 1 && stem[d - 1] == '.';
    if (hasExt && d < stem.size() && (part || plain)) {
        std::string num = stem.substr(d);
        unsigned carry = index;
        // Adds index to the decimal digits in place, from the right: "09" plus 3 gives 2 with a
        // carry of 1, then 1, hence "12".
        for (size_t i = num.size(); i-- > 0 && carry;) {
            const unsigned v = unsigned(num[i] - '0') + carry % 10;
            carry = carry / 10 + v / 10;
            num[i] = char('0' + v % 10);
        }
        // What is left over goes in front, so "9" plus 1 becomes "10".
        if (carry) num.insert(0, std::to_string(carry));
        // The extension is replaced as well: after "x.part1.exe" comes "x.part2.rar".
        return stem.substr(0, d) + num + ".rar";
    }
    // Older naming: .r00 to .r99, then .s00 and on to .z99.
    const unsigned n = index - 1;
    // Nine letters, r to z, with a hundred numbers each. Index 1 gives .r00 and index 101 gives
    // .s00.
    if (n >= 900) return std::string();
    const char name[4] = {char('r' + n / 100), char('0' + n % 100 / 10), char('0' + n % 10), 0};
    return stem + "." + name;
}

std::string sizeText(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    unsigned u = 0;
    // Moves to a larger unit only while the value divides evenly, so the text is exact: 1048576
    // gives "1 MiB" but 1536 stays "1536 bytes". The >= 1024 test keeps zero in bytes.
    while (u < 4 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++u;
    }
    return std::to_string(bytes) + " " + units[u];
}

// 1601-01-01 to 1970-01-01 in seconds.
static constexpr int64_t kEpochDelta = 11644473600LL;

// Ticks are 100 ns steps from 1601, so a finer remainder is dropped: 150 ns adds one tick.
int64_t unixTimeToTicks(int64_t seconds, uint32_t nanoseconds) {
    return (seconds + kEpochDelta) * 10000000LL + nanoseconds / 100;
}

// Unpacks the date and time bit fields as they stand, without a time zone. Seconds are stored
// halved, so they come out even.
int64_t dosTimeToTicks(uint32_t dos) {
    unsigned sec = (dos & 31) * 2, min = (dos >> 5) & 63, hour = (dos >> 11) & 31;
    unsigned day = (dos >> 16) & 31, mon = (dos >> 21) & 15, year = (dos >> 25) + 1980;
    // A zero or too large month, or a zero day, is moved to the nearest valid value, so dos = 0
    // gives 1980-01-01. A day past the end of its month runs on instead: 31 April becomes 1 May.
    if (mon < 1) mon = 1;
    if (mon > 12) mon = 12;
    if (day < 1) day = 1;
    int64_t days = daysFromCivil(year, mon, day);
    return unixTimeToTicks(days * 86400 + hour * 3600 + min * 60 + sec);
}

} // namespace rar
