// How much memory the reader may claim for a window by default, and how
// large blocks are backed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "rar/common/memory.hpp"
#include "rar/common/options.hpp"

namespace rar {

uint64_t defaultMaxDictionary() {
    uint64_t cap = uint64_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        // Half of it: the rest of the program and the system need room too.
        const uint64_t half = uint64_t(pages) / 2 * uint64_t(pageSize);
        if (half < cap) cap = half;
    }
    return cap;
}

void adviseLargeBlock(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the block can be backed so; a failure
    // (no such pages here) leaves small ones.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(kLarge - 1);
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

void prefaultBlock(void* p, size_t size) {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: the block's first and last may be shared with other
    // allocations. A kernel without it refuses, and the pages fault as before.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

} // namespace rar
