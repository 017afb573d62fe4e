#include "rar/common/crc32.hpp"

#include <memory>

#include "rar/common/byte_reader.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#define BREVIX_CRC_CLMUL 1
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define BREVIX_CLMUL_TARGET
#else
#include <cpuid.h>
// The carry-less multiply is compiled in for this function only; it runs
// only after the processor said it has the instruction.
#define BREVIX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#endif
#endif

namespace rar {

namespace {

// Words handled side by side by the portable loop: independent chains of
// look-ups keep the processor busy where one chain would wait on each load.
constexpr int kLanes = 5;

// Made at run time on the heap, so that the tables are not stored in every
// program built from the reader (a compiler works a table out at build time
// when it can, and keeps zero-filled statics in .data on some targets). The
// byte table takes microseconds; the lane tables take about 450,000
// instructions, so they are made only when the portable loop first needs
// them (never where the processor multiplies without carries).
const uint32_t* byteTable() {
    static const std::unique_ptr<const uint32_t[]> table = [] {
        auto t = std::make_unique<uint32_t[]>(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return std::unique_ptr<const uint32_t[]>(std::move(t));
    }();
    return table.get();
}
// lane[j][b]: the state that byte b at position j of an 8-byte word leaves
// once carried past the rest of the word and the other lanes' words, that
// is, to the same word of the next row.
struct LaneTables {
    uint32_t lane[8][256];
};
const LaneTables& laneTables() {
    static const std::unique_ptr<const LaneTables> tables = [] {
        const uint32_t* t = byteTable();
        auto m = std::make_unique<LaneTables>();
        for (int j = 0; j < 8; ++j)
            for (uint32_t b = 0; b < 256; ++b) {
                uint32_t c = t[b];
                for (int z = 0; z < 7 - j + 8 * (kLanes - 1); ++z) c = t[c & 0xff] ^ (c >> 8);
                m->lane[j][b] = c;
            }
        return std::unique_ptr<const LaneTables>(std::move(m));
    }();
    return *tables;
}

inline uint32_t crcBytes(const uint32_t* t, uint32_t c, const uint8_t* p, size_t n) {
    while (n--) c = t[(c ^ *p++) & 0xff] ^ (c >> 8);
    return c;
}

// The state c carried over one 8-byte word w (message bytes in little-endian order).
inline uint32_t crcWord(const uint32_t* t, uint32_t c, uint64_t w) {
    w ^= c;
    for (int k = 0; k < 8; ++k) w = t[w & 0xff] ^ (w >> 8);
    return uint32_t(w);
}

// c: the running state (inverted CRC). Rows of kLanes words; each lane's
// state is carried to the same word of the next row and folded into it, the
// last row is run through one chain.
uint32_t crcPortable(const uint8_t* p, size_t n, uint32_t c) {
    const uint32_t* const byte = byteTable();
    constexpr size_t kRow = 8 * kLanes;
    if (n >= 2 * kRow) {
        const LaneTables& T = laneTables();
        const auto carry = [&T](uint64_t w) {
            const uint32_t lo = uint32_t(w), hi = uint32_t(w >> 32);
            return (T.lane[0][lo & 0xff] ^ T.lane[1][(lo >> 8) & 0xff]) ^
                   (T.lane[2][(lo >> 16) & 0xff] ^ T.lane[3][lo >> 24]) ^
                   ((T.lane[4][hi & 0xff] ^ T.lane[5][(hi >> 8) & 0xff]) ^
                    (T.lane[6][(hi >> 16) & 0xff] ^ T.lane[7][hi >> 24]));
        };
        static_assert(kLanes == 5, "the row below is written out for five lanes");
        uint32_t s0 = c, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
        for (; n >= 2 * kRow; p += kRow, n -= kRow) {
            s0 = carry(loadLe64(p) ^ s0);
            s1 = carry(loadLe64(p + 8) ^ s1);
            s2 = carry(loadLe64(p + 16) ^ s2);
            s3 = carry(loadLe64(p + 24) ^ s3);
            s4 = carry(loadLe64(p + 32) ^ s4);
        }
        c = crcWord(byte, 0, loadLe64(p) ^ s0);
        c = crcWord(byte, c, loadLe64(p + 8) ^ s1);
        c = crcWord(byte, c, loadLe64(p + 16) ^ s2);
        c = crcWord(byte, c, loadLe64(p + 24) ^ s3);
        c = crcWord(byte, c, loadLe64(p + 32) ^ s4);
        p += kRow;
        n -= kRow;
    }
    for (; n >= 8; p += 8, n -= 8) c = crcWord(byte, c, loadLe64(p));
    return crcBytes(byte, c, p, n);
}

#ifdef BREVIX_CRC_CLMUL
bool haveClmul() {
    unsigned a = 0, b = 0, c = 0, d = 0;
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuid(r, 1);
    c = unsigned(r[2]);
#else
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
#endif
    return (c & (1u << 1)) && (c & (1u << 19)); // PCLMULQDQ, SSE4.1
}

// Folds 16-byte blocks with carry-less multiplication: a block times x to the
// power of the distance it moves, reduced modulo the polynomial, is added to
// the block that far ahead; the constants are those powers (bit-reflected).
// What is left, one block, has the same CRC as the data it stands for.
BREVIX_CLMUL_TARGET inline __m128i load(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
BREVIX_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}
BREVIX_CLMUL_TARGET uint32_t crcClmul(const uint8_t* p, size_t n, uint32_t c) {
    const __m128i by64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c))), x1 = load(p + 16), x2 = load(p + 32),
            x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, by64, load(p));
        x1 = fold(x1, by64, load(p + 16));
        x2 = fold(x2, by64, load(p + 32));
        x3 = fold(x3, by64, load(p + 48));
    }
    x0 = fold(fold(fold(x0, by16, x1), by16, x2), by16, x3);
    for (; n >= 16; p += 16, n -= 16) x0 = fold(x0, by16, load(p));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x0);
    const uint32_t* t = byteTable();
    c = crcWord(t, crcWord(t, 0, loadLe64(rest)), loadLe64(rest + 8));
    return crcBytes(t, c, p, n);
}
#endif

} // namespace

const uint32_t* crc32Table() {
    return byteTable();
}

uint32_t crc32(const uint8_t* p, size_t n, uint32_t prev) {
#ifdef BREVIX_CRC_CLMUL
    static const bool clmul = haveClmul();
    if (clmul && n >= 64) return ~crcClmul(p, n, ~prev);
#endif
    return ~crcPortable(p, n, ~prev);
}

uint32_t crc32Portable(const uint8_t* p, size_t n, uint32_t prev) {
    return ~crcPortable(p, n, ~prev);
}

uint16_t rar14Checksum(const uint8_t* p, size_t n, uint16_t prev) {
    unsigned sum = prev;
    for (size_t i = 0; i < n; ++i) {
        sum = (sum + p[i]) & 0xffff;
        sum = ((sum << 1) | (sum >> 15)) & 0xffff;
    }
    return uint16_t(sum);
}

} // namespace rar
