// The system answers for the native tests of the extraction run: errno codes
// and UTF-8 names as the test can compare them.
#include "sfx/system.hpp"

#include "system_fake.hpp"

#include <cerrno>
#include <cstring>

#include "rar/common/utf.hpp"

namespace sfx {

std::wstring shownText(const std::string& utf8) {
    const std::u16string u = rar::utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

std::wstring systemReason(unsigned long code) {
    const std::string s = std::strerror(int(code));
    return std::wstring(s.begin(), s.end());
}

bool diskFull(unsigned long code) {
    return code == ENOSPC;
}

unsigned long fakeReadError = 0;

unsigned long takeReadError() {
    const unsigned long code = fakeReadError;
    fakeReadError = 0;
    return code;
}

} // namespace sfx
