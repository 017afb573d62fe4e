#pragma once
// Conversions between the program's wide strings and the POSIX build's UTF-8 paths.
#include <string>

namespace brevix {
std::string ToNativePath(const std::wstring& path);
std::wstring FromNativePath(const std::string& path);
} // namespace brevix
