// See web_mark.hpp.
#include "sfx/web_mark.hpp"
#include "winapi/unique_handle.hpp"

#include <windows.h>

namespace sfx {

namespace {

// A real one is a few lines of text; anything longer is not copied.
constexpr DWORD kMaxMark = 64 * 1024;

std::string g_mark;

} // namespace

void loadWebMark(const std::wstring& self) {
    g_mark.clear();
    const brevix::winapi::FileHandle h(CreateFileW((self + L":Zone.Identifier").c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        // No stream (or none possible there): nothing to pass on.
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) return;
    } else {
        LARGE_INTEGER size{};
        DWORD got = 0;
        if (GetFileSizeEx(h.Get(), &size) && size.QuadPart > 0 && size.QuadPart <= kMaxMark) {
            g_mark.resize(size_t(size.QuadPart));
            if (ReadFile(h.Get(), g_mark.data(), DWORD(g_mark.size()), &got, nullptr) && got == g_mark.size()) return;
        }
    }
    // There but unreadable (locked, denied, empty, too long): the files still
    // came from the internet.
    g_mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
}

const std::string& webMark() {
    return g_mark;
}

} // namespace sfx
