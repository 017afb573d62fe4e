/*
 * Asks Windows for the path with a buffer that doubles until the result fits, giving an empty
 * string on failure.
 */
#pragma once
#include <windows.h>

#include <string>

namespace brevix::winapi {

// The running program's full path, however long.
inline std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A count equal to the buffer's size means the path was cut off, so 260 characters become
        // 520.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

} // namespace brevix::winapi
