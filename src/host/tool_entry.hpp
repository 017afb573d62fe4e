#pragma once
// The program's entry in the host's tool list: section "Brevix_1" of the
// host's tools.ini, written through the private-profile functions so that
// the file's other sections stay as they are and its encoding is kept.
#include <string>

namespace brevix {

// Writes the keys in the order the host lists them; a missing file is
// created. Throws Failure("Unable to write to <toolFile>") when a write fails.
void WriteToolEntry(const std::wstring& toolFile, const std::wstring& cmd, const std::wstring& caption);
// The program's path as the host's ANSI tool file can hold it: the path
// itself when the system's code page has all its characters, else its short
// (8.3) form; throws Failure when neither can be expressed.
std::wstring PathForToolFile(const std::wstring& path);
// Removes the whole section; throws like WriteToolEntry.
void RemoveToolEntry(const std::wstring& toolFile);

} // namespace brevix
