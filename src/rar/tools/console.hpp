#pragma once
// Terminal helpers for rarx that differ per platform.
#include <string>
#include <vector>

namespace rarx {
// The tool on its arguments, the program's name first, as UTF-8; the exit code (rarx.cpp).
int run(const std::vector<std::string>& args);
// Prepares stdout/stderr for UTF-8 text.
void initConsole();
// Prompts on stderr and reads a line from the terminal without echo.
// Returns false at end of input. Leaves no copy of the line behind (out is
// the caller's to wipe).
bool readPassword(const std::string& prompt, std::string& out);
} // namespace rarx
