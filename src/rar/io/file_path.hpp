#pragma once
// File names as the reader opens them.
#include <filesystem>
#include <string>

namespace rar {

// A UTF-8 name as the system's path.
std::filesystem::path pathFromUtf8(const std::string& s);
// The path to open: on Windows an absolute one in the \\?\ form, so that
// archives below folders deeper than MAX_PATH open too (file_sources_win.cpp).
std::filesystem::path openablePath(const std::string& utf8);

} // namespace rar
