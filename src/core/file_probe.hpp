#pragma once
#include <string>

namespace brevix {

// True when a directory search for path finds any entry, file or folder.
// Wildcards match as a pattern; a trailing separator finds nothing. The
// system's critical-error boxes are off while it searches.
bool EntryExists(const std::wstring& path);

// True when path names an existing file; a folder does not count.
bool FileFound(const std::wstring& path);

// Full path of the running program.
std::wstring ProgramPath();
// Folder of the running program, separator included.
std::wstring ExeFolder();

} // namespace brevix
