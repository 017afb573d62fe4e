#include "tool_entry.hpp"

#include "failure.hpp"

#include <windows.h>

namespace brevix {

namespace {

const wchar_t kSection[] = L"Brevix_1";

void Write(const std::wstring& toolFile, const wchar_t* key, const std::wstring* value) {
    if (!WritePrivateProfileStringW(kSection, key, value ? value->c_str() : nullptr, toolFile.c_str()))
        throw Failure(L"Unable to write to " + toolFile);
}

} // namespace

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

void RemoveToolEntry(const std::wstring& toolFile) { Write(toolFile, nullptr, nullptr); }

} // namespace brevix
