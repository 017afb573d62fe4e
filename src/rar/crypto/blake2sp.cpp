/*
 * Computes BLAKE2s and its eight-way tree form, and wraps the tree hash as a Hasher. Input is
 * dealt to the eight leaves in 64-byte blocks by the running byte count, so the pieces a caller
 * cuts the data into do not change the digest. Full stripes of 512 bytes bypass the leaves' own
 * update and go through compressStripe, which with SSE2 works on four leaves at once. Both routes
 * leave the same state behind: a leaf's newest full block stays in its buffer until more data
 * arrives, because the last block must be compressed with the final flag. finish closes the leaves
 * in order and hashes their digests in a root node.
 */
#include "rar/crypto/blake2sp.hpp"

#include "rar/common/byte_reader.hpp"

#include <algorithm>
#include <cstring>

// x86-64 always has SSE2; other targets use the scalar code.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define BREVIX_BLAKE2SP_SSE2 1
#endif

namespace rar::rar5 {
namespace {

// Used twice: mixed with the parameter block to start a hash, and as the lower half of the working
// state in each compression.
constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Row r is the order in which round r takes the sixteen message words. Each row is a permutation
// of 0 to 15, so a round uses every word once.
constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotr(uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

} // namespace

// Word 0 comes to 0x02080020 for every node. Word 3 is 0x20000000 for a leaf (depth 0) and
// 0x20010000 for the root (depth 1). buf_ stays uninitialized, as bufLen_ tells how much of it is
// valid.
Blake2s::Blake2s(uint32_t nodeOffset, uint32_t nodeDepth, bool lastNode) : lastNode_(lastNode) {
    // Parameter block: digest length 32, key length 0, fanout 8, depth 2,
    // leaf length 0, node offset, node depth, inner length 32.
    const uint32_t params[8] = {
        32u | (8u << 16) | (2u << 24), 0, nodeOffset, (nodeDepth << 16) | (32u << 24), 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) h_[i] = kIv[i] ^ params[i];
}

// The state in locals, so that the compiler can keep it in registers: about
// twice as fast as indexing a state array. The ten rounds are unrolled, except
// where size counts more (the SFX modules: 14 KB less, see src/sfx/README.md).
#ifdef BREVIX_RAR_SMALL
#define BLAKE2S_ROUNDS(round)                                                                                          \
    for (int r = 0; r < 10; ++r) {                                                                                     \
        round(r);                                                                                                      \
    }
#else
// Shared by the scalar and the SSE2 code, so it is undefined only after both. The caller supplies
// the last semicolon.
#define BLAKE2S_ROUNDS(round)                                                                                          \
    round(0);                                                                                                          \
    round(1);                                                                                                          \
    round(2);                                                                                                          \
    round(3);                                                                                                          \
    round(4);                                                                                                          \
    round(5);                                                                                                          \
    round(6);                                                                                                          \
    round(7);                                                                                                          \
    round(8);                                                                                                          \
    round(9)
#endif

// The arguments a to d are variables changed in place, and each line depends on the one before. It
// expands to several statements, so it cannot be the unbraced body of an if or a loop.
#define BLAKE2S_G(a, b, c, d, x, y)                                                                                    \
    a = a + b + (x);                                                                                                   \
    d = rotr(d ^ a, 16);                                                                                               \
    c = c + d;                                                                                                         \
    b = rotr(b ^ c, 12);                                                                                               \
    a = a + b + (y);                                                                                                   \
    d = rotr(d ^ a, 8);                                                                                                \
    c = c + d;                                                                                                         \
    b = rotr(b ^ c, 7)

// The first four steps mix the columns of the 4x4 state, the last four its diagonals. The macro
// expects locals named v0 to v15 and m where it is used.
#define BLAKE2S_ROUND(r)                                                                                               \
    BLAKE2S_G(v0, v4, v8, v12, m[kSigma[r][0]], m[kSigma[r][1]]);                                                      \
    BLAKE2S_G(v1, v5, v9, v13, m[kSigma[r][2]], m[kSigma[r][3]]);                                                      \
    BLAKE2S_G(v2, v6, v10, v14, m[kSigma[r][4]], m[kSigma[r][5]]);                                                     \
    BLAKE2S_G(v3, v7, v11, v15, m[kSigma[r][6]], m[kSigma[r][7]]);                                                     \
    BLAKE2S_G(v0, v5, v10, v15, m[kSigma[r][8]], m[kSigma[r][9]]);                                                     \
    BLAKE2S_G(v1, v6, v11, v12, m[kSigma[r][10]], m[kSigma[r][11]]);                                                   \
    BLAKE2S_G(v2, v7, v8, v13, m[kSigma[r][12]], m[kSigma[r][13]]);                                                    \
    BLAKE2S_G(v3, v4, v9, v14, m[kSigma[r][14]], m[kSigma[r][15]])

// Mixes one 64-byte block into h_. The caller must have added the block's bytes to counter_
// beforehand, since the count including this block goes into the mix.
void Blake2s::compress(const uint8_t* block, bool final) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = loadLe32(block + 4 * i);
    uint32_t v0 = h_[0], v1 = h_[1], v2 = h_[2], v3 = h_[3], v4 = h_[4], v5 = h_[5], v6 = h_[6], v7 = h_[7];
    uint32_t v8 = kIv[0], v9 = kIv[1], v10 = kIv[2], v11 = kIv[3];
    // The 64-bit byte count is split over two words, the low half here and the high half in v13.
    uint32_t v12 = kIv[4] ^ uint32_t(counter_);
    uint32_t v13 = kIv[5] ^ uint32_t(counter_ >> 32);
    uint32_t v14 = final ? ~kIv[6] : kIv[6];
    // The last-node mark counts only together with the final flag, so the blocks before a node's
    // last are treated alike in every node. Here it concerns leaf 7 and the root.
    uint32_t v15 = final && lastNode_ ? ~kIv[7] : kIv[7];
    BLAKE2S_ROUNDS(BLAKE2S_ROUND);
    // The old chaining value is folded in again, along with both halves of the working state.
    h_[0] ^= v0 ^ v8;
    h_[1] ^= v1 ^ v9;
    h_[2] ^= v2 ^ v10;
    h_[3] ^= v3 ^ v11;
    h_[4] ^= v4 ^ v12;
    h_[5] ^= v5 ^ v13;
    h_[6] ^= v6 ^ v14;
    h_[7] ^= v7 ^ v15;
}

#undef BLAKE2S_ROUND
#undef BLAKE2S_G

// The final block is compressed with the final flag, so a full buffer is only
// compressed once more data shows it was not the last.
void Blake2s::update(const uint8_t* data, size_t n) {
    while (n > 0) {
        if (bufLen_ == 64) {
            // Data is left over (n > 0), so the buffered block is not the last one.
            counter_ += 64;
            compress(buf_, false);
            bufLen_ = 0;
        }
        if (bufLen_ == 0) {
            // Strictly more than 64, so that the last full block is held back. With n = 128 and an
            // empty buffer, one block is compressed straight from data and the other 64 bytes end
            // in buf_.
            while (n > 64) {
                counter_ += 64;
                compress(data, false);
                data += 64;
                n -= 64;
            }
        }
        // At least one byte is copied on each pass, because a full buffer was emptied above.
        size_t k = std::min(n, 64 - bufLen_);
        std::memcpy(buf_ + bufLen_, data, k);
        bufLen_ += k;
        data += k;
        n -= k;
    }
}

// Changes the state, so it ends the computation: nothing can be added afterwards, and a second
// call would give another value.
std::array<uint8_t, 32> Blake2s::finish() {
    // Only real bytes are counted, not the zero padding. After 70 bytes the counter stands at 64
    // and becomes 70. With no input at all, one zero block is compressed with a count of 0.
    counter_ += bufLen_;
    std::memset(buf_ + bufLen_, 0, 64 - bufLen_);
    compress(buf_, true);
    std::array<uint8_t, 32> out;
    // The digest is the state words in little-endian order, written by shifts so that the host's
    // byte order does not matter.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(h_[i] >> (8 * k));
    return out;
}

// The leaves differ in their node offset, and only the eighth is marked as the last node of its
// level.
Blake2sp::Blake2sp()
    : leaves_{{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 0, false},
              {4, 0, false}, {5, 0, false}, {6, 0, false}, {7, 0, true}} {}

#ifdef BREVIX_BLAKE2SP_SSE2
namespace {

// Rotates each of the four 32-bit lanes on its own; n must be 1 to 31 here too.
inline __m128i rotr128(__m128i x, int n) {
    return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}
// Rotating a 32-bit word by 16 is swapping its halves. 0xB1 picks the 16-bit units in the order 1,
// 0, 3, 2, so two shuffles replace two shifts and an or.
inline __m128i rotr16(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

// The same steps as BLAKE2S_G, applied to four leaves at a time. The two must stay in step, or the
// digest would depend on the build target.
#define BLAKE2S_G4(a, b, c, d, x, y)                                                                                   \
    a = _mm_add_epi32(_mm_add_epi32(a, b), x);                                                                         \
    d = rotr16(_mm_xor_si128(d, a));                                                                                   \
    c = _mm_add_epi32(c, d);                                                                                           \
    b = rotr128(_mm_xor_si128(b, c), 12);                                                                              \
    a = _mm_add_epi32(_mm_add_epi32(a, b), y);                                                                         \
    d = rotr128(_mm_xor_si128(d, a), 8);                                                                               \
    c = _mm_add_epi32(c, d);                                                                                           \
    b = rotr128(_mm_xor_si128(b, c), 7)

#define BLAKE2S_ROUND4(r)                                                                                              \
    BLAKE2S_G4(v0, v4, v8, v12, m[kSigma[r][0]], m[kSigma[r][1]]);                                                     \
    BLAKE2S_G4(v1, v5, v9, v13, m[kSigma[r][2]], m[kSigma[r][3]]);                                                     \
    BLAKE2S_G4(v2, v6, v10, v14, m[kSigma[r][4]], m[kSigma[r][5]]);                                                    \
    BLAKE2S_G4(v3, v7, v11, v15, m[kSigma[r][6]], m[kSigma[r][7]]);                                                    \
    BLAKE2S_G4(v0, v5, v10, v15, m[kSigma[r][8]], m[kSigma[r][9]]);                                                    \
    BLAKE2S_G4(v1, v6, v11, v12, m[kSigma[r][10]], m[kSigma[r][11]]);                                                  \
    BLAKE2S_G4(v2, v7, v8, v13, m[kSigma[r][12]], m[kSigma[r][13]]);                                                   \
    BLAKE2S_G4(v3, v4, v9, v14, m[kSigma[r][14]], m[kSigma[r][15]])

// Rows a..d become columns: lane j of the result k holds word k of row j.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    // All four rows are read into temporaries before any is overwritten. t0 becomes a0 b0 a1 b1
    // and t2 becomes c0 d0 c1 d1; their low halves joined give a0 b0 c0 d0, the new first row.
    __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

// Four leaves side by side, one per 32-bit lane. All four have hashed the
// same number of bytes, so they share the counter. Words are little-endian,
// as x86 loads them.
void compress4(uint32_t h[4][8], uint64_t counter, const uint8_t* const blocks[4]) {
    __m128i m[16];
    // Each pass loads words k to k+3 of the four blocks. After the transpose, m[k] holds word k of
    // every block, leaf j in lane j. The loads are unaligned because the blocks may lie anywhere
    // in the caller's data.
    for (int k = 0; k < 16; k += 4) {
        __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[0] + 4 * k));
        __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[1] + 4 * k));
        __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2] + 4 * k));
        __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[3] + 4 * k));
        transpose4(r0, r1, r2, r3);
        m[k] = r0;
        m[k + 1] = r1;
        m[k + 2] = r2;
        m[k + 3] = r3;
    }
    __m128i s[8];
    // The chaining values are turned the same way, so that s[k] holds h[0][k] to h[3][k].
    for (int k = 0; k < 8; k += 4) {
        __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[0] + k));
        __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[1] + k));
        __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[2] + k));
        __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[3] + k));
        transpose4(r0, r1, r2, r3);
        s[k] = r0;
        s[k + 1] = r1;
        s[k + 2] = r2;
        s[k + 3] = r3;
    }
    __m128i v0 = s[0], v1 = s[1], v2 = s[2], v3 = s[3], v4 = s[4], v5 = s[5], v6 = s[6], v7 = s[7];
    __m128i v8 = _mm_set1_epi32(int(kIv[0])), v9 = _mm_set1_epi32(int(kIv[1]));
    __m128i v10 = _mm_set1_epi32(int(kIv[2])), v11 = _mm_set1_epi32(int(kIv[3]));
    __m128i v12 = _mm_set1_epi32(int(kIv[4] ^ uint32_t(counter)));
    __m128i v13 = _mm_set1_epi32(int(kIv[5] ^ uint32_t(counter >> 32)));
    // Neither word is inverted: this path handles non-final blocks only, and final ones go through
    // Blake2s::compress.
    __m128i v14 = _mm_set1_epi32(int(kIv[6])), v15 = _mm_set1_epi32(int(kIv[7]));
    BLAKE2S_ROUNDS(BLAKE2S_ROUND4);
    __m128i out[8] = {
        _mm_xor_si128(s[0], _mm_xor_si128(v0, v8)),  _mm_xor_si128(s[1], _mm_xor_si128(v1, v9)),
        _mm_xor_si128(s[2], _mm_xor_si128(v2, v10)), _mm_xor_si128(s[3], _mm_xor_si128(v3, v11)),
        _mm_xor_si128(s[4], _mm_xor_si128(v4, v12)), _mm_xor_si128(s[5], _mm_xor_si128(v5, v13)),
        _mm_xor_si128(s[6], _mm_xor_si128(v6, v14)), _mm_xor_si128(s[7], _mm_xor_si128(v7, v15)),
    };
    // Transposing is its own inverse. Afterwards out[k + j] holds words k to k+3 of leaf j again,
    // ready to be stored in its row.
    for (int k = 0; k < 8; k += 4) {
        transpose4(out[k], out[k + 1], out[k + 2], out[k + 3]);
        for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(h[j] + k), out[k + j]);
    }
}

