// crypto.hpp's AES and SHA-1 over Windows CNG (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"
#include "rar/crypto/crypto.hpp"
#include "winapi/cng.hpp"
#include "winapi/system_dll.hpp"

namespace rar::crypto {

namespace {

[[noreturn]] void fail(const char* what, NTSTATUS st) {
    char status[] = " (0x00000000)";
    for (int i = 0; i < 8; ++i)
        status[4 + i] = "0123456789abcdef"[(static_cast<unsigned long>(st) >> (28 - 4 * i)) & 15];
    throwError(ErrorKind::Io, "crypto: ", what, status);
}

// bcrypt.dll is no KnownDLL: imported, it would be looked for beside the
// program first. It is loaded from System32 when first needed instead.
struct Cng {
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&BCryptSetProperty) SetProperty;
    decltype(&BCryptCreateHash) CreateHash;
    decltype(&BCryptHashData) HashData;
    decltype(&BCryptDuplicateHash) DuplicateHash;
    decltype(&BCryptFinishHash) FinishHash;
    decltype(&BCryptDestroyHash) DestroyHash;
    decltype(&BCryptGenerateSymmetricKey) GenerateSymmetricKey;
    decltype(&BCryptDecrypt) Decrypt;
    decltype(&BCryptDestroyKey) DestroyKey;
};

const Cng& cng() {
    static const Cng c = [] {
        Cng f{};
        using brevix::winapi::Proc;
        const wchar_t* dll = L"bcrypt.dll";
        f.OpenAlgorithmProvider = Proc<decltype(f.OpenAlgorithmProvider)>(dll, "BCryptOpenAlgorithmProvider");
        f.SetProperty = Proc<decltype(f.SetProperty)>(dll, "BCryptSetProperty");
        f.CreateHash = Proc<decltype(f.CreateHash)>(dll, "BCryptCreateHash");
        f.HashData = Proc<decltype(f.HashData)>(dll, "BCryptHashData");
        f.DuplicateHash = Proc<decltype(f.DuplicateHash)>(dll, "BCryptDuplicateHash");
        f.FinishHash = Proc<decltype(f.FinishHash)>(dll, "BCryptFinishHash");
        f.DestroyHash = Proc<decltype(f.DestroyHash)>(dll, "BCryptDestroyHash");
        f.GenerateSymmetricKey = Proc<decltype(f.GenerateSymmetricKey)>(dll, "BCryptGenerateSymmetricKey");
        f.Decrypt = Proc<decltype(f.Decrypt)>(dll, "BCryptDecrypt");
        f.DestroyKey = Proc<decltype(f.DestroyKey)>(dll, "BCryptDestroyKey");
        if (!f.OpenAlgorithmProvider || !f.SetProperty || !f.CreateHash || !f.HashData || !f.DuplicateHash ||
            !f.FinishHash || !f.DestroyHash || !f.GenerateSymmetricKey || !f.Decrypt || !f.DestroyKey)
            throwError(ErrorKind::Io, "crypto: bcrypt.dll cannot be loaded from the system folder");
        return f;
    }();
    return c;
}

NTSTATUS destroyKey(BCRYPT_KEY_HANDLE h) {
    return cng().DestroyKey(h);
}
NTSTATUS destroyHash(BCRYPT_HASH_HANDLE h) {
    return cng().DestroyHash(h);
}
using Key = brevix::winapi::CngKey<destroyKey>;
using Hash = brevix::winapi::CngHash<destroyHash>;

void check(NTSTATUS st, const char* what) {
    if (!BCRYPT_SUCCESS(st)) fail(what, st);
}

// Algorithm providers are opened once per process and kept.
BCRYPT_ALG_HANDLE provider(LPCWSTR alg, ULONG flags) {
    BCRYPT_ALG_HANDLE h = nullptr;
    check(cng().OpenAlgorithmProvider(&h, alg, nullptr, flags), "cannot open an algorithm provider");
    return h;
}
BCRYPT_ALG_HANDLE aesCbc() {
    static BCRYPT_ALG_HANDLE h = [] {
        BCRYPT_ALG_HANDLE a = provider(BCRYPT_AES_ALGORITHM, 0);
        check(
            cng().SetProperty(a, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_CBC, sizeof(BCRYPT_CHAIN_MODE_CBC), 0),
            "cannot select CBC");
        return a;
    }();
    return h;
}
BCRYPT_ALG_HANDLE sha1Alg() {
    static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA1_ALGORITHM, 0);
    return h;
}
BCRYPT_HASH_HANDLE newHash(BCRYPT_ALG_HANDLE alg) {
    BCRYPT_HASH_HANDLE h = nullptr;
    check(cng().CreateHash(alg, &h, nullptr, 0, nullptr, 0, 0), "cannot create a hash");
    return h;
}

