#include "core/native_file.hpp"

#include <algorithm>

namespace brevix {

uint64_t NativeFile::CopyFrom(NativeFile& from, uint64_t n, char* buffer, size_t bufferSize) {
    uint64_t total = CopyBySystem(from, n);
    while (total < n) {
        const size_t got = from.Read(buffer, static_cast<size_t>(std::min<uint64_t>(n - total, bufferSize)));
        if (got == 0) break;
        Write(buffer, got);
        total += got;
    }
    return total;
}

} // namespace brevix