#undef BLAKE2S_ROUND4
#undef BLAKE2S_G4

} // namespace
#endif
#undef BLAKE2S_ROUNDS

// Bypasses the leaves' buffers, so the caller must make sure that the blocks are next in line for
// their leaves and that none is a leaf's last.
void Blake2sp::compressStripe(const uint8_t* const blocks[8]) {
#ifdef BREVIX_BLAKE2SP_SSE2
    for (int group = 0; group < 8; group += 4) {
        Blake2s* leaves[4];
        // The four chaining values are copied side by side for compress4 and copied back after it.
        // Counters are raised first, as in the scalar path.
        alignas(16) uint32_t h[4][8];
        for (int j = 0; j < 4; ++j) {
            leaves[j] = &leaves_[group + j];
            leaves[j]->counter_ += 64;
            std::memcpy(h[j], leaves[j]->h_, sizeof h[j]);
        }
        // Any of the four counters would do, since the leaves are level at a stripe boundary.
        compress4(h, leaves[0]->counter_, blocks + group);
        for (int j = 0; j < 4; ++j) std::memcpy(leaves[j]->h_, h[j], sizeof h[j]);
    }
#else
    for (int j = 0; j < 8; ++j) {
        leaves_[j].counter_ += 64;
        leaves_[j].compress(blocks[j], false);
    }
#endif
}

