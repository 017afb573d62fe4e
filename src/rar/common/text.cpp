// Names and sizes as the reader's messages and its callers show them.
#include "rar/common/text.hpp"

namespace rar {

// Bytes of multi-byte UTF-8 characters fall outside A-Z and pass unchanged, so the result stays
// valid if the input was.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Decodes one UTF-8 sequence per round. A sequence that fails a check sets n to 0: only its first
// byte is escaped and decoding resumes at the very next byte, so a good character after a broken
// one survives.
static std::string escapeForDisplay(const std::string& s, bool keepLineFeeds) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = uint8_t(s[i]);
        // Length and value of the UTF-8 sequence here, 0 when it is not one.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        if (n == 0 || i + n > s.size()) n = 0;
        for (size_t k = 1; k < n; ++k) {
            const uint8_t d = uint8_t(s[i + k]);
            if ((d & 0xc0) != 0x80) {
                n = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are refused: C0 AF would decode to
        // 2F, below 0x80, and comes out as \xc0\xaf.
        if (n > 1 && (cp < (n == 2   ? 0x80u
                            : n == 3 ? 0x800u
                                     : 0x10000u) ||
                      cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)))
            n = 0;
        if (n == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        const bool hidden = cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
                            (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
        if (!hidden || (keepLineFeeds && cp == '\n')) {
            out.append(s, i, n);
        } else if (cp < 0x100) {
            out += "\\x";
            out += hex[cp >> 4];
            out += hex[cp & 15];
        } else {
            // Four digits are enough, as the hidden code points from 0x100 up all lie below
            // 0x10000.
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
        }
        i += n;
    }
    return out;
}

std::string displayName(const std::string& s) {
    return escapeForDisplay(s, false);
}
std::string displayText(const std::string& s) {
    return escapeForDisplay(s, true);
}

std::string decimalText(uint64_t n) {
    // The largest uint64_t has 20 digits. They are filled in from the end, and the do loop gives
    // "0" for zero.
    char digits[20];
    char* p = digits + sizeof digits;
    do *--p = char('0' + n % 10);
    while (n /= 10);
    return std::string(p, digits + sizeof digits);
}

// Divides only while nothing is lost: 1048576 becomes "1 MiB", but 1536 stays "1536 bytes".
std::string sizeText(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    unsigned u = 0;
    while (u < 4 && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++u;
    }
    return decimalText(bytes) + " " + units[u];
}

} // namespace rar
