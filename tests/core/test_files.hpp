#pragma once
// Real files in a fresh temporary folder, for tests that touch the disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include "core/native_path.hpp"
#endif

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace brevix::test {

namespace fs = std::filesystem;

// The program's wide form of a path, whatever the test's locale is.
inline std::wstring W(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return FromNativePath(path.string());
#endif
}

// A file of the given size whose blocks are not really written.
inline void MakeSparseFile(const fs::path& path, uint64_t size) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
#else
    WriteBytes(path, "");
    fs::resize_file(path, size);
#endif
}

} // namespace brevix::test
