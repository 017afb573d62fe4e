#pragma once
#include <cstddef>
#include <cstdint>

namespace rar {

// CRC32 (IEEE, reflected, as zip/RAR use). Pass the previous value to continue.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t prev = 0);
// Its byte table (256 entries), which the RAR 1.5 and 2.x ciphers are keyed through.
const uint32_t* crc32Table();

} // namespace rar
