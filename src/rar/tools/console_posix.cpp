// Terminal helpers on POSIX systems.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "rar/tools/console.hpp"

namespace rarx {

void initConsole() {}

bool readPassword(const std::string& prompt, std::string& out) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    termios old{};
    bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    bool ok = bool(std::getline(std::cin, out));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return ok;
}

} // namespace rarx
