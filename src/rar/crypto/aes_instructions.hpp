#pragma once
// AES-CBC decryption on the processor's AES instructions (x86-64), used by the
// native build before it loads a library for it: making libcrypto's first
// cipher (loading, providers, algorithm fetch) cost about 2.3 ms of CPU time,
// more than decrypting a RAR 5 archive's headers and an entry.
#include <cstddef>
#include <cstdint>

namespace rar::crypto {

// Whether this build and this processor have them (cpuid, once).
bool aesHasInstructions();

// Only where aesHasInstructions(). keyLen is 16 or 32; n a multiple of 16;
// in == out allowed. The chaining state carries over between calls.
class AesInstructionsCbc {
  public:
    AesInstructionsCbc(const uint8_t* key, size_t keyLen, const uint8_t iv[16]);
    ~AesInstructionsCbc();
    AesInstructionsCbc(const AesInstructionsCbc&) = delete;
    AesInstructionsCbc& operator=(const AesInstructionsCbc&) = delete;
    void decrypt(const uint8_t* in, uint8_t* out, size_t n);

  private:
    alignas(16) uint8_t keys_[15 * 16]; // the decryption schedule, last round key first
    alignas(16) uint8_t iv_[16];
    int rounds_ = 0;
};

} // namespace rar::crypto
