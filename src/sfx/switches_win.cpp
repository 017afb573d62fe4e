// The module's command line, and the destination as it was given.
#include "sfx/module_win.hpp"

#include <algorithm>
#include <cwctype>
#include <string_view>

namespace sfx {

Settings parse(int argc, wchar_t** argv) {
    Settings s;
    bool& overwriteGiven = s.overwriteGiven;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view a = argv[i];
        if (a.size() < 2 || (a[0] != L'-' && a[0] != L'/')) {
            s.badOption = a;
            continue;
        }
        const wchar_t c = wchar_t(towlower(a[1]));
        if ((a[1] == L'?' || c == L'h') && a.size() == 2)
            s.help = true;
        else if (c == L's' && a.size() == 2)
            s.silent = true;
        else if (a == kElevatedSwitch || a == kElevatedGivenSwitch) {
            s.elevatedRun = true;
            s.elevatedGiven = a == kElevatedGivenSwitch;
        } else if (c == L'd' && (a.size() > 2 || i + 1 < argc))
            s.destination = a.size() > 2 ? a.substr(2) : std::wstring_view(argv[++i]);
        else if (c == L'o' && a.size() == 3 && (a[2] == L'+' || a[2] == L'-')) {
            s.existing = a[2] == L'+' ? Existing::Replace : Existing::Keep;
            overwriteGiven = true;
        } else
            s.badOption = a;
    }
    if (s.silent && !overwriteGiven) s.existing = Existing::KeepAndReport;
    return s;
}

void makeFull(std::wstring& p) {
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (!n) return;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
    out.resize(n);
    p = std::move(out);
}

void trim(std::wstring& s) {
    while (!s.empty() && (s.back() == L' ' || s.back() == L'"')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'"')) ++i;
    s.resize(size_t(std::copy(s.begin() + i, s.end(), s.begin()) - s.begin()));
}

} // namespace sfx
