#include "lang/language.hpp"

#include "core/file_probe.hpp"
#include "core/path_rules.hpp"

namespace brevix {

std::wstring ChooseLangFile(const std::wstring& langFolder, const std::wstring& hostLangFile) {
    // The host may name its file with a full path; ours lie in our own folder.
    const std::wstring candidate = langFolder + FileNamePart(hostLangFile);
    if (EntryExists(candidate)) return candidate;
    return langFolder + L"en_shell.lng";
}

std::wstring LangTextOr(const std::optional<std::wstring>& entry) {
    return entry ? *entry : L"---";
}

} // namespace brevix
