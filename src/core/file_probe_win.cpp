#include "core/file_probe.hpp"
#include "core/path_rules.hpp"

#include <windows.h>

namespace brevix {

bool EntryExists(const std::wstring& path) {
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    WIN32_FIND_DATAW data;
    const HANDLE found = FindFirstFileW(path.c_str(), &data);
    const bool exists = found != INVALID_HANDLE_VALUE;
    if (exists)
        FindClose(found);
    SetErrorMode(previous);
    return exists;
}

bool FileFound(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ExeFolder() { return FolderPart(ProgramPath()); }

} // namespace brevix
