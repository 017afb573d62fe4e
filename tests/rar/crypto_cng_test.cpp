// The reader's SHA-256 and PBKDF2 as built for Windows, against the system's
// own (CNG), on the processor's SHA instructions and on the portable code.
#include <gtest/gtest.h>

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "rar/crypto/crypto.hpp"
#include "support/files.hpp"

namespace {

using rar::crypto::Sha256Code;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint32_t seed) {
    const std::string s = brevix::test::RandomBytes(n, seed);
    return Bytes(s.begin(), s.end());
}

class Provider {
  public:
    explicit Provider(ULONG flags) {
        EXPECT_TRUE(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h_, BCRYPT_SHA256_ALGORITHM, nullptr, flags)));
    }
    ~Provider() {
        if (h_) BCryptCloseAlgorithmProvider(h_, 0);
    }
    BCRYPT_ALG_HANDLE get() const { return h_; }

  private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

std::array<uint8_t, 32> cngSha256(const Bytes& m) {
    static Provider sha(0);
    BCRYPT_HASH_HANDLE h = nullptr;
    std::array<uint8_t, 32> d{};
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptCreateHash(sha.get(), &h, nullptr, 0, nullptr, 0, 0)));
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptHashData(h, const_cast<PUCHAR>(m.data()), ULONG(m.size()), 0)));
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptFinishHash(h, d.data(), 32, 0)));
    BCryptDestroyHash(h);
    return d;
}

std::array<uint8_t, 32> cngPbkdf2(const Bytes& pw, const Bytes& salt, uint32_t n) {
    static Provider hmac(BCRYPT_ALG_HANDLE_HMAC_FLAG);
    static const UCHAR none = 0;
    std::array<uint8_t, 32> d{};
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(
        hmac.get(), pw.empty() ? const_cast<PUCHAR>(&none) : const_cast<PUCHAR>(pw.data()), ULONG(pw.size()),
        salt.empty() ? const_cast<PUCHAR>(&none) : const_cast<PUCHAR>(salt.data()), ULONG(salt.size()), n, d.data(), 32,
        0)));
    return d;
}

TEST(CngSha256, SameDigestsAsTheSystem) {
    for (Sha256Code code : {Sha256Code::Best, Sha256Code::Portable}) {
        for (size_t n : {0, 1, 55, 56, 63, 64, 65, 200, 1000}) {
            const Bytes m = pattern(n, uint32_t(n));
            rar::crypto::Sha256 h(code);
            h.update(m.data(), m.size());
            EXPECT_EQ(h.finish(), cngSha256(m)) << "length " << n << (code == Sha256Code::Best ? "" : ", portable");
        }
    }
}

TEST(CngPbkdf2, SameKeysAsTheSystem) {
    if (!rar::crypto::sha256HasInstructions()) std::printf("note: no SHA instructions here; both runs are portable\n");
    const std::vector<uint32_t> counts = {1, 2, 1000, 32768 + 32};
    for (Sha256Code code : {Sha256Code::Best, Sha256Code::Portable}) {
        for (size_t pwLen : {0, 1, 64, 65, 200}) {
            const Bytes pw = pattern(pwLen, 1 + uint32_t(pwLen)), salt = pattern(16, 7);
            auto got = rar::crypto::pbkdf2HmacSha256(pw.data(), pw.size(), salt.data(), salt.size(), counts, code);
            ASSERT_EQ(got.size(), counts.size());
            for (size_t i = 0; i < counts.size(); ++i)
                EXPECT_EQ(got[i], cngPbkdf2(pw, salt, counts[i]))
                    << "password " << pwLen << " count " << counts[i] << (code == Sha256Code::Best ? "" : ", portable");
        }
    }
}

} // namespace
