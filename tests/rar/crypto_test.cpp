// The reader's own cryptography against OpenSSL's: SHA-256, HMAC-SHA256 and
// PBKDF2 on the processor's SHA instructions and on the portable code alike,
// AES-CBC on the processor's AES instructions.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "rar/crypto/aes_instructions.hpp"
#include "rar/crypto/crypto.hpp"
#include "support/files.hpp"
#include "support/hash.hpp"

namespace {

using rar::crypto::Sha256Code;
using Bytes = std::vector<uint8_t>;

// Bytes that differ from one position and one length to the next.
Bytes pattern(size_t n, uint32_t seed) {
    const std::string s = brevix::test::RandomBytes(n, seed);
    return Bytes(s.begin(), s.end());
}

std::string hexOf(const uint8_t* p, size_t n) {
    return brevix::test::Hex(p, n);
}
template <class C> std::string hexOf(const C& c) {
    return brevix::test::Hex(c.data(), c.size());
}

std::string opensslPbkdf2(const Bytes& pw, const Bytes& salt, uint32_t n) {
    uint8_t out[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), int(pw.size()), salt.data(), int(salt.size()),
                                int(n), EVP_sha256(), 32, out),
              1);
    return hexOf(out, 32);
}

const char* nameOf(Sha256Code code) {
    return code == Sha256Code::Best ? "best" : "portable";
}

std::vector<Sha256Code> codes() {
    if (!rar::crypto::sha256HasInstructions())
        std::printf("note: this processor has no SHA instructions; both runs take the portable code\n");
    return {Sha256Code::Best, Sha256Code::Portable};
}

TEST(Sha256, MatchesOpenSslAtEveryLengthAndSplit) {
    for (Sha256Code code : codes()) {
        for (size_t n = 0; n <= 300; ++n) {
            const Bytes m = pattern(n, uint32_t(n));
            uint8_t want[32];
            SHA256(m.data(), m.size(), want);
            rar::crypto::Sha256 h(code);
            h.update(m.data(), m.size());
            ASSERT_EQ(hexOf(h.finish()), hexOf(want, 32)) << nameOf(code) << " length " << n;
        }
        // Pieces that start and end inside blocks and across them.
        const Bytes m = pattern(1000, 7);
        uint8_t want[32];
        SHA256(m.data(), m.size(), want);
        for (size_t piece : {1, 3, 55, 63, 64, 65, 127, 129, 999}) {
            rar::crypto::Sha256 h(code);
            for (size_t at = 0; at < m.size(); at += piece) {
                h.update(m.data() + at, std::min(piece, m.size() - at));
                h.update(nullptr, 0); // nothing, also in the middle of a block
            }
            EXPECT_EQ(hexOf(h.finish()), hexOf(want, 32)) << nameOf(code) << " pieces of " << piece;
        }
    }
}

TEST(Sha256, HmacMatchesOpenSslForEveryKeyLength) {
    for (size_t keyLen : {0, 1, 32, 63, 64, 65, 127, 200}) {
        for (size_t msgLen : {0, 4, 32, 55, 56, 64, 150}) {
            const Bytes key = pattern(keyLen, 100 + uint32_t(keyLen)), msg = pattern(msgLen, uint32_t(msgLen));
            uint8_t want[32];
            unsigned len = 0;
            static const uint8_t none = 0;
            HMAC(EVP_sha256(), keyLen ? key.data() : &none, int(keyLen), msgLen ? msg.data() : &none, msgLen, want,
                 &len);
            EXPECT_EQ(hexOf(rar::crypto::hmacSha256(key.data(), keyLen, msg.data(), msgLen)), hexOf(want, 32))
                << "key " << keyLen << " message " << msgLen;
        }
    }
}

