#pragma once
#include <cstdint>
#include <string>

namespace rar {

// A name as it may be shown on a terminal or in a window: control characters
// (C0, DEL, C1), bidirectional marks and overrides, and bytes that are not
// UTF-8 become visible escapes (\x1b, \u202e), so that a name cannot move the
// cursor, retitle a terminal or reorder what is printed after it.
std::string displayName(const std::string& utf8);
// The same for text of several lines (an archive comment): line feeds stay
// line breaks, everything else displayName escapes is escaped.
std::string displayText(const std::string& utf8);

// s with A-Z turned into a-z, the way entry names are compared.
std::string asciiLower(std::string s);
// n in decimal digits, for messages.
std::string decimalText(uint64_t n);
// "N MiB" (or bytes, KiB, GiB) for messages about sizes.
std::string sizeText(uint64_t bytes);

} // namespace rar
