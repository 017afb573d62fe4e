// The extraction engine's key set against std::set, with many keys and
// erasures in the middle of probe runs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "rar/extract/random.hpp"
#include "rar/extract/key_set.hpp"

namespace {

TEST(KeySet, AgreesWithStdSetUnderRandomInsertsAndErasures) {
    std::mt19937 rng(12345);
    rar::KeySet keys;
    std::set<std::string> model;
    // Few distinct keys, so that inserts and erasures hit the same ones often.
    std::uniform_int_distribution<int> pick(0, 4999), op(0, 2);
    for (int step = 0; step < 200000; ++step) {
        const std::string k = "dir/" + std::to_string(pick(rng));
        switch (op(rng)) {
        case 0: ASSERT_EQ(keys.insert(k), model.insert(k).second) << k; break;
        case 1:
            keys.erase(k);
            model.erase(k);
            break;
        default: ASSERT_EQ(keys.contains(k), model.count(k) == 1) << k;
        }
        ASSERT_EQ(keys.size(), model.size());
    }
    for (int i = 0; i < 5000; ++i) {
        const std::string k = "dir/" + std::to_string(i);
        EXPECT_EQ(keys.contains(k), model.count(k) == 1) << k;
    }
}

TEST(KeySet, HoldsManyKeysAndEmptyKey) {
    rar::KeySet keys;
    EXPECT_FALSE(keys.contains(""));
    keys.erase("absent");
    const int n = 300000;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(keys.insert("a/" + std::to_string(i)));
    EXPECT_TRUE(keys.insert(""));
    EXPECT_FALSE(keys.insert(""));
    EXPECT_EQ(keys.size(), size_t(n) + 1);
    for (int i = 0; i < n; i += 2) keys.erase("a/" + std::to_string(i));
    for (int i = 0; i < n; ++i) ASSERT_EQ(keys.contains("a/" + std::to_string(i)), i % 2 == 1) << i;
    EXPECT_TRUE(keys.contains(""));
    EXPECT_FALSE(keys.contains("A/1")); // keys are compared as given; the engine folds case first
}

} // namespace

namespace {

// SipHash against the published vectors of SipHash-2-4 (the same code runs
// SipHash-1-3 with fewer rounds): key 00..0f, messages 00, 00 01, ...
TEST(KeySet, SipHashAndTheSystemRandomSource) {
    const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    uint8_t msg[16];
    for (int i = 0; i < 16; ++i) msg[i] = uint8_t(i);
    EXPECT_EQ(rar::sipHash(k0, k1, msg, 0, 2, 4), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(rar::sipHash(k0, k1, msg, 15, 2, 4), 0xa129ca6149be45e5ull);
    EXPECT_NE(rar::sipHash(k0, k1, msg, 15), rar::sipHash(k0, k1, msg, 15, 2, 4));
    EXPECT_NE(rar::sipHash(k0, k1, msg, 8), rar::sipHash(k0 + 1, k1, msg, 8));
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(rar::systemRandom(a, sizeof a));
    ASSERT_TRUE(rar::systemRandom(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

} // namespace