// Each count is asked of one chain, and each value must be what a run of
// that many iterations on its own gives.
TEST(Pbkdf2, MatchesOpenSslOnATableOfPasswordsAndCounts) {
    const std::vector<uint32_t> counts = {1, 2, 1000, 32768, 32768 + 16, 32768 + 32};
    for (Sha256Code code : codes()) {
        for (size_t pwLen : {0, 1, 63, 64, 65, 127, 200}) {
            for (size_t saltLen : {16, 0, 59, 60, 61}) {
                if (saltLen != 16 && pwLen != 1 && pwLen != 65) continue; // other salts on a few passwords
                const Bytes pw = pattern(pwLen, 1 + uint32_t(pwLen)), salt = pattern(saltLen, 500 + uint32_t(saltLen));
                auto got = rar::crypto::pbkdf2HmacSha256(pw.data(), pw.size(), salt.data(), salt.size(), counts, code);
                ASSERT_EQ(got.size(), counts.size());
                for (size_t i = 0; i < counts.size(); ++i)
                    EXPECT_EQ(hexOf(got[i]), opensslPbkdf2(pw, salt, counts[i]))
                        << nameOf(code) << " password " << pwLen << " salt " << saltLen << " count " << counts[i];
            }
        }
    }
}

TEST(Pbkdf2, ACountAskedAloneOrTwiceGivesTheSameValue) {
    const Bytes pw = pattern(6, 9), salt = pattern(16, 10);
    for (Sha256Code code : codes()) {
        auto once = rar::crypto::pbkdf2HmacSha256(pw.data(), pw.size(), salt.data(), salt.size(), {1000}, code);
        auto twice = rar::crypto::pbkdf2HmacSha256(pw.data(), pw.size(), salt.data(), salt.size(), {1000, 1000}, code);
        ASSERT_EQ(twice.size(), 2u);
        EXPECT_EQ(hexOf(once[0]), opensslPbkdf2(pw, salt, 1000)) << nameOf(code);
        EXPECT_EQ(twice[0], once[0]);
        EXPECT_EQ(twice[1], once[0]);
    }
}

// Decrypted in pieces of every size, in place or not, the chain carried
// from one call to the next.
TEST(Aes, CbcMatchesOpenSslInPieces) {
    if (!rar::crypto::aesHasInstructions()) GTEST_SKIP() << "no AES instructions here: the reader uses libcrypto";
    for (size_t keyLen : {16, 32}) {
        const Bytes key = pattern(keyLen, uint32_t(keyLen)), iv = pattern(16, 3), cipher = pattern(16 * 41, 4);
        Bytes want(cipher.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        ASSERT_EQ(EVP_DecryptInit_ex(ctx, keyLen == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr, key.data(),
                                     iv.data()),
                  1);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        ASSERT_EQ(EVP_DecryptUpdate(ctx, want.data(), &len, cipher.data(), int(cipher.size())), 1);
        EVP_CIPHER_CTX_free(ctx);
        for (size_t blocks : {1, 3, 4, 5, 9, 41}) {
            for (bool inPlace : {false, true}) {
                rar::crypto::AesInstructionsCbc aes(key.data(), keyLen, iv.data());
                Bytes got = inPlace ? cipher : Bytes(cipher.size());
                for (size_t at = 0; at < cipher.size(); at += 16 * blocks) {
                    const size_t n = std::min(16 * blocks, cipher.size() - at);
                    aes.decrypt(inPlace ? got.data() + at : cipher.data() + at, got.data() + at, n);
                }
                EXPECT_EQ(hexOf(got), hexOf(want))
                    << "key " << keyLen << " pieces of " << blocks << " blocks" << (inPlace ? ", in place" : "");
            }
        }
        // And through the reader's decryptor, which takes them here.
        rar::crypto::AesCbcDecryptor dec(key.data(), keyLen, iv.data());
        Bytes got(cipher.size());
        dec.decrypt(cipher.data(), got.data(), got.size());
        EXPECT_EQ(hexOf(got), hexOf(want)) << "key " << keyLen;
    }
}

} // namespace
