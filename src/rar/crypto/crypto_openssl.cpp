// crypto.hpp over OpenSSL libcrypto (native builds).
// HMAC_CTX is deprecated in OpenSSL 3 but is still the simplest keyed-context API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"
#include "rar/crypto/crypto.hpp"

namespace rar::crypto {

namespace {
// Goes through throwError and never returns, so callers need no path for carrying on after a
// failed library call.
[[noreturn]] void fail(const char* what) {
    throwError(ErrorKind::Io, std::string("crypto: ") + what);
}
} // namespace

struct AesCbcDecryptor::Impl {
    EVP_CIPHER_CTX* ctx = nullptr;
};

// The key length picks the cipher: 16 bytes give AES-128 and 32 give AES-256. Another length, 24
// for instance, leaves c null and throws before the key is read.
AesCbcDecryptor::AesCbcDecryptor(const uint8_t* key, size_t keyLen, const uint8_t iv[16])
    : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_CIPHER_CTX_new();
    if (!impl_->ctx) fail("cannot allocate a cipher context");
    const EVP_CIPHER* c = keyLen == 16 ? EVP_aes_128_cbc() : keyLen == 32 ? EVP_aes_256_cbc() : nullptr;
    if (!c) fail("unsupported AES key length");
    if (EVP_DecryptInit_ex(impl_->ctx, c, nullptr, key, iv) != 1) fail("AES init failed");
    // Has to follow the init call, which sets up the cipher. With padding on, OpenSSL would hold
    // back the last block and the outLen test in decrypt would fail.
    EVP_CIPHER_CTX_set_padding(impl_->ctx, 0);
}

AesCbcDecryptor::~AesCbcDecryptor() {
    if (impl_ && impl_->ctx) EVP_CIPHER_CTX_free(impl_->ctx);
}

// The context remembers the last ciphertext block, so successive calls decrypt one continuous CBC
// stream, cut at any 16-byte boundary. Zero bytes are accepted and do nothing.
void AesCbcDecryptor::decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (n % 16) fail("AES input is not a whole number of blocks");
    while (n > 0) {
        // EVP takes an int length, hence pieces of at most 2^30 bytes. That is a multiple of 16,
        // so each piece holds whole blocks: 2^30 + 32 bytes go as 2^30 and then 32.
        int step = int(std::min<size_t>(n, 1u << 30));
        int outLen = 0;
        if (EVP_DecryptUpdate(impl_->ctx, out, &outLen, in, step) != 1 || outLen != step) fail("AES decryption failed");
        in += step;
        out += step;
        n -= size_t(step);
    }
}

struct Sha1::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha1(), nullptr) != 1) fail("SHA-1 init failed");
}
Sha1::~Sha1() {
    if (impl_ && impl_->ctx) EVP_MD_CTX_free(impl_->ctx);
}
void Sha1::update(const uint8_t* data, size_t n) {
    if (EVP_DigestUpdate(impl_->ctx, data, n) != 1) fail("SHA-1 update failed");
}
// Finalising ends a context, so the digest is taken from a copy and the running hash can still be
// updated. rar3DeriveKey depends on this to read IV bytes midway.
std::array<uint8_t, 20> Sha1::peek() const {
    std::array<uint8_t, 20> d{};
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned len = 0;
    bool ok = copy && EVP_MD_CTX_copy_ex(copy, impl_->ctx) == 1 && EVP_DigestFinal_ex(copy, d.data(), &len) == 1;
    // Freed before ok is tested, so a failure does not leak the copy. A null pointer is accepted
    // here.
    EVP_MD_CTX_free(copy);
    if (!ok) fail("SHA-1 failed");
    return d;
}
// Finalises the hash's own context, so no update or peek may follow.
std::array<uint8_t, 20> Sha1::finish() {
    std::array<uint8_t, 20> d{};
    unsigned len = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, d.data(), &len) != 1) fail("SHA-1 failed");
    return d;
}

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) fail("SHA-256 init failed");
}
Sha256::~Sha256() {
    if (impl_ && impl_->ctx) EVP_MD_CTX_free(impl_->ctx);
}
void Sha256::update(const uint8_t* data, size_t n) {
    if (EVP_DigestUpdate(impl_->ctx, data, n) != 1) fail("SHA-256 update failed");
}
std::array<uint8_t, 32> Sha256::finish() {
    std::array<uint8_t, 32> d{};
    unsigned len = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, d.data(), &len) != 1) fail("SHA-256 failed");
    return d;
}

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t n) {
    Sha1 h;
    h.update(data, n);
    return h.finish();
}
std::array<uint8_t, 32> sha256(const uint8_t* data, size_t n) {
    Sha256 h;
    h.update(data, n);
    return h.finish();
}
std::array<uint8_t, 32> hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n) {
    std::array<uint8_t, 32> d{};
    unsigned len = 0;
    // Gives HMAC a valid address when key or data is null; with a length of 0 the byte itself is
    // not read.
    static const uint8_t empty = 0;
    if (!HMAC(EVP_sha256(), key ? key : &empty, int(keyLen), data ? data : &empty, n, d.data(), &len))
        fail("HMAC-SHA256 failed");
    return d;
}

