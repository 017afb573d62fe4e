#pragma once
#include <string>

struct HWND__;

namespace brevix::winapi {
// Asks the shell to "open" a file; what it starts runs on its own.
void OpenWithShell(const std::wstring& path, HWND__* owner);
} // namespace brevix::winapi
