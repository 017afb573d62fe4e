/*
 * Computes the 32-byte BLAKE2sp hash, a tree of eight BLAKE2s leaves under one root.
 * Blake2sp::update deals the input out to the leaves in turn, 64 bytes each, and finish() hashes
 * the leaf digests in order with the root. Each Blake2s holds back its last block until finish(),
 * because that block is compressed differently. Finishing alters the state, so an object serves
 * for one message. The Hasher at the end wraps this for callers outside the namespace.
 */
#include "rar5_blake2sp.hpp"

#include "backend.hpp"

#include <algorithm>
#include <cstring>

namespace rar::rar5 {
namespace {

constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// One row per round: the order in which the sixteen message words enter the mixing steps.
constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// n has to be 1 to 31, since a shift by 32 is undefined.
inline uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

Blake2s::Blake2s(uint32_t nodeOffset, uint32_t nodeDepth, bool lastNode) : lastNode_(lastNode) {
    // Parameter block: digest length 32, key length 0, fanout 8, depth 2,
    // leaf length 0, node offset, node depth, inner length 32.
    const uint32_t params[8] = {32u | (8u << 16) | (2u << 24), 0, nodeOffset,
                                (nodeDepth << 16) | (32u << 24), 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        h_[i] = kIv[i] ^ params[i];
}

void Blake2s::compress(const uint8_t* block, bool final) {
    uint32_t m[16], v[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load32(block + 4 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = h_[i];
        v[i + 8] = kIv[i];
    }
    // The counter must already include this block's bytes, so callers add them before calling
    // compress.
    v[12] ^= uint32_t(counter_);
    v[13] ^= uint32_t(counter_ >> 32);
    // Inverting v[14] marks the last block of a node; v[15] also marks the last node of its level,
    // here leaf 7 and the root.
    if (final) {
        v[14] = ~v[14];
        if (lastNode_)
            v[15] = ~v[15];
    }
    auto g = [&](int a, int b, int c, int d, uint32_t x, uint32_t y) {
        v[a] = v[a] + v[b] + x;
        v[d] = rotr(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], 12);
        v[a] = v[a] + v[b] + y;
        v[d] = rotr(v[d] ^ v[a], 8);
        v[c] = v[c] + v[d];
        v[b] = rotr(v[b] ^ v[c], 7);
    };
    for (const auto& s : kSigma) {
        // The first four calls mix the columns of the 4x4 state, the next four its diagonals.
        g(0, 4, 8, 12, m[s[0]], m[s[1]]);
        g(1, 5, 9, 13, m[s[2]], m[s[3]]);
        g(2, 6, 10, 14, m[s[4]], m[s[5]]);
        g(3, 7, 11, 15, m[s[6]], m[s[7]]);
        g(0, 5, 10, 15, m[s[8]], m[s[9]]);
        g(1, 6, 11, 12, m[s[10]], m[s[11]]);
        g(2, 7, 8, 13, m[s[12]], m[s[13]]);
        g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        h_[i] ^= v[i] ^ v[i + 8];
}

// The final block is compressed with the final flag, so a full buffer is only
// compressed once more data shows it was not the last.
void Blake2s::update(const uint8_t* data, size_t n) {
    while (n > 0) {
        if (bufLen_ == 64) {
            counter_ += 64;
            compress(buf_, false);
            bufLen_ = 0;
        }
        if (bufLen_ == 0) {
            // Whole blocks skip the buffer. The test is > and not >=, so that 128 bytes compress
            // one block here and leave 64 in buf_ for finish().
            while (n > 64) {
                counter_ += 64;
                compress(data, false);
                data += 64;
                n -= 64;
            }
        }
        size_t k = std::min(n, 64 - bufLen_);
        std::memcpy(buf_ + bufLen_, data, k);
        bufLen_ += k;
        data += k;
        n -= k;
    }
}

std::array<uint8_t, 32> Blake2s::finish() {
    // Counts only the real bytes, not the zero padding. Empty input still compresses one block of
    // zeros.
    counter_ += bufLen_;
    std::memset(buf_ + bufLen_, 0, 64 - bufLen_);
    compress(buf_, true);
    std::array<uint8_t, 32> out;
    // Writes each word lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = uint8_t(h_[i] >> (8 * k));
    return out;
}

Blake2sp::Blake2sp()
    : leaves_{{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 0, false},
              {4, 0, false}, {5, 0, false}, {6, 0, false}, {7, 0, true}} {}

void Blake2sp::update(const uint8_t* data, size_t n) {
    while (n > 0) {
        // The split depends on total_ alone, not on how callers cut up the data. At total_ 500,
        // inBlock is 52, so up to 12 bytes go to leaf 7 (500 / 64); at 512 the turn returns to
        // leaf 0.
        size_t inBlock = size_t(total_ % 64);
        size_t k = std::min<size_t>(n, 64 - inBlock);
        leaves_[(total_ / 64) % 8].update(data, k);
        total_ += k;
        data += k;
        n -= k;
    }
}

std::array<uint8_t, 32> Blake2sp::finish() {
    // The root takes 8 x 32 = 256 bytes. Leaves that got no data are finished too, so short input
    // still yields eight digests.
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
class Blake2spHasher final : public Hasher {
public:
    void update(const uint8_t* data, size_t n) override { h_.update(data, n); }
    std::array<uint8_t, 32> finish() override { return h_.finish(); }

private:
    rar5::Blake2sp h_;
};
} // namespace

std::unique_ptr<Hasher> makeBlake2sp() { return std::make_unique<Blake2spHasher>(); }

} // namespace rar
