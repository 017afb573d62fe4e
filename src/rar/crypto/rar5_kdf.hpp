#pragma once
// RAR 5 password handling: one PBKDF2-HMAC-SHA256 chain gives the AES-256
// key, the key that turns stored checksums into MACs, and the password check.
#include <array>
#include <cstdint>
#include <string>

#include "rar/common/wipe.hpp"

namespace rar::rar5 {

constexpr unsigned kMaxKdfLog2 = 24;

// Every copy wipes itself when it goes.
struct Keys {
    Keys() = default;
    Keys(const Keys&) = default;
    Keys& operator=(const Keys&) = default;
    ~Keys() {
        crypto::wipe(key.data(), key.size());
        crypto::wipe(hashKey.data(), hashKey.size());
        crypto::wipe(check.data(), check.size());
    }
    std::array<uint8_t, 32> key{};     // AES-256 key for data or headers
    std::array<uint8_t, 32> hashKey{}; // keys CRC32 and BLAKE2sp of encrypted entries
    std::array<uint8_t, 8> check{};    // compared with the stored password check
};

// Throws Error(Unsupported) when kdfLog2 exceeds kMaxKdfLog2.
Keys deriveKeys(const std::string& passwordUtf8, const uint8_t salt[16], unsigned kdfLog2);

// Validates a stored 12-byte check record (8 check bytes + 4 bytes of their
// SHA-256); a record that fails is treated as absent, since a damaged check
// must not reject the right password.
bool checkRecordIntact(const uint8_t record[12]);

// Checksums of encrypted entries are stored as MACs keyed with hashKey.
uint32_t macCrc32(const std::array<uint8_t, 32>& hashKey, uint32_t crc);
std::array<uint8_t, 32> macBlake2(const std::array<uint8_t, 32>& hashKey, const std::array<uint8_t, 32>& digest);

} // namespace rar::rar5
