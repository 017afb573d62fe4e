#include "core/native_path.hpp"

#include <cstdint>

#include "rar/common/utf.hpp"

namespace brevix {

std::string ToNativePath(const std::wstring& path) {
    std::string out;
    // wchar_t holds whole code points here (UTF-32).
    for (const wchar_t wc : path) rar::appendUtf8(out, static_cast<uint32_t>(wc));
    return out;
}

std::wstring FromNativePath(const std::string& path) {
    std::wstring out;
    size_t i = 0;
    while (i < path.size()) {
        const auto b = static_cast<unsigned char>(path[i]);
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        // With size 3, i = 1 and extra = 2, the last byte would be at index 3, past the end, so
        // only the lead byte is replaced and decoding resumes at the next one.
        if (extra < 0 || i + static_cast<size_t>(extra) >= path.size() + (extra == 0 ? 1 : 0)) {
            out += L'\uFFFD'; // stray or truncated byte
            ++i;
            continue;
        }
        // The mask drops the lead byte's length bits: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3F);
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

} // namespace brevix
