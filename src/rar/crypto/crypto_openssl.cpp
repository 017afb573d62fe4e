// crypto.hpp over OpenSSL libcrypto (native builds).
// HMAC_CTX is deprecated in OpenSSL 3 but is still the simplest keyed-context API.
//
// libcrypto is opened on first use, not linked: most archives are not
// encrypted, and loading and binding the library was half of a start of rarx
// (about 5 of 10 ms of CPU time). Its headers give the functions' types.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"
#include "rar/crypto/crypto.hpp"

namespace rar::crypto {

namespace {
[[noreturn]] void fail(const char* what) {
    throwError(ErrorKind::Io, "crypto: ", what, "");
}

// The library the headers belong to, by its run-time name.
#define BREVIX_STR2(x) #x
#define BREVIX_STR(x) BREVIX_STR2(x)
#if defined(OPENSSL_VERSION_MAJOR) && OPENSSL_VERSION_MAJOR >= 3
constexpr const char* kLibName = "libcrypto.so." BREVIX_STR(OPENSSL_VERSION_MAJOR);
#else
constexpr const char* kLibName = "libcrypto.so.1.1";
#endif

#define BREVIX_CRYPTO_FUNCTIONS(X)                                                                                     \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_set_padding)                                                                                      \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_aes_128_cbc)                                                                                                 \
    X(EVP_aes_256_cbc)                                                                                                 \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_MD_CTX_copy_ex)                                                                                              \
    X(EVP_DigestInit_ex)                                                                                               \
    X(EVP_DigestUpdate)                                                                                                \
    X(EVP_DigestFinal_ex)                                                                                              \
    X(EVP_sha1)                                                                                                        \
    X(EVP_sha256)                                                                                                      \
    X(HMAC)                                                                                                            \
    X(HMAC_CTX_new)                                                                                                    \
    X(HMAC_CTX_free)                                                                                                   \
    X(HMAC_CTX_copy)                                                                                                   \
    X(HMAC_Init_ex)                                                                                                    \
    X(HMAC_Update)                                                                                                     \
    X(HMAC_Final)

struct Lib {
#define BREVIX_MEMBER(f) decltype(&::f) f = nullptr;
    BREVIX_CRYPTO_FUNCTIONS(BREVIX_MEMBER)
#undef BREVIX_MEMBER
};

// Opened on the first call that needs it and kept until the process ends.
// A failure is not remembered: the next call tries again.
Lib load() {
    void* h = dlopen(kLibName, RTLD_NOW | RTLD_LOCAL);
    if (!h) fail((std::string("cannot load ") + kLibName).c_str());
    Lib l;
    bool ok = true;
#define BREVIX_LOAD(f)                                                                                                 \
    l.f = reinterpret_cast<decltype(l.f)>(dlsym(h, #f));                                                               \
    ok = ok && l.f;
    BREVIX_CRYPTO_FUNCTIONS(BREVIX_LOAD)
#undef BREVIX_LOAD
    if (!ok) {
        dlclose(h);
        fail((std::string(kLibName) + " lacks a function the reader needs").c_str());
    }
    return l;
}

const Lib& lib() {
    static const Lib loaded = load();
    return loaded;
}
} // namespace

struct AesCbcDecryptor::Impl {
    EVP_CIPHER_CTX* ctx = nullptr;
};

AesCbcDecryptor::AesCbcDecryptor(const uint8_t* key, size_t keyLen, const uint8_t iv[16])
    : impl_(std::make_unique<Impl>()) {
    impl_->ctx = lib().EVP_CIPHER_CTX_new();
    if (!impl_->ctx) fail("cannot allocate a cipher context");
    const EVP_CIPHER* c = keyLen == 16 ? lib().EVP_aes_128_cbc() : keyLen == 32 ? lib().EVP_aes_256_cbc() : nullptr;
    if (!c) fail("unsupported AES key length");
    if (lib().EVP_DecryptInit_ex(impl_->ctx, c, nullptr, key, iv) != 1) fail("AES init failed");
    lib().EVP_CIPHER_CTX_set_padding(impl_->ctx, 0);
}

AesCbcDecryptor::~AesCbcDecryptor() {
    if (impl_ && impl_->ctx) lib().EVP_CIPHER_CTX_free(impl_->ctx);
}

void AesCbcDecryptor::decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (n % 16) fail("AES input is not a whole number of blocks");
    while (n > 0) {
        int step = int(std::min<size_t>(n, 1u << 30));
        int outLen = 0;
        if (lib().EVP_DecryptUpdate(impl_->ctx, out, &outLen, in, step) != 1 || outLen != step)
            fail("AES decryption failed");
        in += step;
        out += step;
        n -= size_t(step);
    }
}

struct Sha1::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = lib().EVP_MD_CTX_new();
    if (!impl_->ctx || lib().EVP_DigestInit_ex(impl_->ctx, lib().EVP_sha1(), nullptr) != 1) fail("SHA-1 init failed");
}
Sha1::~Sha1() {
    if (impl_ && impl_->ctx) lib().EVP_MD_CTX_free(impl_->ctx);
}
void Sha1::update(const uint8_t* data, size_t n) {
    if (lib().EVP_DigestUpdate(impl_->ctx, data, n) != 1) fail("SHA-1 update failed");
}
std::array<uint8_t, 20> Sha1::peek() const {
    std::array<uint8_t, 20> d{};
    EVP_MD_CTX* copy = lib().EVP_MD_CTX_new();
    unsigned len = 0;
    bool ok =
        copy && lib().EVP_MD_CTX_copy_ex(copy, impl_->ctx) == 1 && lib().EVP_DigestFinal_ex(copy, d.data(), &len) == 1;
    lib().EVP_MD_CTX_free(copy);
    if (!ok) fail("SHA-1 failed");
    return d;
}
std::array<uint8_t, 20> Sha1::finish() {
    std::array<uint8_t, 20> d{};
    unsigned len = 0;
    if (lib().EVP_DigestFinal_ex(impl_->ctx, d.data(), &len) != 1) fail("SHA-1 failed");
    return d;
}

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = lib().EVP_MD_CTX_new();
    if (!impl_->ctx || lib().EVP_DigestInit_ex(impl_->ctx, lib().EVP_sha256(), nullptr) != 1)
        fail("SHA-256 init failed");
}
Sha256::~Sha256() {
    if (impl_ && impl_->ctx) lib().EVP_MD_CTX_free(impl_->ctx);
}
void Sha256::update(const uint8_t* data, size_t n) {
    if (lib().EVP_DigestUpdate(impl_->ctx, data, n) != 1) fail("SHA-256 update failed");
}
std::array<uint8_t, 32> Sha256::finish() {
    std::array<uint8_t, 32> d{};
    unsigned len = 0;
    if (lib().EVP_DigestFinal_ex(impl_->ctx, d.data(), &len) != 1) fail("SHA-256 failed");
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
    static const uint8_t empty = 0;
    if (!lib().HMAC(lib().EVP_sha256(), key ? key : &empty, int(keyLen), data ? data : &empty, n, d.data(), &len))
        fail("HMAC-SHA256 failed");
    return d;
}

