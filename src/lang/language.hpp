#pragma once
// The interface texts: read by number from section "brevix" of a language
// file in the program's lang folder.
#include <string>

namespace brevix {

// The language file chosen at start-up; kept until the program ends.
extern std::wstring LangFile;

// exeFolder + "lang\" + the file name of the host's language file when that
// exists, otherwise the English file.
std::wstring ChooseLangFile(const std::wstring& exeFolder, const std::wstring& hostLangFile);

// The text of `id` in `file`, read anew on every call: "---" when the file,
// the section or the key is missing; at most 2047 characters.
std::wstring ReadLangText(const std::wstring& file, int id);
// The text of `id` in LangFile.
std::wstring LangText(int id);

} // namespace brevix
