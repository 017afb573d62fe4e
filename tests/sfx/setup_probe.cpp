// Stands in for an installer's setup program in the self-extractor tests:
// appends to the file named by BREVIX_PROBE_LOG where it runs from, its
// working folder and its arguments, one per line, then "end". An argument
// "/exit=N" makes N its exit code. With BREVIX_PROBE_DLL set, it loads the DLL
// of that name as an installer's own imports would be found, and writes where
// it came from ("dll=", empty when none was found). Built twice: as a windowed program and as
// a console one (which Windows gives a console of its own when its parent has
// none).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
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
        if (a.rfind(L"/sleep=", 0) == 0) {
            Sleep(DWORD(_wtoi(a.c_str() + 7)));
            put(log, GetFileAttributesW(L"data.txt") != INVALID_FILE_ATTRIBUTES ? L"data=1" : L"data=0");
        }
        if (a == L"/spawn") {
            std::wstring line = L"\"" + std::wstring(argv[0]) + L"\" /child /sleep=1500";
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            wchar_t exe[32768];
            GetModuleFileNameW(nullptr, exe, 32768);
            if (CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
        }
        if (a == L"/acl") {
            PSECURITY_DESCRIPTOR sd = nullptr;
            PACL dacl = nullptr;
            wchar_t* sddl = nullptr;
            wchar_t cwd[32768];
            GetCurrentDirectoryW(32768, cwd);
            if (GetNamedSecurityInfoW(cwd, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                      &sd) == ERROR_SUCCESS &&
                ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &sddl, nullptr))
                put(log, L"acl=" + std::wstring(sddl));
            LocalFree(sddl);
            LocalFree(sd);
        }
        if (a.rfind(L"/plant=", 0) == 0) {
            // The working folder as a Unix path, as Wine maps it.
            using UnixName = char*(CDECL*)(const wchar_t*);
            const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
                GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
            wchar_t cwd[32768];
            GetCurrentDirectoryW(32768, cwd);
            char* folder = unixName ? unixName(cwd) : nullptr;
            std::wstring unix;
            for (const char* ch = folder; ch && *ch; ++ch) unix += wchar_t(static_cast<unsigned char>(*ch));
            if (folder) HeapFree(GetProcessHeap(), 0, folder);
            std::wstring line = L"Z:\\bin\\ln -s \"" + a.substr(7) + L"\" \"" + unix + L"/link\"";
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
            // Wine does not wait for a Unix process: the link itself says when it is there.
            for (int k = 0; k < 100 && GetFileAttributesW(L"link") == INVALID_FILE_ATTRIBUTES; ++k) Sleep(50);
            put(log, GetFileAttributesW(L"link") != INVALID_FILE_ATTRIBUTES ? L"planted=1" : L"planted=0");
        }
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
