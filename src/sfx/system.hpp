#pragma once
// What the extraction run needs from the system it runs on: its words for an
// error code, why a read failed, and names as the window shows them. The
// modules get the Win32 answers (system_win.cpp, files_win.cpp); the native
// tests give their own.
#include <string>

namespace sfx {

// A UTF-8 name (already escaped for display) as text for the window.
std::wstring shownText(const std::string& utf8);
// The system's reason for an error code; empty when it has none.
std::wstring systemReason(unsigned long code);
// Whether the code says the disk is full.
bool diskFull(unsigned long code);
// The system's code for the last read of the archive that failed (0 when it
// gave none), taken once: the next call gives 0 until another read fails.
unsigned long takeReadError();

} // namespace sfx
