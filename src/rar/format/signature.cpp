// Finding an archive's signature, also behind a self-extractor's program.
#include "rar/format/signature.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "rar/common/byte_reader.hpp"
#include "rar/common/crc32.hpp"
#include "rar/common/error.hpp"

namespace rar {

// A signature counts only when a well-formed first header follows it, so
// that an SFX image that happens to contain the marker bytes is skipped.
// The first header of a real archive (main or encryption header) holds a few
// small fields; a candidate claiming more is not one, and checking it would
// cost a read and a checksum of what it claims.
constexpr uint64_t kMaxFirstHeader = 4096;
// Candidates whose header does not check out before the search gives up, so
// that a file made of signatures costs time linear in its size.
constexpr unsigned kMaxRejectedCandidates = 1024;

bool rar4HeaderChecksumOk(const uint8_t* h, size_t n) {
    if (n < 7) return false;
    const unsigned stored = h[0] | (h[1] << 8);
    if ((crc32(h + 2, n - 2) & 0xffff) == stored) return true;
    const unsigned flags = h[3] | (h[4] << 8);
    size_t fixed = 0;
    if (h[2] == 0x73 && (flags & 0x0002)) {
        fixed = 13;
    } else if (h[2] == 0x74 && (flags & 0x0008) && n >= 32) {
        fixed = 32 + (h[26] | (h[27] << 8)) + ((flags & 0x0100) ? 8 : 0);
    }
    if (fixed == 0 || fixed + 13 > n) return false;
    const uint8_t* c = h + fixed;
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

static bool plausibleHeader(ByteSource& src, uint64_t at, Signature sig) {
    uint8_t h[32] = {};
    if (sig == Signature::Rar14) {
        // RAR 1.4 headers carry no checksum: a main header of 7 bytes (more
        // only with its comment flag), then nothing or a file header whose
        // size holds its fixed part and a name, and a method of 0 to 5.
        if (src.readAt(at, h, 7) != 7) return false;
        const unsigned mainSize = h[4] | (h[5] << 8);
        if (mainSize < 7 || (mainSize != 7 && !(h[6] & 0x02))) return false;
        const size_t got = src.readAt(at + mainSize, h, 21);
        if (got == 0) return at + mainSize == src.size();
        return got == 21 && h[19] != 0 && unsigned(h[10] | (h[11] << 8)) >= 21u + h[19] && h[20] <= 5;
    }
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
            return (crc32(c + 2, 11) & 0xffff) == unsigned(c[0] | (c[1] << 8));
        }
        std::vector<uint8_t> buf(size);
        if (src.readAt(p, buf.data(), size) != size) return false;
        return rar4HeaderChecksumOk(buf.data(), size);
    }
    uint64_t p = at + 8;
    size_t got = src.readAt(p, h, sizeof h);
    if (got < 7) return false;
    try {
        ByteReader r(h + 4, got - 4);
        uint64_t size = r.vint();
        size_t sizeLen = r.pos();
        uint64_t type = r.vint();
        if ((type != 1 && type != 4) || size == 0 || size > kMaxFirstHeader) return false;
        std::vector<uint8_t> buf(size_t(size) + sizeLen);
        if (src.readAt(p + 4, buf.data(), buf.size()) != buf.size()) return false;
        uint32_t stored = uint32_t(h[0]) | (uint32_t(h[1]) << 8) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 24);
        return crc32(buf.data(), buf.size()) == stored;
    } catch (const Error&) {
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

Signature findSignature(ByteSource& src, uint64_t maxScan, uint64_t& offset, bool* startRejected) {
    if (startRejected) *startRejected = false;
    const size_t chunk = 1 << 16;
    // Not cleared: only the bytes read are looked at.
    const auto buf = std::make_unique_for_overwrite<uint8_t[]>(chunk + 8);
    uint64_t limit = std::min<uint64_t>(maxScan, src.size());
    uint64_t base = 0; // file offset of buf[0]
    size_t have = 0;
    unsigned rejected = 0;
    for (;;) {
        size_t got = src.readAt(base + have, buf.get() + have, chunk);
        have += got;
        size_t i = 0;
        for (; i + 8 <= have || (got == 0 && i + 7 <= have); ++i) {
            if (base + i > limit) return Signature::None;
            if (buf[i] != 0x52) continue;
            Signature sig = signatureAt(buf.get() + i, have - i);
            if (sig == Signature::None && rar14SignatureAt(buf.get() + i, have - i)) sig = Signature::Rar14;
            if (sig == Signature::None) continue;
            if (plausibleHeader(src, base + i, sig)) {
                offset = base + i;
                return sig;
            }
            if (base + i == 0 && startRejected) *startRejected = true;
            if (++rejected >= kMaxRejectedCandidates) return Signature::None;
        }
        if (got == 0) return Signature::None;
        // Keep the unscanned tail so a signature across the chunk border is found.
        std::memmove(buf.get(), buf.get() + i, have - i);
        base += i;
        have -= i;
    }
}

} // namespace rar
