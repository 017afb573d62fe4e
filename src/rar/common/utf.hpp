#pragma once
#include <string>

namespace rar {

// UTF-8 <-> UTF-16 (invalid input replaced with U+FFFD).
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);
// Whether s is well-formed UTF-8 (and holds no replacement character).
bool validUtf8(const std::string& s);

} // namespace rar
