// How much memory the reader may claim for a window by default.
#include <windows.h>

#include "rar/common/options.hpp"

namespace rar {

uint64_t defaultMaxDictionary() {
    uint64_t cap = uint64_t(1) << 30;
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    // Half of it: the rest of the program and the system need room too.
    if (GlobalMemoryStatusEx(&m) && m.ullTotalPhys / 2 < cap) cap = m.ullTotalPhys / 2;
    return cap;
}

} // namespace rar
