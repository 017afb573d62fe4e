#pragma once
// A registry key opened for reading, closed when it goes out of scope.
#include <windows.h>

#include <string>

#include "winapi/unique_handle.hpp"

namespace brevix::winapi {

class RegistryKey {
  public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Close(); }

    // False when the key does not exist or cannot be opened for reading.
    bool OpenReadOnly(HKEY root, const std::wstring& path);
    void Close();

    // A string value up to its first NUL, unexpanded, into text. What the
    // system said: ERROR_FILE_NOT_FOUND when the value does not exist,
    // ERROR_UNSUPPORTED_TYPE for a value that is not a string.
    LSTATUS ReadString(const std::wstring& name, std::wstring& text) const;

  private:
    RegistryHandle key_;
};

} // namespace brevix::winapi
