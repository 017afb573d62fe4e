/*
 * Turns a RAR 5 password into its three 32-byte chain values and works with the results: testing
 * the stored check record and keying checksums. deriveKeys comes first, as its hashKey feeds both
 * MAC functions, while checkRecordIntact needs no key.
 */
#include "rar/crypto/rar5_kdf.hpp"
#include "rar/common/error.hpp"
#include "rar/crypto/crypto.hpp"

#include <cstring>

namespace rar::rar5 {

Keys deriveKeys(const std::string& password, const uint8_t salt[16], unsigned kdfLog2) {
    if (kdfLog2 > kMaxKdfLog2) throwError(ErrorKind::Unsupported, "RAR5: key derivation count too large");
    // The limit above keeps the shift and the additions within 32 bits. A kdfLog2 of 15 gives
    // counts 32768, 32784 and 32800, ascending as pbkdf2HmacSha256 needs.
    const uint32_t n = uint32_t(1) << kdfLog2;
    auto chain = crypto::pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(password.data()), password.size(), salt, 16,
                                          {n, n + 16, n + 32});
    Keys k;
    k.key = chain[0];
    k.hashKey = chain[1];
    // Folds 32 bytes into 8: check[0] is the XOR of bytes 0, 8, 16 and 24. It relies on check
    // starting at zero.
    for (size_t i = 0; i < 32; ++i) k.check[i % 8] ^= chain[2][i];
    for (auto& c : chain) crypto::wipe(c.data(), c.size());
    return k;
}

bool checkRecordIntact(const uint8_t record[12]) {
    auto d = crypto::sha256(record, 8);
    return std::memcmp(d.data(), record + 8, 4) == 0;
}

uint32_t macCrc32(const std::array<uint8_t, 32>& hashKey, uint32_t crc) {
    uint8_t raw[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    auto d = crypto::hmacSha256(hashKey.data(), hashKey.size(), raw, 4);
    uint32_t out = 0;
    // XORs the MAC as eight little-endian words: bytes 0, 4, 8 and so on land in the low eight
    // bits.
    for (size_t i = 0; i < d.size(); ++i) out ^= uint32_t(d[i]) << ((i & 3) * 8);
    return out;
}

std::array<uint8_t, 32> macBlake2(const std::array<uint8_t, 32>& hashKey, const std::array<uint8_t, 32>& digest) {
    return crypto::hmacSha256(hashKey.data(), hashKey.size(), digest.data(), digest.size());
}

} // namespace rar::rar5
