// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 of our own, on every platform.
// A RAR 5 password costs 32,768 HMACs or more, two SHA-256 blocks each; a
// library's HMAC context copied and cleansed for every one of them cost more
// than the hashing. Here the keyed inner and outer states are made once, each
// round hashes two fixed-layout blocks of words, and the rounds run on the
// processor's SHA instructions where it has them.
#include <cstring>

#include "rar/common/wipe.hpp"
#include "rar/crypto/crypto.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define BREVIX_SHA_NI 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define BREVIX_SHA_TARGET
#define BREVIX_SHA_INLINE __forceinline
#else
#include <cpuid.h>
// The SHA instructions are compiled in for these functions only; they run
// only after the processor said it has them.
#define BREVIX_SHA_TARGET __attribute__((target("sha,sse4.1")))
// The pieces of a block must be inlined into it: called, the state goes
// through memory between them (always on Windows, whose calling convention
// passes vectors by address). GCC at -O2 called them: 3.5 ms for RAR 5's
// 32,800 iterations against 2.1 ms.
#define BREVIX_SHA_INLINE __attribute__((target("sha,sse4.1"), always_inline)) inline
#endif
#ifdef BREVIX_RAR_SMALL
#undef BREVIX_SHA_INLINE
#define BREVIX_SHA_INLINE BREVIX_SHA_TARGET inline
#endif
#endif

