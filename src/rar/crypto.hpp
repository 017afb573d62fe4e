#pragma once
// Cryptographic primitives the readers need, over the platform's library:
// OpenSSL libcrypto natively (crypto_openssl.cpp), Windows CNG (crypto_win.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rar::crypto {

// Overwrites memory that held a password or key with zeros. The writes are
// volatile, so the compiler cannot drop them as dead stores.
inline void wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}
// The whole buffer of s, also the part beyond its current length; s ends empty.
inline void wipe(std::string& s) {
    s.resize(s.capacity());
    wipe(s.data(), s.size());
    s.clear();
}
// Wipes a string when it goes out of scope, whichever way that happens.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& s) : s_(s) {}
    ~WipeOnExit() { wipe(s_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& s_;
};

// AES-CBC decryption without padding; the chaining state carries over between
// calls, so a stream can be decrypted in pieces. keyLen is 16 or 32.
class AesCbcDecryptor {
public:
    AesCbcDecryptor(const uint8_t* key, size_t keyLen, const uint8_t iv[16]);
    ~AesCbcDecryptor();
    AesCbcDecryptor(const AesCbcDecryptor&) = delete;
    AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;
    // n must be a multiple of 16. In place is allowed (in == out).
    void decrypt(const uint8_t* in, uint8_t* out, size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void update(const uint8_t* data, size_t n);
    // Digest of everything so far, without ending the computation.
    std::array<uint8_t, 20> peek() const;
    std::array<uint8_t, 20> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const uint8_t* data, size_t n);
    std::array<uint8_t, 32> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t n);
std::array<uint8_t, 32> sha256(const uint8_t* data, size_t n);
std::array<uint8_t, 32> hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data,
                                   size_t n);

// PBKDF2-HMAC-SHA256, first 32-byte block only, reported at several iteration
// counts of one chain: out[i] is the value after counts[i] iterations.
// counts must be ascending and non-zero. (RAR 5 takes its key, its hash key and
// its password check from one chain at n, n+16 and n+32.)
std::vector<std::array<uint8_t, 32>> pbkdf2HmacSha256(const uint8_t* password, size_t passwordLen,
                                                      const uint8_t* salt, size_t saltLen,
                                                      const std::vector<uint32_t>& counts);

} // namespace rar::crypto
