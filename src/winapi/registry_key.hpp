#pragma once
// A registry key opened for reading, closed when it goes out of scope.
#include <windows.h>

#include <string>

#include "winapi/unique_handle.hpp"

namespace brevix {

class RegistryKey {
  public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Close(); }

    // False when the key does not exist or cannot be opened for reading.
    bool OpenReadOnly(HKEY root, const std::wstring& path);
    void Close();

    // A string value up to its first NUL, unexpanded; empty when the value
    // does not exist. Throws Failure for a value of another type or one that
    // cannot be read.
    std::wstring ReadString(const std::wstring& name) const;

  private:
    winapi::RegistryHandle key_;
};

} // namespace brevix