namespace rar::crypto {

namespace {

alignas(16) constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t ror(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
inline uint32_t loadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void storeBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One round in place: the eight words do not move, the callers rotate their
// names instead (d becomes the next e, h the next a).
inline void oneRound(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f, uint32_t g, uint32_t& h,
                     uint32_t kw) {
    const uint32_t t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    d += t1;
    h = t1 + (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) | (c & (a | b)));
}

// One block given as its 16 words. The schedule rolls through w itself, so the
// message leaves no copy on the stack that the caller could not wipe.
void compressWords(uint32_t st[8], uint32_t w[16]) {
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    for (int i = 0; i < 64; i += 8) {
        if (i >= 16) {
            for (int j = i; j < i + 8; ++j) {
                const uint32_t x = w[(j + 1) & 15], y = w[(j + 14) & 15];
                w[j & 15] +=
                    (ror(x, 7) ^ ror(x, 18) ^ (x >> 3)) + w[(j + 9) & 15] + (ror(y, 17) ^ ror(y, 19) ^ (y >> 10));
            }
        }
        const uint32_t *k = kK + i, *m = w + (i & 15);
#ifdef BREVIX_RAR_SMALL
        // Rolled up where the reader is built for size: one round, names moved.
        for (int j = 0; j < 8; ++j) {
            oneRound(a, b, c, d, e, f, g, h, k[j] + m[j]);
            const uint32_t t = h;
            h = g, g = f, f = e, e = d, d = c, c = b, b = a, a = t;
        }
#else
        oneRound(a, b, c, d, e, f, g, h, k[0] + m[0]);
        oneRound(h, a, b, c, d, e, f, g, k[1] + m[1]);
        oneRound(g, h, a, b, c, d, e, f, k[2] + m[2]);
        oneRound(f, g, h, a, b, c, d, e, k[3] + m[3]);
        oneRound(e, f, g, h, a, b, c, d, k[4] + m[4]);
        oneRound(d, e, f, g, h, a, b, c, k[5] + m[5]);
        oneRound(c, d, e, f, g, h, a, b, k[6] + m[6]);
        oneRound(b, c, d, e, f, g, h, a, k[7] + m[7]);
#endif
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

void blocksPortable(uint32_t st[8], const uint8_t* p, size_t blocks) {
    uint32_t w[16];
    for (; blocks > 0; --blocks, p += 64) {
        for (int i = 0; i < 16; ++i) w[i] = loadBe32(p + 4 * i);
        compressWords(st, w);
    }
    wipe(w, sizeof w);
}

// The rounds of PBKDF2 after the first: u = HMAC(password, u), t ^= u. Both
// blocks of an HMAC here are 32 bytes of message and the same padding (the
// length counts the 64-byte keyed block before them).
void roundsPortable(const uint32_t inner[8], const uint32_t outer[8], uint32_t u[8], uint32_t t[8], uint32_t n) {
    uint32_t w[16], st[8];
    for (; n > 0; --n) {
        std::memcpy(w, u, 32);
        w[8] = 0x80000000;
        std::memset(w + 9, 0, 6 * 4);
        w[15] = (64 + 32) * 8;
        std::memcpy(st, inner, 32);
        compressWords(st, w);
        std::memcpy(w, st, 32);
        w[8] = 0x80000000;
        std::memset(w + 9, 0, 6 * 4);
        w[15] = (64 + 32) * 8;
        std::memcpy(u, outer, 32);
        compressWords(u, w);
        for (int k = 0; k < 8; ++k) t[k] ^= u[k];
    }
    wipe(w, sizeof w);
    wipe(st, sizeof st);
}

#ifdef BREVIX_SHA_NI
bool haveShaInstructions() {
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuid(r, 0);
    if (r[0] < 7) return false;
    __cpuid(r, 1);
    const unsigned c = unsigned(r[2]);
    __cpuidex(r, 7, 0);
    const unsigned b = unsigned(r[1]);
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const unsigned c1 = c;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    c = c1;
#endif
    return (b & (1u << 29)) && (c & (1u << 9)) && (c & (1u << 19)); // SHA, SSSE3, SSE4.1
}

// The instructions keep the state as ABEF and CDGH (A in the top lane). Four
// rounds on the words of one group; w then becomes the group four ahead,
// made from the four groups it holds with x, y and z.
BREVIX_SHA_INLINE void quad(__m128i& abef, __m128i& cdgh, __m128i& w, __m128i x, __m128i y, __m128i z, int g) {
    __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
    if (g < 12) w = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w, x), _mm_alignr_epi8(z, y, 4)), z);
}

// 64 rounds over the message words m0..m3 (W0 in the low lane of m0), added
// to the state.
BREVIX_SHA_INLINE void block(__m128i& abef, __m128i& cdgh, __m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const __m128i abef0 = abef, cdgh0 = cdgh;
    for (int g = 0; g < 16; g += 4) {
        quad(abef, cdgh, m0, m1, m2, m3, g);
        quad(abef, cdgh, m1, m2, m3, m0, g + 1);
        quad(abef, cdgh, m2, m3, m0, m1, g + 2);
        quad(abef, cdgh, m3, m0, m1, m2, g + 3);
    }
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
}

// Words A..H in memory order <-> the instructions' ABEF, CDGH.
BREVIX_SHA_INLINE void toLanes(__m128i abcd, __m128i efgh, __m128i& abef, __m128i& cdgh) {
    const __m128i x = _mm_shuffle_epi32(abcd, 0xb1), y = _mm_shuffle_epi32(efgh, 0x1b); // B A D C, H G F E
    abef = _mm_alignr_epi8(x, y, 8);
    cdgh = _mm_blend_epi16(y, x, 0xf0);
}
BREVIX_SHA_INLINE void fromLanes(__m128i abef, __m128i cdgh, __m128i& abcd, __m128i& efgh) {
    const __m128i x = _mm_shuffle_epi32(abef, 0x1b), y = _mm_shuffle_epi32(cdgh, 0xb1); // A B E F, G H C D
    abcd = _mm_blend_epi16(x, y, 0xf0);
    efgh = _mm_alignr_epi8(y, x, 8);
}

BREVIX_SHA_INLINE __m128i loadWords(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
BREVIX_SHA_INLINE void storeWords(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

BREVIX_SHA_TARGET void blocksInstructions(uint32_t st[8], const uint8_t* p, size_t blocks) {
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    __m128i abef, cdgh;
    toLanes(loadWords(st), loadWords(st + 4), abef, cdgh);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        block(abef, cdgh, _mm_shuffle_epi8(_mm_loadu_si128(q), swap), _mm_shuffle_epi8(_mm_loadu_si128(q + 1), swap),
              _mm_shuffle_epi8(_mm_loadu_si128(q + 2), swap), _mm_shuffle_epi8(_mm_loadu_si128(q + 3), swap));
    }
    __m128i abcd, efgh;
    fromLanes(abef, cdgh, abcd, efgh);
    storeWords(st, abcd);
    storeWords(st + 4, efgh);
}

BREVIX_SHA_TARGET void roundsInstructions(const uint32_t inner[8], const uint32_t outer[8], uint32_t u[8],
                                          uint32_t t[8], uint32_t n) {
    __m128i innerAbef, innerCdgh, outerAbef, outerCdgh;
    toLanes(loadWords(inner), loadWords(inner + 4), innerAbef, innerCdgh);
    toLanes(loadWords(outer), loadWords(outer + 4), outerAbef, outerCdgh);
    const __m128i pad = _mm_set_epi32(0, 0, 0, int(0x80000000u)), length = _mm_set_epi32((64 + 32) * 8, 0, 0, 0);
    __m128i u0 = loadWords(u), u1 = loadWords(u + 4), t0 = loadWords(t), t1 = loadWords(t + 4);
    for (; n > 0; --n) {
        __m128i abef = innerAbef, cdgh = innerCdgh;
        block(abef, cdgh, u0, u1, pad, length);
        __m128i h0, h1;
        fromLanes(abef, cdgh, h0, h1);
        abef = outerAbef;
        cdgh = outerCdgh;
        block(abef, cdgh, h0, h1, pad, length);
        fromLanes(abef, cdgh, u0, u1);
        t0 = _mm_xor_si128(t0, u0);
        t1 = _mm_xor_si128(t1, u1);
    }
    storeWords(u, u0);
    storeWords(u + 4, u1);
    storeWords(t, t0);
    storeWords(t + 4, t1);
}

bool useInstructions(Sha256Code code) {
    static const bool have = haveShaInstructions();
    return have && code == Sha256Code::Best;
}
#else
bool useInstructions(Sha256Code) {
    return false;
}
#endif

void blocks(Sha256Code code, uint32_t st[8], const uint8_t* p, size_t n) {
#ifdef BREVIX_SHA_NI
    if (useInstructions(code)) return blocksInstructions(st, p, n);
#endif
    blocksPortable(st, p, n);
}

// The hash states after the key's inner and outer blocks; the key is hashed
// first when longer than a block.
struct HmacKey {
    uint32_t inner[8], outer[8];
    HmacKey(Sha256Code code, const uint8_t* key, size_t keyLen) {
        uint8_t pad[64] = {};
        if (keyLen > 64) {
            Sha256 h(code);
            h.update(key, keyLen);
            std::array<uint8_t, 32> d = h.finish();
            std::memcpy(pad, d.data(), 32);
            wipe(d.data(), d.size());
        } else if (keyLen > 0) {
            std::memcpy(pad, key, keyLen);
        }
        for (uint8_t& b : pad) b ^= 0x36;
        std::memcpy(inner, kInit, 32);
        blocks(code, inner, pad, 1);
        for (uint8_t& b : pad) b ^= 0x36 ^ 0x5c;
        std::memcpy(outer, kInit, 32);
        blocks(code, outer, pad, 1);
        wipe(pad, sizeof pad);
    }
    ~HmacKey() {
        wipe(inner, sizeof inner);
        wipe(outer, sizeof outer);
    }
    HmacKey(const HmacKey&) = delete;
    HmacKey& operator=(const HmacKey&) = delete;

    std::array<uint8_t, 32> mac(Sha256Code code, const uint8_t* data, size_t n) const {
        Sha256 in(code, inner, 64);
        in.update(data, n);
        std::array<uint8_t, 32> d = in.finish();
        Sha256 out(code, outer, 64);
        out.update(d.data(), d.size());
        wipe(d.data(), d.size());
        return out.finish();
    }
};

} // namespace

bool sha256HasInstructions() {
    return useInstructions(Sha256Code::Best);
}

Sha256::Sha256(Sha256Code code) : code_(code) {
    std::memcpy(state_, kInit, sizeof state_);
}

Sha256::Sha256(Sha256Code code, const uint32_t state[8], uint64_t bytesDone) : total_(bytesDone), code_(code) {
    std::memcpy(state_, state, sizeof state_);
}

Sha256::~Sha256() {
    wipe(state_, sizeof state_);
    wipe(block_, sizeof block_);
}

void Sha256::update(const uint8_t* data, size_t n) {
    if (n == 0) return; // data may be null then
    size_t used = size_t(total_ % 64);
    total_ += n;
    if (used > 0) {
        const size_t k = n < 64 - used ? n : 64 - used;
        std::memcpy(block_ + used, data, k);
        data += k;
        n -= k;
        used += k;
        if (used < 64) return;
        blocks(code_, state_, block_, 1);
    }
    if (n >= 64) {
        blocks(code_, state_, data, n / 64);
        data += n & ~size_t(63);
        n &= 63;
    }
    if (n > 0) std::memcpy(block_, data, n);
}

std::array<uint8_t, 32> Sha256::finish() {
    const uint64_t bits = total_ * 8;
    size_t used = size_t(total_ % 64);
    block_[used++] = 0x80;
    if (used > 56) {
        std::memset(block_ + used, 0, 64 - used);
        blocks(code_, state_, block_, 1);
        used = 0;
    }
    std::memset(block_ + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) block_[56 + i] = uint8_t(bits >> (56 - 8 * i));
    blocks(code_, state_, block_, 1);
    std::array<uint8_t, 32> d;
    for (int i = 0; i < 8; ++i) storeBe32(d.data() + 4 * i, state_[i]);
    return d;
}

std::array<uint8_t, 32> sha256(const uint8_t* data, size_t n) {
    Sha256 h;
    h.update(data, n);
    return h.finish();
}

std::array<uint8_t, 32> hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n) {
    return HmacKey(Sha256Code::Best, key, keyLen).mac(Sha256Code::Best, data, n);
}

