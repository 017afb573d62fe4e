#include "cli/brevixc.hpp"
#include "core/path_rules.hpp"

#include <fcntl.h>
#include <io.h>

#include "winapi/shell_open.hpp"
#include "winapi/system_dll.hpp"
#include "winapi/utf.hpp"

namespace brevix::cli {

const wchar_t kSeparator = L'\\';

std::wstring DefaultDestination(const std::wstring& archive) {
    return DestinationFor(archive);
}

std::wstring InstalledModuleFolder() {
    return {};
}

std::string ReaderPath(const std::wstring& path) {
    return winapi::WideToUtf8(path);
}

void Print(FILE* to, const std::wstring& text) {
    std::fputws(text.c_str(), to);
}

void PrintUtf8(FILE* to, const std::string& text) {
    Print(to, winapi::Utf8ToWide(text));
}

bool CanOpenProgram() {
    return true;
}

void OpenProgram(const std::wstring& path) {
    winapi::OpenWithShell(path, nullptr);
}

} // namespace brevix::cli

int wmain(int argc, wchar_t** argv) {
    brevix::winapi::RestrictSearch();
    _setmode(_fileno(stdout), _O_U8TEXT);
    _setmode(_fileno(stderr), _O_U8TEXT);
    return brevix::cli::Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
