// How much memory the reader may claim for a window by default.
#include <unistd.h>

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

} // namespace rar