std::vector<std::array<uint8_t, 32>> pbkdf2HmacSha256(const uint8_t* password, size_t passwordLen, const uint8_t* salt,
                                                      size_t saltLen, const std::vector<uint32_t>& counts,
                                                      Sha256Code code) {
    std::vector<std::array<uint8_t, 32>> out;
    if (counts.empty()) return out;
    out.reserve(counts.size()); // no copies left behind by growing
    const HmacKey key(code, password, passwordLen);
    // U1 = HMAC(P, S || INT(1)); Ui = HMAC(P, Ui-1); T = U1 ^ ... ^ Un.
    Sha256 in(code, key.inner, 64);
    in.update(salt, saltLen);
    static const uint8_t one[4] = {0, 0, 0, 1};
    in.update(one, 4);
    std::array<uint8_t, 32> d = in.finish();
    Sha256 outer(code, key.outer, 64);
    outer.update(d.data(), d.size());
    d = outer.finish();
    // The blocks are keys in the making: wiped whichever way this ends.
    uint32_t u[8], t[8];
    WipeBytesOnExit wipeD(d.data(), d.size()), wipeU(u, sizeof u), wipeT(t, sizeof t);
    for (int i = 0; i < 8; ++i) u[i] = t[i] = loadBe32(d.data() + 4 * i);
    uint32_t done = 1;
    for (uint32_t target : counts) {
        if (target > done) {
#ifdef BREVIX_SHA_NI
            if (useInstructions(code))
                roundsInstructions(key.inner, key.outer, u, t, target - done);
            else
#endif
                roundsPortable(key.inner, key.outer, u, t, target - done);
            done = target;
        }
        out.emplace_back();
        for (int i = 0; i < 8; ++i) storeBe32(out.back().data() + 4 * i, t[i]);
    }
    return out;
}

} // namespace rar::crypto
