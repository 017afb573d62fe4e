#pragma once
// The standard RAR 2.9 filters. Archives carry them as RarVM programs; we
// recognise each by its byte length and CRC32 and run a native version.
#include <cstddef>
#include <cstdint>

namespace rar::unpack3 {

enum class Rar3Filter { Unknown, E8, E8E9, Itanium, Delta, Rgb, Audio };

Rar3Filter identifyFilter(const uint8_t* code, size_t n);

// Largest block a filter may work on: the program's memory below its globals.
constexpr uint32_t kFilterMaxBlock = 0x3C000;
// Filters writing their output after their input need twice the block.
constexpr uint32_t kFilterMemSize = 0x40000;

// Runs the filter over mem[0, len). mem must hold kFilterMemSize + 4 bytes.
// r holds the seven initial register values (r[4] is the block length);
// fileOffset is the block's position in the file. Returns where in mem the
// len output bytes start. Throws rar::Error (Corrupt) on parameters no
// RAR version would produce.
uint32_t runFilter(Rar3Filter type, uint8_t* mem, uint32_t len, const uint32_t r[7], uint32_t fileOffset);

} // namespace rar::unpack3
