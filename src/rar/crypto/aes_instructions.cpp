#include "rar/crypto/aes_instructions.hpp"

#include <cstring>

#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#define BREVIX_AES_NI 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define BREVIX_AES_TARGET
#define BREVIX_AES_INLINE __forceinline
#else
#include <cpuid.h>
// The AES instructions are compiled in for these functions only; they run
// only after the processor said it has them.
#define BREVIX_AES_TARGET __attribute__((target("aes,sse4.1")))
// Inlined, so that blocks stay in registers whatever the optimisation level.
#define BREVIX_AES_INLINE __attribute__((target("aes,sse4.1"), always_inline)) inline
#endif
#endif

namespace rar::crypto {

#ifdef BREVIX_AES_NI
namespace {

bool haveAes() {
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuid(r, 1);
    const unsigned c = unsigned(r[2]);
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
#endif
    return (c & (1u << 25)) && (c & (1u << 19)); // AES, SSE4.1
}

BREVIX_AES_INLINE __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
BREVIX_AES_INLINE void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// k with each of its words xored with all the words below it, then with the
// word the key-generation assist picked from t.
BREVIX_AES_INLINE __m128i spread(__m128i k, __m128i t) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, t);
}

// The round constant must be an immediate.
template <int R> BREVIX_AES_INLINE __m128i next128(__m128i k) {
    return spread(k, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, R), 0xff));
}
template <int R> BREVIX_AES_INLINE void next256(__m128i& a, __m128i& b, __m128i* out, bool last) {
    a = spread(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, R), 0xff));
    out[0] = a;
    if (last) return;
    b = spread(b, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
    out[1] = b;
}

// The encryption schedule: 11 or 15 round keys.
BREVIX_AES_TARGET int expand(const uint8_t* key, size_t keyLen, __m128i* rk) {
    if (keyLen == 16) {
        rk[0] = load(key);
        rk[1] = next128<0x01>(rk[0]);
        rk[2] = next128<0x02>(rk[1]);
        rk[3] = next128<0x04>(rk[2]);
        rk[4] = next128<0x08>(rk[3]);
        rk[5] = next128<0x10>(rk[4]);
        rk[6] = next128<0x20>(rk[5]);
        rk[7] = next128<0x40>(rk[6]);
        rk[8] = next128<0x80>(rk[7]);
        rk[9] = next128<0x1b>(rk[8]);
        rk[10] = next128<0x36>(rk[9]);
        return 10;
    }
    __m128i a = load(key), b = load(key + 16);
    rk[0] = a;
    rk[1] = b;
    next256<0x01>(a, b, rk + 2, false);
    next256<0x02>(a, b, rk + 4, false);
    next256<0x04>(a, b, rk + 6, false);
    next256<0x08>(a, b, rk + 8, false);
    next256<0x10>(a, b, rk + 10, false);
    next256<0x20>(a, b, rk + 12, false);
    next256<0x40>(a, b, rk + 14, true);
    return 14;
}

BREVIX_AES_TARGET void makeSchedule(const uint8_t* key, size_t keyLen, uint8_t* out, int& rounds) {
    __m128i rk[15];
    rounds = expand(key, keyLen, rk);
    // The equivalent inverse cipher: keys in reverse, the middle ones through InvMixColumns.
    store(out, rk[rounds]);
    for (int i = 1; i < rounds; ++i) store(out + 16 * i, _mm_aesimc_si128(rk[rounds - i]));
    store(out + 16 * rounds, rk[0]);
    wipe(rk, sizeof rk);
}

BREVIX_AES_INLINE __m128i decryptBlock(__m128i x, const __m128i* k, int rounds) {
    x = _mm_xor_si128(x, k[0]);
    for (int i = 1; i < rounds; ++i) x = _mm_aesdec_si128(x, k[i]);
    return _mm_aesdeclast_si128(x, k[rounds]);
}

BREVIX_AES_TARGET void decryptCbc(const uint8_t* keys, int rounds, uint8_t* ivBytes, const uint8_t* in, uint8_t* out,
                                  size_t n) {
    __m128i k[15];
    for (int i = 0; i <= rounds; ++i) k[i] = load(keys + 16 * i);
    __m128i iv = load(ivBytes);
    // CBC decryption has no chain between blocks: four at once keep the unit busy.
    for (; n >= 64; n -= 64, in += 64, out += 64) {
        const __m128i c0 = load(in), c1 = load(in + 16), c2 = load(in + 32), c3 = load(in + 48);
        __m128i x0 = _mm_xor_si128(c0, k[0]), x1 = _mm_xor_si128(c1, k[0]), x2 = _mm_xor_si128(c2, k[0]),
                x3 = _mm_xor_si128(c3, k[0]);
        for (int i = 1; i < rounds; ++i) {
            x0 = _mm_aesdec_si128(x0, k[i]);
            x1 = _mm_aesdec_si128(x1, k[i]);
            x2 = _mm_aesdec_si128(x2, k[i]);
            x3 = _mm_aesdec_si128(x3, k[i]);
        }
        store(out, _mm_xor_si128(_mm_aesdeclast_si128(x0, k[rounds]), iv));
        store(out + 16, _mm_xor_si128(_mm_aesdeclast_si128(x1, k[rounds]), c0));
        store(out + 32, _mm_xor_si128(_mm_aesdeclast_si128(x2, k[rounds]), c1));
        store(out + 48, _mm_xor_si128(_mm_aesdeclast_si128(x3, k[rounds]), c2));
        iv = c3;
    }
    for (; n >= 16; n -= 16, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decryptBlock(c, k, rounds), iv));
        iv = c;
    }
    store(ivBytes, iv);
    wipe(k, sizeof k);
}

} // namespace

bool aesHasInstructions() {
    static const bool have = haveAes();
    return have;
}

AesInstructionsCbc::AesInstructionsCbc(const uint8_t* key, size_t keyLen, const uint8_t iv[16]) {
    if (keyLen != 16 && keyLen != 32) throwError(ErrorKind::Io, "crypto: unsupported AES key length");
    makeSchedule(key, keyLen, keys_, rounds_);
    std::memcpy(iv_, iv, 16);
}

void AesInstructionsCbc::decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (n % 16) throwError(ErrorKind::Io, "crypto: AES input is not a whole number of blocks");
    decryptCbc(keys_, rounds_, iv_, in, out, n);
}

#else

bool aesHasInstructions() {
    return false;
}

AesInstructionsCbc::AesInstructionsCbc(const uint8_t*, size_t, const uint8_t*) {
    throwError(ErrorKind::Io, "crypto: no AES instructions in this build");
}

void AesInstructionsCbc::decrypt(const uint8_t*, uint8_t*, size_t) {}

#endif

AesInstructionsCbc::~AesInstructionsCbc() {
    wipe(keys_, sizeof keys_);
    wipe(iv_, sizeof iv_);
}

} // namespace rar::crypto
