#include "cli/brevixc.hpp"
#include "core/native_path.hpp"

namespace brevix::cli {

const wchar_t kSeparator = L'/';

// The window's rule, with the POSIX separator.
std::wstring DefaultDestination(const std::wstring& archive) {
    const size_t at = archive.find_last_of(L"./");
    if (at == std::wstring::npos || archive[at] != L'.') return archive + L".exe";
    return archive.substr(0, at) + L".exe";
}

// The Debian package: bin/brevixc and share/brevix/sfx.
std::wstring InstalledModuleFolder() {
    return L"../share/brevix/sfx";
}

std::string ReaderPath(const std::wstring& path) {
    return ToNativePath(path);
}

void Print(FILE* to, const std::wstring& text) {
    std::fputs(ToNativePath(text).c_str(), to);
}

void PrintUtf8(FILE* to, const std::string& text) {
    std::fputs(text.c_str(), to);
}

bool CanOpenProgram() {
    return false;
}

// Never called: CanOpenProgram() says no.
void OpenProgram(const std::wstring&) {}

} // namespace brevix::cli

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.push_back(brevix::FromNativePath(argv[i]));
    return brevix::cli::Run(args);
}
