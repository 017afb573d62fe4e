#include "lang/language.hpp"

#include "core/file_probe.hpp"
#include "core/path_rules.hpp"

#include <windows.h>

#include <iterator>

namespace brevix {

std::wstring LangFile;

std::wstring ChooseLangFile(const std::wstring& exeFolder, const std::wstring& hostLangFile) {
    // The host may name its file with a full path; ours lie in our own folder.
    const std::wstring candidate = exeFolder + L"lang\\" + FileNamePart(hostLangFile);
    if (EntryExists(candidate)) return candidate;
    return exeFolder + L"lang\\en_shell.lng";
}

std::wstring ReadLangText(const std::wstring& file, int id) {
    wchar_t text[2048];
    const DWORD n = GetPrivateProfileStringW(L"brevix", std::to_wstring(id).c_str(), L"---", text,
                                             static_cast<DWORD>(std::size(text)), file.c_str());
    return std::wstring(text, n);
}

std::wstring LangText(int id) {
    return ReadLangText(LangFile, id);
}

} // namespace brevix
