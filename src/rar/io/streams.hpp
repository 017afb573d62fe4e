#pragma once
// An entry's packed bytes, joined across volumes and decrypted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rar/common/entry.hpp"
#include "rar/common/stream.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

// Reads the segments one after another.
std::unique_ptr<InputStream> makeSegmentStream(VolumeSet& vols, std::vector<DataSegment> segs);
// Decryption of a whole stream by a block cipher (length a multiple of 16; a
// trailing partial block is dropped); what it held in the clear is wiped.
std::unique_ptr<InputStream> makeBlockDecryptStream(std::unique_ptr<InputStream> in,
                                                    std::unique_ptr<crypto::BlockDecryptor> cipher);
// AES-CBC over makeBlockDecryptStream. keyLen is 16 or 32.
std::unique_ptr<InputStream> makeAesCbcStream(std::unique_ptr<InputStream> in, const uint8_t* key, size_t keyLen,
                                              const uint8_t iv[16]);

} // namespace rar
