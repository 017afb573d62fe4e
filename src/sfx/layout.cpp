// Keeps the reader's RAR signature constants off 16-byte boundaries inside
// the module; see lean_reader.cmake. The linker sorts .text$* sections by
// name, so these come right before the constants (.text$zzsig2, .text$zzsig3,
// each 16 bytes, 8-byte aligned): a 16-byte anchor on a boundary, then a
// filler that lean_reader.cmake cuts to 8 bytes, so each constant starts
// 8 bytes past a boundary.
#include "layout.hpp"

#ifdef __GNUC__
namespace {
__attribute__((section(".text$zzsig0"), aligned(16), used)) const unsigned char kAnchor[16] = {};
__attribute__((section(".text$zzsig1"), aligned(8), used)) const unsigned char kFiller[8] = {};
} // namespace

namespace sfx {
const void* const kLayoutFillers[2] = {kAnchor, kFiller};
} // namespace sfx
#endif
