// BLAKE2sp against values from an independent implementation (CPython's
// hashlib BLAKE2s in tree mode), and against the hash a real archive stores.
#include "rar/archive.hpp"
#include "rar/crypto/blake2sp.hpp"
#include "testutil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the high nibble first and keeps leading zeros, so 0x0f becomes "0f" and a digest is 64
// lowercase characters, the form kVectors uses.
std::string hex(const std::array<uint8_t, 32>& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // Gives 3, 10, 17 and so on, wrapping at i = 36 (255 % 251 = 4). The period is 251 bytes,
    // which divides neither 64 nor 512, so neighbouring blocks and stripes differ and mixing them
    // up changes the digest. The digests in kVectors hold only for this formula.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + 3) % 251);
    return v;
}

// Lengths around the 64-byte block and the 512-byte stripe of the eight leaves.
const struct {
    size_t length;
    const char* digest;
} kVectors[] = {
    {0, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
    {1, "456da349adc8eaa1ee5fd8397d9c181c21a8e9173ad90f22613fd34e1d576d44"},
    {64, "fdf085ce974e8b8faf93fa550382d1fcfe943744924954dc445004d7807a64db"},
    {511, "88caca50e8c7bab5146f41f3d865feaff89c0da476949044909dd2f88e1780eb"},
    {512, "c4b95164374d38e74afb4da11bf2dcc3f229811c06cfb0196a404fcb7cec0815"},
    {513, "7e060d7b0e891d654af7835b71edee577dd03e5a11cc34313e01ec69e910a782"},
    {1000, "763a8f5500435999f361527a9f30019a2c54cfdee59f06ccd4414cbc5ee2f819"},
    {4113, "834651156fa331dee89d0975e93261874edd2ab1861d83707f6a7a32f4ae93be"},
};

TEST(Rar5Blake2sp, MatchesIndependentValuesInAnyPieces) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.length);
        auto data = pattern(v.length);
        EXPECT_EQ(hex(rar::rar5::blake2sp(data.data(), data.size())), v.digest);
        // One byte at a time, just under and just over a block, and more than a whole stripe. For
        // 513 bytes, pieces of 65 give seven full updates and a last one of 58.
        for (size_t piece : {size_t(1), size_t(63), size_t(65), size_t(700)}) {
            auto h = rar::makeBlake2sp();
            // With length 0 the loop body never runs, so finish() is also tested without any
            // update().
            for (size_t at = 0; at < data.size(); at += piece)
                h->update(data.data() + at, std::min(piece, data.size() - at));
            EXPECT_EQ(hex(h->finish()), v.digest) << "pieces of " << piece;
        }
    }
}

// The archive stores the BLAKE2sp of cebula.txt in the file's hash record.
TEST(Rar5Blake2sp, MatchesTheHashRecordOfARealArchive) {
    auto path = brevix::test::FixtureDir() / "test_read_format_rar5_blake2.rar";
    auto archive = rar::Archive::open(rar::makeMemorySource(rartest::readAll(path)), nullptr, {});
    ASSERT_EQ(archive->entries().size(), 1u);
    const rar::Entry& e = archive->entries()[0];
    ASSERT_TRUE(e.hasBlake2);

    struct Hashing : rar::OutputSink {
        rar::rar5::Blake2sp h;
        void write(const uint8_t* d, size_t n) override { h.update(d, n); }
    } sink;
    archive->extract(0, sink);
    EXPECT_EQ(hex(sink.h.finish()), hex(e.blake2sp));
}

} // namespace
