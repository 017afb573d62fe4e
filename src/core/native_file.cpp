/*
 * Holds the parts of file handling that need no system call of their own: naming temporaries and
 * finishing a copy.
 */
#include "core/native_file.hpp"

#include <algorithm>

namespace brevix {

std::wstring TemporaryName(size_t nameLength, uint64_t random) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    const auto hex = [&](size_t count) {
        std::wstring digits;
        // The lowest digit comes first: 0x1a with count 2 gives "a1".
        for (size_t i = 0; i < count; ++i) digits += kHex[(random >> (4 * i)) & 0xF];
        return digits;
    };
    const std::wstring roomy = L"~bx" + hex(8) + L".tmp";
    if (nameLength >= roomy.size()) return roomy;
    // Length 10 gives "~" and 9 digits; length 3 still gets 4 digits.
    return L"~" + hex(std::max<size_t>(nameLength, 5) - 1);
}

uint64_t NativeFile::CopyFrom(NativeFile& from, uint64_t n, char* buffer, size_t bufferSize) {
    uint64_t total = CopyBySystem(from, n);
    // Goes on from where the system's copy left both files.
    while (total < n) {
        const size_t got = from.Read(buffer, static_cast<size_t>(std::min<uint64_t>(n - total, bufferSize)));
        if (got == 0) break;
        Write(buffer, got);
        total += got;
    }
    return total;
}

} // namespace brevix