// Returns one block per entry of counts, all taken from a single chain, so the cost is that of the
// largest count and not of the sum. Counts must ascend: {4, 2} would return the block for 4 twice.
// A count of 0 gives the same block as 1.
std::vector<std::array<uint8_t, 32>> pbkdf2HmacSha256(const uint8_t* password, size_t passwordLen, const uint8_t* salt,
                                                      size_t saltLen, const std::vector<uint32_t>& counts) {
    std::vector<std::array<uint8_t, 32>> out;
    if (counts.empty()) return out;
    // U1 = HMAC(P, S || INT(1)); Ui = HMAC(P, Ui-1); T = U1 ^ ... ^ Un.
    std::vector<uint8_t> s1(salt, salt + saltLen);
    s1.insert(s1.end(), {0, 0, 0, 1});
    // Keyed context reused for every round: the key schedule is done once.
    HMAC_CTX* base = HMAC_CTX_new();
    HMAC_CTX* work = HMAC_CTX_new();
    if (!base || !work || HMAC_Init_ex(base, password, int(passwordLen), EVP_sha256(), nullptr) != 1) {
        HMAC_CTX_free(base);
        HMAC_CTX_free(work);
        fail("HMAC init failed");
    }
    // Copying base over work restores the freshly keyed state. Input is consumed before HMAC_Final
    // writes, so d and o may be the same buffer. On failure it frees both contexts itself, so the
    // catch below must not free them again.
    auto mac = [&](const uint8_t* d, size_t n, uint8_t* o) {
        unsigned len = 0;
        if (HMAC_CTX_copy(work, base) != 1 || HMAC_Update(work, d, n) != 1 || HMAC_Final(work, o, &len) != 1) {
            HMAC_CTX_free(base);
            HMAC_CTX_free(work);
            fail("HMAC failed");
        }
    };
    // The blocks are keys in the making: wiped whichever way this ends.
    std::array<uint8_t, 32> u{}, t{};
    WipeBytesOnExit wipeU(u.data(), u.size()), wipeT(t.data(), t.size());
    out.reserve(counts.size()); // no copies left behind by growing
    try {
        mac(s1.data(), s1.size(), u.data());
        t = u;
        uint32_t done = 1;
        for (uint32_t target : counts) {
            // done carries over from one target to the next: for {3, 5} the first pass runs rounds
            // 2 and 3, the second only 4 and 5.
            while (done < target) {
                mac(u.data(), u.size(), u.data());
                for (int k = 0; k < 32; ++k) t[k] ^= u[k];
                ++done;
            }
            out.push_back(t);
        }
    } catch (...) {
        // Blocks already handed to out live on the heap, where the vector would release them
        // without clearing.
        for (auto& o : out) wipe(o.data(), o.size());
        throw;
    }
    HMAC_CTX_free(base);
    HMAC_CTX_free(work);
    return out;
}

} // namespace rar::crypto
