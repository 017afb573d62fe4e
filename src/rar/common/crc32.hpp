#pragma once
#include <cstddef>
#include <cstdint>

namespace rar {

// CRC32 (IEEE, reflected, as zip/RAR use). Pass the previous value to continue.
// Carry-less multiplication where the processor has it (x86-64, checked at
// run time), otherwise crc32Portable.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t prev = 0);
// The same without processor-specific instructions (for the tests).
uint32_t crc32Portable(const uint8_t* data, size_t n, uint32_t prev = 0);
// Its byte table (256 entries), which the RAR 1.5 and 2.x ciphers are keyed through.
const uint32_t* crc32Table();
// RAR 1.4's 16-bit checksum of file data: add each byte, rotate left by one.
// Pass the previous value to continue (0 to start).
uint16_t rar14Checksum(const uint8_t* data, size_t n, uint16_t prev = 0);

} // namespace rar
