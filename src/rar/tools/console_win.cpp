// Terminal helpers on Windows.
#include <windows.h>

#include <cstdio>

#include "rar/archive.hpp"
#include "winapi/utf.hpp"
#include "rar/tools/console.hpp"
#include "winapi/system_dll.hpp"

namespace rarx {

void initConsole() {
    brevix::winapi::RestrictSearch();
    SetConsoleOutputCP(CP_UTF8);
}

bool readPassword(const std::string& prompt, std::string& out) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = GetConsoleMode(in, &mode) != 0;
    if (!console) {
        // A byte at a time, past the C library's buffers, which would keep a copy.
        bool ok = false;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
            ok = true;
            if (c == '\n') break;
            rar::crypto::appendWiped(out, c);
        }
        c = 0;
        rar::crypto::wipe(&c, 1);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return ok;
    }
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring line;
    line.reserve(1024); // grows rarely; each old buffer is wiped when it does
    wchar_t buf[256];
    rar::crypto::WipeBytesOnExit wipeBuf(buf, sizeof buf);
    rar::crypto::WipeOnExit wipeLine(line);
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
            if (line.size() == line.capacity()) {
                std::wstring bigger;
                bigger.reserve(2 * line.capacity());
                bigger = line;
                rar::crypto::wipe(line);
                line.swap(bigger);
            }
            line.push_back(buf[i]);
        }
        if (end) break;
    }
    SetConsoleMode(in, mode);
    std::fputs("\n", stderr);
    std::string utf8 = brevix::winapi::WideToUtf8(line);
    rar::crypto::WipeOnExit wipeUtf8(utf8);
    out.assign(utf8); // into out's own buffer: the converted copy is wiped
    return ok;
}

} // namespace rarx

int wmain(int argc, wchar_t** argv) {
    rarx::initConsole();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(brevix::winapi::WideToUtf8(argv[i]));
    return rarx::run(args);
}
