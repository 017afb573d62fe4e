#pragma once
// The few file-system operations std::filesystem does not do portably
// (MinGW's library has no symbolic links): platform_posix.cpp / platform_win.cpp.
#include <cstdint>
#include <filesystem>

namespace rar::platform {

// True for a symbolic link, a junction or any other reparse point: things
// that extraction must never pass through.
bool isLink(const std::filesystem::path& p);
// Creates a symbolic link at link pointing to target (relative as given).
// Throws rar::Error(Io) on failure.
void makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link, bool directory);

} // namespace rar::platform
