/*
 * Probes files through Win32 search and attribute calls, and cuts the program's folder from its
 * full path.
 */
#include "core/file_probe.hpp"
#include "core/path_rules.hpp"

#include <windows.h>

#include "winapi/program_path.hpp"
#include "winapi/unique_handle.hpp"

namespace brevix {

bool EntryExists(const std::wstring& path) {
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    WIN32_FIND_DATAW data;
    const bool exists = static_cast<bool>(winapi::FindHandle(FindFirstFileW(path.c_str(), &data)));
    // The error mode belongs to the whole process, so the previous one is put back once the search
    // is over.
    SetErrorMode(previous);
    return exists;
}

bool FileFound(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ProgramPath() {
    return winapi::ProgramPath();
}

std::wstring ExeFolder() {
    return FolderPart(ProgramPath());
}

} // namespace brevix
