// Stands in for an installer's setup program in the self-extractor tests:
// appends to the file named by BREVIX_PROBE_LOG where it runs from, its
// working folder and its arguments, one per line, then "end". An argument
// "/exit=N" makes N its exit code. With BREVIX_PROBE_DLL set, it loads the DLL
// of that name as an installer's own imports would be found, and writes where
// it came from ("dll=", empty when none was found). Built twice: as a windowed program and as
// a console one (which Windows gives a console of its own when its parent has
// none).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void put(std::string& log, const std::wstring& line) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), n, nullptr, nullptr);
    log += utf8;
    log += '\n';
}

} // namespace

int probe() {
    std::string log;
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    put(log, L"exe=" + std::wstring(path, n));
    const DWORD c = GetCurrentDirectoryW(32768, path);
    put(log, L"cwd=" + std::wstring(path, c));
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        put(log, L"arg=" + a);
        if (a.rfind(L"/exit=", 0) == 0) code = _wtoi(a.c_str() + 6);
    }
    wchar_t dll[MAX_PATH];
    const DWORD named = GetEnvironmentVariableW(L"BREVIX_PROBE_DLL", dll, MAX_PATH);
    if (named && named < MAX_PATH) {
        std::wstring from;
        if (const HMODULE m = LoadLibraryW(dll)) {
            const DWORD k = GetModuleFileNameW(m, path, 32768);
            from.assign(path, k);
        }
        put(log, L"dll=" + from);
    }
    log += "end\n";
    const DWORD got = GetEnvironmentVariableW(L"BREVIX_PROBE_LOG", path, 32768);
    if (!got || got >= 32768) return 90;
    const HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 91;
    DWORD written = 0;
    WriteFile(f, log.data(), DWORD(log.size()), &written, nullptr);
    CloseHandle(f);
    return code;
}

#ifdef PROBE_CONSOLE
int wmain() {
    return probe();
}
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    return probe();
}
#endif
