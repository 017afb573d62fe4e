#pragma once
// DLLs that are not KnownDLLs are looked for in the program's own folder
// first. Our programs are started from Downloads folders, where anyone can
// leave a DLL of a system name, so they load such DLLs from System32 only,
// at run time, and make the system do the same for the DLLs it loads on
// their behalf. Header-only: the self-extractor modules and rarx use it too.
#include <windows.h>

namespace brevix::winapi {

// Call first thing in a program. Later loads (ours, and those of the common
// dialogs, the shell and COM) then search System32 only.
inline void RestrictSearch() {
    // Looked up, not imported: Windows 7 has it only with an update.
    using SetDirs = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel ? reinterpret_cast<SetDirs>(
                                  reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                            : nullptr;
    if (!set || !set(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L""); // at least not the current folder
}

// name ("bcrypt.dll") from System32, or nullptr.
inline HMODULE LoadSystemDll(const wchar_t* name) {
    HMODULE h = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h || GetLastError() != ERROR_INVALID_PARAMETER) return h;
    // A loader that does not know the flag: the full path.
    wchar_t path[MAX_PATH + 32];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    UINT i = n;
    path[i++] = L'\\';
    for (const wchar_t* p = name; *p && i + 1 < MAX_PATH + 32; ++p) path[i++] = *p;
    path[i] = 0;
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A function of a System32 DLL, or nullptr when the DLL or the function is
// missing (an older Windows). The DLL stays loaded.
template <class F> F Proc(const wchar_t* dll, const char* name) {
    const HMODULE h = LoadSystemDll(dll);
    return h ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(h, name))) : nullptr;
}

} // namespace brevix::winapi
