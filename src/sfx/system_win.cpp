/*
 * Turns UTF-8 names and Win32 error codes into window text, and recognises a full disk.
 */
#include "sfx/system.hpp"

#include <windows.h>

#include "winapi/error_text.hpp"
#include "winapi/utf.hpp"

namespace sfx {

std::wstring shownText(const std::string& utf8) {
    return brevix::winapi::Utf8ToWide(utf8);
}

std::wstring systemReason(unsigned long code) {
    std::wstring why = brevix::winapi::ErrorText(code);
    if (!why.empty() && why.back() == L'.') why.pop_back(); // it goes in brackets
    return why;
}

// Windows has two codes for a full disk, so both are tested.
bool diskFull(unsigned long code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

} // namespace sfx
