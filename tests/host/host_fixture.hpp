#pragma once
// What the host tests share: a private temporary folder and a clean view of
// the host's registry keys, restored when the test ends.
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace brevix::test {

namespace fs = std::filesystem;

// Moves "Software\Quorrel Software" of the current user aside so that a test
// starts with neither host key, and puts it back afterwards.
class HostRegistry {
  public:
    HostRegistry();
    ~HostRegistry();
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    // key is "VN5" or "VNTools".
    static void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ);
    // Stores `bytes` as given: no terminating NUL is added.
    static void SetRaw(const wchar_t* key, const wchar_t* name, DWORD type, const void* bytes, DWORD size);
    static void CreateKey(const wchar_t* key);
    // Removes both keys.
    static void Clear();

  private:
    bool saved_ = false;
};

// A language or INI file as Windows reads it under every code page: UTF-16LE with a BOM.
void WriteUtf16(const fs::path& path, const std::wstring& text);

} // namespace brevix::test
