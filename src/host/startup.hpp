#pragma once
// Pieces of the start-up sequence that need no window.
#include <string>

namespace brevix {

// Argument n of the program: 0 is the program's full path, the others come
// from the process command line; a missing one is "".
std::wstring ProgramArgument(size_t n);

// The folder whose tools.ini lists the host's tools: the installed host's
// folder without its trailing separator, otherwise the tools package's
// folder as stored.
std::wstring FindHostDir();

} // namespace brevix
