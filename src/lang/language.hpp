#pragma once
// The interface texts: read by number from section "brevix" of a language
// file in the program's lang folder. Which file, and what stands in for a
// missing text, is decided here (language.cpp, portable); the reading is the
// system's private-profile function (language_win.cpp).
#include <optional>
#include <string>

namespace brevix {

// langFolder (separator included) + the file name of the host's language file
// when that exists, otherwise the English file there.
std::wstring ChooseLangFile(const std::wstring& langFolder, const std::wstring& hostLangFile);

// What is shown for a text the file holds, or for one it lacks: "---".
std::wstring LangTextOr(const std::optional<std::wstring>& entry);

// What section "brevix" of file holds for id, read anew on every call, at most
// 2047 characters; nothing when the file, the section or the key is missing.
std::optional<std::wstring> ReadLangEntry(const std::wstring& file, int id);
// The text shown for id from file.
std::wstring ReadLangText(const std::wstring& file, int id);

} // namespace brevix
