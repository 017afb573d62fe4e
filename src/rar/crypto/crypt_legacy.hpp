#pragma once
// The ciphers of RAR 1.4, 1.5 and 2.x archives, before AES: keyed from the
// password alone (no salt), with nothing in the archive to check the
// password against, so a wrong one shows only as damaged data.
#include "rar/common/stream.hpp"
#include "rar/crypto/crypto.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace rar {

// RAR 1.4: three key bytes summed and rotated from the password, subtracted
// from each byte.
std::unique_ptr<InputStream> makeRar13CryptStream(std::unique_ptr<InputStream> in, const std::string& password);
// RAR 1.5 (unpack version 15): a byte stream cipher from CRC-derived keys.
std::unique_ptr<InputStream> makeRar15CryptStream(std::unique_ptr<InputStream> in, const std::string& password);
// RAR 2.x (unpack versions 20 and 26): a 16-byte block cipher with a
// password-shuffled substitution table; the data is padded to whole blocks
// (the stream drops a trailing partial block).
std::unique_ptr<crypto::BlockDecryptor> makeRar20Decryptor(const std::string& password);

} // namespace rar
