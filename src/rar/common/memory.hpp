#pragma once
// Large blocks (decoder windows, PPMd models) and how the system backs them.
#include <cstddef>

namespace rar {

// adviseLargeBlock asks the system to back the block with large pages where
// it can: a window of tens of MiB is otherwise faulted in one small page at a
// time, which can cost more than decoding into it. prefaultBlock backs the
// first size bytes of a new block with memory in one call where the system
// can: one fault a page costs more than the writes that follow on a small
// entry (more so in a virtual machine). Both are only advice; the block works
// either way. Nothing to do on Windows, whose large pages need a privilege.
#ifdef _WIN32
inline void adviseLargeBlock(void*, size_t) {}
inline void prefaultBlock(void*, size_t) {}
#else
void adviseLargeBlock(void* p, size_t size); // memory_posix.cpp
void prefaultBlock(void* p, size_t size);
#endif

} // namespace rar
