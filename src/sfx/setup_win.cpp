// The system's part of the setup script's steps in the modules: finding,
// starting and waiting for programs, the temporary folder and its removal.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "sfx/setup_win.hpp"
#include "winapi/unique_handle.hpp"

namespace sfx {

namespace {

std::wstring joined(const std::wstring& folder, std::wstring_view name) {
    std::wstring p = folder;
    if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
    for (wchar_t c : name) p += c == L'/' ? L'\\' : c;
    return p;
}

// Whether program is one to start as a process: what follows its last dot
// is "exe" or "com", in any case.
bool executable(const std::wstring& program) {
    const wchar_t* dot = wcsrchr(program.c_str(), L'.');
    return dot && (CompareStringOrdinal(dot, -1, L".exe", -1, TRUE) == CSTR_EQUAL ||
                   CompareStringOrdinal(dot, -1, L".com", -1, TRUE) == CSTR_EQUAL);
}

} // namespace

std::wstring WinSetupHost::expand(const std::wstring& s) {
    std::wstring out(ExpandEnvironmentStringsW(s.c_str(), nullptr, 0), L'\0');
    const DWORD n = ExpandEnvironmentStringsW(s.c_str(), out.data(), DWORD(out.size()));
    if (!n || n > out.size()) return s;
    out.resize(n - 1);
    return out;
}

std::wstring WinSetupHost::programFiles() {
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return L"C:\\";
    return path;
}

std::wstring WinSetupHost::fileIn(const std::wstring& folder, const std::wstring& name) {
    std::wstring p = joined(folder, name);
    const DWORD a = GetFileAttributesW(p.c_str());
    // Returned where it was built: no copy.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) p.clear();
    return p;
}

std::wstring WinSetupHost::systemFolder() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

bool WinSetupHost::fileTime(const std::wstring& path, int64_t& ticks) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return false;
    ticks = int64_t((uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime);
    return true;
}

bool WinSetupHost::start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                         bool wait, unsigned long& code) {
    brevix::winapi::KernelHandle process;
    if (executable(program)) {
        // The resolved full path as the program to start: no search, no command interpreter.
        std::wstring line;
        line += L'"';
        line += program;
        line += L'"';
        if (!arguments.empty()) {
            line += L' ';
            line += arguments;
        }
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                            &pi)) {
            code = GetLastError();
            return false;
        }
        const brevix::winapi::KernelHandle thread(pi.hThread);
        process.Reset(pi.hProcess);
    } else {
        // Other files (.msi, .bat, documents): the shell's default action on the full path.
        SHELLEXECUTEINFOW sei{};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        sei.lpFile = program.c_str();
        sei.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
        sei.lpDirectory = folder.c_str();
        sei.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&sei)) {
            code = GetLastError();
            return false;
        }
        process.Reset(sei.hProcess);
    }
    code = 0;
    if (wait && process) {
        WaitForSingleObject(process.Get(), INFINITE);
        DWORD exit = 0;
        GetExitCodeProcess(process.Get(), &exit);
        code = exit;
    }
    return true;
}

std::wstring WinSetupHost::makeTempFolder() {
    // The temporary folder, then room for the name after it.
    wchar_t p[MAX_PATH + 1 + 32];
    const DWORD n = GetTempPathW(MAX_PATH + 1, p);
    if (!n || n > MAX_PATH) return {};
    // A new name each time: a folder that is already there may not be ours.
    for (unsigned i = 0; i < 100; ++i) {
        const unsigned long long stamp = GetTickCount64() ^ (uint64_t(GetCurrentProcessId()) << 20);
        wsprintfW(p + n, L"brevix-sfx-%08lx%u", (unsigned long)(stamp & 0xffffffff), i);
        if (CreateDirectoryW(p, nullptr)) return p;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool WinSetupHost::makeNewFolder(const std::wstring& path, unsigned long& error) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = 0;
    return false;
}

void WinSetupHost::removeTree(const std::wstring& folder) {
    const DWORD a = GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(folder.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(folder.c_str());
        return;
    }
    // A link or junction to a folder goes itself; what it points to stays.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        brevix::winapi::FindHandle find(FindFirstFileW(joined(folder, L"*").c_str(), &fd));
        if (find) {
            do {
                const wchar_t* n = fd.cFileName;
                if (wcscmp(n, L".") && wcscmp(n, L"..")) removeTree(joined(folder, n));
            } while (FindNextFileW(find.Get(), &fd));
        }
    }
    RemoveDirectoryW(folder.c_str());
}

namespace {

// Releases a COM interface when it goes.
template <class T> struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
};

// The shell link object and the interfaces we use, by their fixed identities:
// our own constants rather than the system library that holds every identity
// the headers name (1.6 KB in each module for these three).
constexpr GUID kShellLink = {0x00021401, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kShellLinkW = {0x000214f9, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistFile = {0x0000010b, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

} // namespace

bool WinSetupHost::makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name,
                                const std::wstring& target, const std::wstring& workingFolder,
                                const std::wstring& description, const std::wstring& icon) {
    const int csidl = where == 'D'   ? CSIDL_DESKTOPDIRECTORY
                      : where == 'S' ? CSIDL_STARTMENU
                      : where == 'P' ? CSIDL_PROGRAMS
                                     : CSIDL_STARTUP;
    wchar_t base[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK) return false;
    std::wstring folder = base;
    if (folder.back() != L'\\') folder += L'\\';
    // The subfolder one level at a time (it was checked: relative, no ".."),
    // each made at the separator that ends it; the path then ends with one.
    for (size_t i = 0; i <= subfolder.size(); ++i) {
        const wchar_t c = i < subfolder.size() ? subfolder[i] : L'\\';
        if (c != L'\\' && c != L'/') {
            folder += c;
        } else if (folder.back() != L'\\') {
            CreateDirectoryW(folder.c_str(), nullptr);
            folder += L'\\';
        }
    }
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, kShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return false;
    link.p->SetPath(target.c_str());
    link.p->SetWorkingDirectory(workingFolder.c_str());
    if (!description.empty()) link.p->SetDescription(description.c_str());
    if (!icon.empty()) link.p->SetIconLocation(icon.c_str(), 0);
    Com<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(kPersistFile, reinterpret_cast<void**>(&file.p)))) return false;
    folder += name;
    folder += L".lnk";
    return SUCCEEDED(file.p->Save(folder.c_str(), TRUE));
}

} // namespace sfx
