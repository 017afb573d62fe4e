#pragma once
// The extended-length form (\\?\C:\..., \\?\UNC\server\...) reaches a path
// past MAX_PATH whatever the system's long-path setting is. Header-only: the
// self-extractor modules and rarx use it too.
#include <windows.h>

#include <string>

namespace brevix::winapi {

// The \\?\ form of an absolute path; a path that is neither on a drive nor on
// a share, or already in that form, comes back with backslashes only.
inline std::wstring LongPathForm(std::wstring full) {
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    // The prefix put in place: one call, where joining new strings took two.
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.size() < 2) return full;
    if (full[1] == L':')
        full.replace(0, 0, L"\\\\?\\");
    else if (full[0] == L'\\' && full[1] == L'\\')
        full.replace(0, 2, L"\\\\?\\UNC\\");
    return full;
}

// A path the system reaches however long it is: a short one as it is, a long
// one made absolute and in the \\?\ form.
inline std::wstring ReachablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), n, full.data(), nullptr));
    return LongPathForm(std::move(full));
}

} // namespace brevix::winapi
