#include "rar/common/text.hpp"
#include "rar/io/sources.hpp"

namespace rar {

std::string volumeName(const std::string& first, unsigned index) {
    if (index == 0) return first;
    const size_t sep = first.find_last_of("/\\");
    const size_t dot = first.rfind('.');
    const bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    const std::string stem = hasExt ? first.substr(0, dot) : first;
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    // Numbered names, "name.partN.rar" or "name.N.rar": the number may start
    // at 0 and keeps its width (it grows when it must).
    size_t d = stem.size();
    while (d > nameStart && stem[d - 1] >= '0' && stem[d - 1] <= '9') --d;
    const bool part = d >= nameStart + 5 && asciiLower(stem.substr(d - 5, 5)) == ".part";
    const bool plain = d > nameStart + 1 && stem[d - 1] == '.';
    if (hasExt && d < stem.size() && (part || plain)) {
        std::string num = stem.substr(d);
        unsigned carry = index;
        for (size_t i = num.size(); i-- > 0 && carry;) {
            const unsigned v = unsigned(num[i] - '0') + carry % 10;
            carry = carry / 10 + v / 10;
            num[i] = char('0' + v % 10);
        }
        if (carry) num.insert(0, decimalText(carry));
        return stem.substr(0, d) + num + ".rar";
    }
    // Older naming: .r00 to .r99, then .s00 and on to .z99.
    const unsigned n = index - 1;
    if (n >= 900) return std::string();
    const char name[4] = {char('r' + n / 100), char('0' + n % 100 / 10), char('0' + n % 10), 0};
    return stem + "." + name;
}

} // namespace rar