std::vector<std::array<uint8_t, 32>> pbkdf2HmacSha256(const uint8_t* password, size_t passwordLen, const uint8_t* salt,
                                                      size_t saltLen, const std::vector<uint32_t>& counts) {
    std::vector<std::array<uint8_t, 32>> out;
    if (counts.empty()) return out;
    // U1 = HMAC(P, S || INT(1)); Ui = HMAC(P, Ui-1); T = U1 ^ ... ^ Un.
    std::vector<uint8_t> s1(salt, salt + saltLen);
    s1.insert(s1.end(), {0, 0, 0, 1});
    // Keyed context reused for every round: the key schedule is done once.
    struct FreeHmac {
        void operator()(HMAC_CTX* c) const { lib().HMAC_CTX_free(c); }
    };
    std::unique_ptr<HMAC_CTX, FreeHmac> base(lib().HMAC_CTX_new()), work(lib().HMAC_CTX_new());
    if (!base || !work || lib().HMAC_Init_ex(base.get(), password, int(passwordLen), lib().EVP_sha256(), nullptr) != 1)
        fail("HMAC init failed");
    auto mac = [&](const uint8_t* d, size_t n, uint8_t* o) {
        unsigned len = 0;
        if (lib().HMAC_CTX_copy(work.get(), base.get()) != 1 || lib().HMAC_Update(work.get(), d, n) != 1 ||
            lib().HMAC_Final(work.get(), o, &len) != 1)
            fail("HMAC failed");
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
            while (done < target) {
                mac(u.data(), u.size(), u.data());
                for (int k = 0; k < 32; ++k) t[k] ^= u[k];
                ++done;
            }
            out.push_back(t);
        }
    } catch (...) {
        for (auto& o : out) wipe(o.data(), o.size());
        throw;
    }
    return out;
}

} // namespace rar::crypto
