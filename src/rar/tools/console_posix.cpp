// Terminal helpers on POSIX systems.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "rar/archive.hpp"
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
    // A byte at a time, past the C library's buffers, which would keep a copy.
    bool ok = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        ok = true;
        if (c == '\n') break;
        rar::crypto::appendWiped(out, c);
    }
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return ok;
}

} // namespace rarx

int main(int argc, char** argv) {
    rarx::initConsole();
    return rarx::run(std::vector<std::string>(argv, argv + argc));
}
