#pragma once
#include <cstdint>
#include <string>

namespace rar {

// RAR 3/4 key derivation (AES-128 key and IV from password and 8-byte salt;
// salt may be nullptr for archives that store none). Costs 2^18 SHA-1 rounds.
void rar3DeriveKey(const std::string& passwordUtf8, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16]);

} // namespace rar
