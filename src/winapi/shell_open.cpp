#include "winapi/shell_open.hpp"

#include <windows.h>
#include <shellapi.h>

namespace brevix::winapi {

void OpenWithShell(const std::wstring& path, HWND owner) {
    // The result is not examined: the new program reports its own problems.
    ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace brevix::winapi
