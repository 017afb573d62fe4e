/*
 * Declares the pointer table for the layout fillers, under GNU-compatible compilers only.
 */
#pragma once
namespace sfx {
#ifdef __GNUC__
extern const void* const kLayoutFillers[2];
#endif
} // namespace sfx
