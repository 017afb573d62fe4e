#pragma once
// String rules for Windows paths and the program's arguments. They work on
// UTF-16 (wchar_t) strings and never touch the file system.
#include <string>
#include <vector>

namespace brevix {

std::wstring FileNamePart(const std::wstring& path);
std::wstring ExtensionPart(const std::wstring& path);
std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& ext);
std::wstring WithSeparator(const std::wstring& path);
std::wstring WithoutSeparator(const std::wstring& path);
std::wstring BlankQuotes(const std::wstring& s);
std::wstring AsciiLower(const std::wstring& s);

// The folder part of a full program path, separator included.
std::wstring FolderPart(const std::wstring& path);

// Splits a process command line the way the program's argument access does:
// runs of control characters and blanks separate, quotes group and vanish, and
// an empty "" pair where an argument would start is skipped. The first element
// is the command line's own program token.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// "name.rar" -> "name.exe"; the destination the window proposes for an archive.
std::wstring DestinationFor(const std::wstring& archive);
// A destination inside a chosen folder.
std::wstring DestinationInFolder(const std::wstring& folder, const std::wstring& archive);
// True for an argument the host may hand over as an archive.
bool IsRarName(const std::wstring& path);

} // namespace brevix
