// See web_mark.hpp.
#include "sfx/web_mark.hpp"
#include "winapi/unique_handle.hpp"

#include <windows.h>

namespace sfx {

namespace {

constexpr wchar_t kStream[] = L":Zone.Identifier";
// A real one is a few lines of text; anything longer is not copied.
constexpr DWORD kMaxMark = 64 * 1024;

std::string g_mark;

} // namespace

void loadWebMark(const std::wstring& self) {
    g_mark.clear();
    const brevix::winapi::FileHandle h(CreateFileW((self + kStream).c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return;
    LARGE_INTEGER size{};
    DWORD got = 0;
    if (GetFileSizeEx(h.Get(), &size) && size.QuadPart > 0 && size.QuadPart <= kMaxMark) {
        g_mark.resize(size_t(size.QuadPart));
        if (!ReadFile(h.Get(), g_mark.data(), DWORD(g_mark.size()), &got, nullptr) || got != g_mark.size())
            g_mark.clear();
    }
}

void copyWebMark(const std::wstring& file) {
    if (g_mark.empty()) return;
    // A read-only file takes no new stream: lift the attribute for the write.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    {
        const brevix::winapi::FileHandle h(CreateFileW((file + kStream).c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD wrote = 0;
        if (h) WriteFile(h.Get(), g_mark.data(), DWORD(g_mark.size()), &wrote, nullptr);
    }
    if (readOnly) SetFileAttributesW(file.c_str(), attributes);
}

} // namespace sfx