// CNG lengths are 32-bit ULONGs, so longer data goes in pieces of at most 2^30 bytes: 2.5 GiB
// takes three calls. With n at 0 nothing is called and data is not touched.
void hashData(BCRYPT_HASH_HANDLE h, const uint8_t* data, size_t n) {
    while (n > 0) {
        ULONG step = ULONG(std::min<size_t>(n, 1u << 30));
        check(cng().HashData(h, (PUCHAR)data, step, 0), "hashing failed");
        data += step;
        n -= step;
    }
}

} // namespace

struct AesCbcDecryptor::Impl {
    Key key;
    // Working IV, overwritten by every Decrypt call; together with key it is the whole state of
    // the stream.
    uint8_t iv[16];
};

AesCbcDecryptor::AesCbcDecryptor(const uint8_t* key, size_t keyLen, const uint8_t iv[16])
    : impl_(std::make_unique<Impl>()) {
    if (keyLen != 16 && keyLen != 32) throwError(ErrorKind::Io, "crypto: unsupported AES key length");
    BCRYPT_KEY_HANDLE h = nullptr;
    check(cng().GenerateSymmetricKey(aesCbc(), &h, nullptr, 0, (PUCHAR)key, ULONG(keyLen), 0),
          "cannot create an AES key");
    impl_->key.Reset(h);
    std::memcpy(impl_->iv, iv, 16);
}

AesCbcDecryptor::~AesCbcDecryptor() = default;

void AesCbcDecryptor::decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (n % 16) throwError(ErrorKind::Io, "crypto: AES input is not a whole number of blocks");
    // CNG updates the IV buffer with the last ciphertext block, so the chain
    // continues across calls.
    while (n > 0) {
        ULONG step = ULONG(std::min<size_t>(n, size_t(1) << 30));
        ULONG done = 0;
        check(cng().Decrypt(impl_->key.Get(), (PUCHAR)in, step, nullptr, impl_->iv, 16, out, step, &done, 0),
              "AES decryption failed");
        in += step;
        out += step;
        n -= step;
    }
}

struct Sha1::Impl {
    Hash h;
};
Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
    impl_->h.Reset(newHash(sha1Alg()));
}
Sha1::~Sha1() = default;
void Sha1::update(const uint8_t* data, size_t n) {
    hashData(impl_->h.Get(), data, n);
}
std::array<uint8_t, 20> Sha1::peek() const {
    BCRYPT_HASH_HANDLE h = nullptr;
    check(cng().DuplicateHash(impl_->h.Get(), &h, nullptr, 0, 0), "cannot copy a hash");
    Hash copy(h);
    std::array<uint8_t, 20> d{};
    const NTSTATUS st = cng().FinishHash(copy.Get(), d.data(), 20, 0);
    copy.Reset();
    check(st, "SHA-1 failed");
    return d;
}
std::array<uint8_t, 20> Sha1::finish() {
    std::array<uint8_t, 20> d{};
    check(cng().FinishHash(impl_->h.Get(), d.data(), 20, 0), "SHA-1 failed");
    return d;
}

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t n) {
    Sha1 h;
    h.update(data, n);
    return h.finish();
}
} // namespace rar::crypto
