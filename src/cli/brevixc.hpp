#pragma once
// What brevixc does in the system's own way: brevixc_win.cpp and
// brevixc_posix.cpp. The rest of it (brevixc.cpp) is the same everywhere.
#include <cstdio>
#include <string>
#include <vector>

namespace brevix::cli {

// The run of the converter on its arguments (without the program's name); the exit code.
int Run(const std::vector<std::wstring>& args);

// The system's folder separator.
extern const wchar_t kSeparator;
// ARCHIVE with the extension .exe: the window's rule, with the system's separators.
std::wstring DefaultDestination(const std::wstring& archive);
// Where a package installs the modules, relative to brevixc's own folder; empty
// where nothing is installed that way.
std::wstring InstalledModuleFolder();
// A path as the reader takes it: UTF-8.
std::string ReaderPath(const std::wstring& path);
void Print(FILE* to, const std::wstring& text);
void PrintUtf8(FILE* to, const std::string& text);
// Whether the system can open the new program for --test: only Windows can.
bool CanOpenProgram();
void OpenProgram(const std::wstring& path);

} // namespace brevix::cli
