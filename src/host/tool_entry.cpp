/*
 * Writes and removes the program's section in the host's tool file, and finds a form of the
 * program's path that file can hold. Each write goes through one helper that turns a failure into
 * an exception, so a failed write stops the ones after it while earlier keys stay written.
 */
#include "host/tool_entry.hpp"

#include "core/failure.hpp"

#include <windows.h>

namespace brevix {

namespace {

const wchar_t kSection[] = L"Brevix_1";

void Write(const std::wstring& toolFile, const wchar_t* key, const std::wstring* value) {
    // The system function deletes the whole section when the key is null, which is how
    // RemoveToolEntry uses it.
    if (!WritePrivateProfileStringW(kSection, key, value ? value->c_str() : nullptr, toolFile.c_str()))
        throw Failure(L"Unable to write to " + toolFile);
}

bool FitsCodePage(const std::wstring& text) {
    const UINT codePage = GetACP();
    // UTF-8 must return early: the conversion below rejects a lossy flag for that code page.
    if (codePage == CP_UTF8) return true;
    BOOL lossy = FALSE;
    // Without best-fit mapping, a look-alike substitute counts as a loss instead of passing
    // unnoticed.
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &lossy);
    return (n > 0 || text.empty()) && !lossy;
}

} // namespace

std::wstring PathForToolFile(const std::wstring& path) {
    if (FitsCodePage(path)) return path;
    std::wstring shortPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
        if (n == 0) {
            shortPath.clear();
            break;
        }
        // On success n excludes the final NUL; when the buffer is too small it includes it. If 300
        // is returned for 260 characters, the buffer grows to 300 and the retry returns 299.
        if (n < shortPath.size()) {
            shortPath.resize(n);
            break;
        }
        shortPath.resize(n);
    }
    // A short form can still hold characters outside the code page, so it is tested as well.
    if (shortPath.empty() || !FitsCodePage(shortPath))
        throw Failure(L"The path of Brevix, \"" + path +
                      L"\", has characters that the host's tool list cannot hold, and it has no short form "
                      L"without them. Move Brevix to a folder with a plainer name and register it again");
    return shortPath;
}

void WriteToolEntry(const std::wstring& toolFile, const std::wstring& cmd, const std::wstring& caption) {
    // The host starts cmd with params and the path of the archive it has open.
    const std::wstring params = L"-rar";
    const std::wstring yes = L"1";
    Write(toolFile, L"cmd", &cmd);
    Write(toolFile, L"params", &params);
    Write(toolFile, L"fileopen", &yes);
    Write(toolFile, L"SendArcName", &yes);
    Write(toolFile, L"caption", &caption);
}

void RemoveToolEntry(const std::wstring& toolFile) {
    Write(toolFile, nullptr, nullptr);
}

} // namespace brevix
