#include "lang/language.hpp"

#include <windows.h>

#include <iterator>

namespace brevix {

namespace {

std::wstring ReadProfileString(const std::wstring& file, const std::wstring& key, const wchar_t* absent) {
    wchar_t text[2048];
    const DWORD n = GetPrivateProfileStringW(L"brevix", key.c_str(), absent, text, static_cast<DWORD>(std::size(text)),
                                             file.c_str());
    return std::wstring(text, n);
}

} // namespace

std::optional<std::wstring> ReadLangEntry(const std::wstring& file, int id) {
    const std::wstring key = std::to_wstring(id);
    std::wstring text = ReadProfileString(file, key, L"");
    if (!text.empty()) return text;
    // A missing key gives back the default: an empty answer is asked again
    // with another, which an empty value does not give back.
    if (ReadProfileString(file, key, L"-") == L"-") return std::nullopt;
    return text;
}

std::wstring ReadLangText(const std::wstring& file, int id) {
    return LangTextOr(ReadLangEntry(file, id));
}

} // namespace brevix