void Blake2sp::update(const uint8_t* data, size_t n) {
    // Whole stripes go eight blocks at a time. At a stripe boundary either no
    // leaf holds data or every leaf holds one full block, kept back in case
    // it is the leaf's last; once more data arrives it is an ordinary block.
    while (n >= 512 && total_ % 512 == 0) {
        // The held-back blocks come before the new data and have to be compressed first. The
        // pointers refer to the buffers themselves, so these are marked empty only afterwards.
        if (leaves_[0].bufLen_ == 64) { // all leaves are alike at a stripe boundary
            const uint8_t* pending[8];
            for (int j = 0; j < 8; ++j) pending[j] = leaves_[j].buf_;
            compressStripe(pending);
            for (auto& leaf : leaves_) leaf.bufLen_ = 0;
        }
        // With n = 1536, the first two stripes are compressed directly from data and the third is
        // buffered, since it may be the end of the input.
        if (n >= 1024) {
            // A whole stripe follows, so none of these blocks is a leaf's last.
            const uint8_t* blocks[8];
            for (int j = 0; j < 8; ++j) blocks[j] = data + 64 * j;
            compressStripe(blocks);
        } else {
            // Leaves each leaf just as Blake2s::update would after 64 bytes: a full buffer, not
            // yet compressed or counted.
            for (int j = 0; j < 8; ++j) {
                std::memcpy(leaves_[j].buf_, data + 64 * j, 64);
                leaves_[j].bufLen_ = 64;
            }
        }
        total_ += 512;
        data += 512;
        n -= 512;
    }
    // Takes the tail of less than a stripe, and the whole input if the call began off a stripe
    // boundary. With total_ = 100, inBlock is 36, so up to 28 bytes go to leaf 1 before leaf 2 has
    // its turn.
    while (n > 0) {
        size_t inBlock = size_t(total_ % 64);
        size_t k = std::min<size_t>(n, 64 - inBlock);
        leaves_[(total_ / 64) % 8].update(data, k);
        total_ += k;
        data += k;
        n -= k;
    }
}

// The root is node 0 at depth 1 and the last of its level. It takes the 256 bytes of leaf digests
// in leaf order; a leaf that got no data still contributes the digest of empty input. Like the
// leaves' finish, this ends the computation.
std::array<uint8_t, 32> Blake2sp::finish() {
    Blake2s root(0, 1, true);
    for (auto& leaf : leaves_) {
        auto d = leaf.finish();
        root.update(d.data(), d.size());
    }
    return root.finish();
}

std::array<uint8_t, 32> blake2sp(const uint8_t* data, size_t n) {
    Blake2sp h;
    h.update(data, n);
    return h.finish();
}

} // namespace rar::rar5

namespace rar {

namespace {
// Adapts the non-virtual tree hash to the Hasher interface, so callers can hold it without knowing
// its type.
class Blake2spHasher final : public Hasher {
  public:
    void update(const uint8_t* data, size_t n) override { h_.update(data, n); }
    std::array<uint8_t, 32> finish() override { return h_.finish(); }

  private:
    rar5::Blake2sp h_;
};
} // namespace

std::unique_ptr<Hasher> makeBlake2sp() {
    return std::make_unique<Blake2spHasher>();
}

} // namespace rar
