#pragma once
// The system's random source (getrandom; BCryptGenRandom loaded from
// System32), for what must differ from run to run: the seeds of hash tables
// that crafted names could otherwise pile into one probe run.
#include <cstddef>
#include <cstdint>

namespace rar {

// Fills out; false when the system gave nothing (out is then unchanged).
bool systemRandom(uint8_t* out, size_t n);

// SipHash with c rounds per word and d at the end (1 and 3: SipHash-1-3) of
// data under the 128-bit key k0, k1.
uint64_t sipHash(uint64_t k0, uint64_t k1, const void* data, size_t n, int c = 1, int d = 3);

} // namespace rar
