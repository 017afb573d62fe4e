// Terminal helpers on Windows.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "rar/archive.hpp"
#include "winapi/utf.hpp"
#include "rar/tools/console.hpp"
#include "winapi/system_dll.hpp"

namespace rarx {

void initConsole() {
    brevix::sysdll::RestrictSearch();
    SetConsoleOutputCP(CP_UTF8);
}

bool readPassword(const std::string& prompt, std::string& out) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = GetConsoleMode(in, &mode) != 0;
    if (!console) {
        bool ok = bool(std::getline(std::cin, out));
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return ok;
    }
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring line;
    wchar_t buf[256];
    DWORD got = 0;
    bool ok = false;
    while (ReadConsoleW(in, buf, 256, &got, nullptr) && got > 0) {
        ok = true;
        bool end = false;
        for (DWORD i = 0; i < got; ++i) {
            if (buf[i] == L'\r' || buf[i] == L'\n') {
                end = true;
                break;
            }
            line.push_back(buf[i]);
        }
        if (end) break;
    }
    SetConsoleMode(in, mode);
    std::fputs("\n", stderr);
    out = brevix::winapi::WideToUtf8(line);
    return ok;
}

} // namespace rarx
