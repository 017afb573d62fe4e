/*
 * Hashes bytes under a 128-bit key: sipHash() spreads the key over four words of state, feeds the
 * data to State::word() eight bytes at a time, then runs d more rounds and folds the state into
 * one word. Words are put together byte by byte, so the machine's byte order does not matter.
 */
#include "rar/extract/random.hpp"

namespace rar {

namespace {

uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    uint64_t v0, v1, v2, v3;
    void rounds(int n) {
        for (int i = 0; i < n; ++i) {
            v0 += v1;
            v1 = rotl(v1, 13);
            v1 ^= v0;
            v0 = rotl(v0, 32);
            v2 += v3;
            v3 = rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = rotl(v1, 17);
            v1 ^= v2;
            v2 = rotl(v2, 32);
        }
    }
    void word(uint64_t m, int c) {
        v3 ^= m;
        rounds(c);
        v0 ^= m;
    }
};

} // namespace

uint64_t sipHash(uint64_t k0, uint64_t k1, const void* data, size_t n, int c, int d) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= uint64_t(p[i + size_t(b)]) << (8 * b);
        s.word(m, c);
    }
    // The length's low byte goes on top, the 0 to 7 bytes left over below it: 11 bytes give 0x0B
    // and three bytes.
    uint64_t last = uint64_t(n) << 56;
    for (size_t b = 0; i + b < n; ++b) last |= uint64_t(p[i + b]) << (8 * b);
    s.word(last, c);
    s.v2 ^= 0xff;
    s.rounds(d);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace rar
