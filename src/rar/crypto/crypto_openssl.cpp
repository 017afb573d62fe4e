// crypto.hpp's AES and SHA-1 over OpenSSL libcrypto (native builds); AES on
// the processor's instructions where it has them.
//
// libcrypto is opened on first use, not linked: most archives are not
// encrypted, and loading and binding the library was half of a start of rarx
// (about 5 of 10 ms of CPU time). Its headers give the functions' types.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"
#include "rar/crypto/aes_instructions.hpp"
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
    X(EVP_sha1)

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
    std::unique_ptr<AesInstructionsCbc> own; // where the processor has AES: libcrypto is not loaded for it
    EVP_CIPHER_CTX* ctx = nullptr;
};

AesCbcDecryptor::AesCbcDecryptor(const uint8_t* key, size_t keyLen, const uint8_t iv[16])
    : impl_(std::make_unique<Impl>()) {
    if (aesHasInstructions()) {
        impl_->own = std::make_unique<AesInstructionsCbc>(key, keyLen, iv);
        return;
    }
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
    if (impl_->own) return impl_->own->decrypt(in, out, n);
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

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t n) {
    Sha1 h;
    h.update(data, n);
    return h.finish();
}
} // namespace rar::crypto
