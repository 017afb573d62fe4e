#pragma once
// Cryptographic primitives the readers need. AES and SHA-1 over the platform's
// library: OpenSSL libcrypto natively (crypto_openssl.cpp), Windows CNG
// (crypto_win.cpp); SHA-256, HMAC and PBKDF2 our own (sha256.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rar/common/wipe.hpp"

namespace rar::crypto {

// A cipher that decrypts whole 16-byte blocks in place, keeping its chaining
// state between calls (AES-CBC, the RAR 2.x cipher).
class BlockDecryptor {
  public:
    virtual ~BlockDecryptor() = default;
    // n is a multiple of 16.
    virtual void decrypt(uint8_t* data, size_t n) = 0;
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

// Where SHA-256 runs: on the processor's SHA instructions when it has them,
// else portable code (which a test can also ask for).
enum class Sha256Code { Best, Portable };
bool sha256HasInstructions();

class Sha256 {
  public:
    explicit Sha256(Sha256Code code = Sha256Code::Best);
    // Goes on from a state after bytesDone bytes, a whole number of blocks.
    Sha256(Sha256Code code, const uint32_t state[8], uint64_t bytesDone);
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const uint8_t* data, size_t n);
    std::array<uint8_t, 32> finish();

  private:
    uint32_t state_[8];
    uint8_t block_[64];
    uint64_t total_ = 0;
    Sha256Code code_;
};

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t n);
std::array<uint8_t, 32> sha256(const uint8_t* data, size_t n);
std::array<uint8_t, 32> hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t n);

// PBKDF2-HMAC-SHA256, first 32-byte block only, reported at several iteration
// counts of one chain: out[i] is the value after counts[i] iterations.
// counts must be ascending and non-zero. (RAR 5 takes its key, its hash key and
// its password check from one chain at n, n+16 and n+32.)
std::vector<std::array<uint8_t, 32>> pbkdf2HmacSha256(const uint8_t* password, size_t passwordLen, const uint8_t* salt,
                                                      size_t saltLen, const std::vector<uint32_t>& counts,
                                                      Sha256Code code = Sha256Code::Best);

} // namespace rar::crypto
