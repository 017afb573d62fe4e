// CRC-32 against zlib's: both paths (carry-less multiplication where the
// processor has it, and the portable one), every length up to a few blocks
// of each path, every alignment, continued from random earlier values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "rar/common/crc32.hpp"

namespace {

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
    std::mt19937 rng(20261215);
    std::vector<uint8_t> buf(4096 + 64);
    for (auto& b : buf) b = uint8_t(rng());
    for (size_t align = 0; align < 64; ++align)
        for (size_t n = 0; n <= 1100; ++n) {
            const uint32_t prev = rng();
            const uint8_t* p = buf.data() + align;
            const uint32_t want = uint32_t(::crc32(prev, p, unsigned(n)));
            ASSERT_EQ(rar::crc32(p, n, prev), want) << "length " << n << ", alignment " << align;
            ASSERT_EQ(rar::crc32Portable(p, n, prev), want) << "length " << n << ", alignment " << align;
        }
}

TEST(Crc32, MatchesZlibOnLargeRandomBuffers) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const size_t n = rng() % (1 << 20);
        std::vector<uint8_t> buf(n + 16);
        for (auto& b : buf) b = uint8_t(rng());
        const size_t align = rng() % 16;
        const uint8_t* p = buf.data() + align;
        const uint32_t want = uint32_t(::crc32(0, p, unsigned(n)));
        EXPECT_EQ(rar::crc32(p, n), want) << n;
        EXPECT_EQ(rar::crc32Portable(p, n), want) << n;
        // In pieces, as the checking sink sees the data.
        uint32_t c = 0;
        for (size_t at = 0; at < n;) {
            const size_t piece = std::min<size_t>(n - at, rng() % 70000);
            c = rar::crc32(p + at, piece, c);
            at += piece;
        }
        EXPECT_EQ(c, want) << n;
    }
}

} // namespace
