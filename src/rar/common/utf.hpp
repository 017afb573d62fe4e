#pragma once
#include <cstdint>
#include <string>

namespace rar {

// UTF-8 <-> UTF-16 (invalid input replaced with U+FFFD).
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);
// Whether s is well-formed UTF-8 (and holds no replacement character).
bool validUtf8(const std::string& s);
// One code point's UTF-8 bytes, whatever its value (a lone surrogate too, so
// that a name the system gave comes back to it unchanged).
void appendUtf8(std::string& out, uint32_t codePoint);

} // namespace rar
