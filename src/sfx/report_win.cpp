// The module's messages: on the standard streams when silent, in message boxes otherwise.
#include "sfx/module_win.hpp"

#include "winapi/utf.hpp"

namespace sfx {

bool writeStd(DWORD which, const std::wstring& s, bool line) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return false;
    std::string u = brevix::winapi::WideToUtf8(s);
    if (line) u += '\n';
    DWORD wrote = 0;
    return WriteFile(h, u.data(), DWORD(u.size()), &wrote, nullptr) != 0;
}

void tell(bool silent, const wchar_t* message, const wchar_t* reason, HWND owner) {
    std::wstring m = message;
    if (reason) {
        m += L'\n';
        m += reason;
    }
    if (silent)
        writeStd(STD_ERROR_HANDLE, m, true);
    else
        MessageBoxW(owner, m.c_str(), text::Title, MB_ICONERROR);
}

} // namespace sfx
