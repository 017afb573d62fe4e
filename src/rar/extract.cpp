// The name and link-target rules of extraction; see extract.hpp. They only
// look at strings, so a program that writes with its own calls can apply them
// without linking the folder writer (extract_folder.cpp) and its file streams.
#include "extract.hpp"

#include <algorithm>

#include "backend.hpp"

namespace rar {

namespace {

// Takes one path component, not a whole path. "NUL.tar.gz" and "aux .c" match, as "nul" and "aux";
// "com10" and "console" do not.
bool isDeviceName(const std::string& comp) {
    // The device is matched on the part before the first dot, trailing spaces ignored.
    std::string base = comp.substr(0, comp.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = asciiLower(base);
    static const char* const fixed[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    for (const char* d : fixed)
        if (base == d) return true;
    if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
        std::string rest = base.substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        // Superscript 1, 2 and 3 in UTF-8, which Windows also accepts as port digits.
        if (rest == "\xc2\xb9" || rest == "\xc2\xb2" || rest == "\xc2\xb3") return true;
    }
    return false;
}

} // namespace

// Splits the name at both kinds of slash and returns the first objection found. Empty and "."
// components are dropped, so "a\b/./c/" gives a, b, c. parts is cleared at the start and filled
// only on success, so a refused name leaves it empty.
std::string FolderExtractor::checkName(const std::string& name, std::vector<std::string>* parts) {
    if (parts) parts->clear();
    if (name.empty()) return "empty name";
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s[0] == '/') return "absolute path";
    if (s.find(':') != std::string::npos) return "drive letter or alternate data stream (':')";
    std::vector<std::string> comps;
    size_t i = 0;
    // The bound includes s.size() so that the last component is handled; i then becomes size + 1
    // and ends the loop.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string c = s.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return "'..' component";
        if (c.find_first_not_of(". ") == std::string::npos) return "component made of dots and spaces";
        // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would count as
        // below 0x20.
        for (unsigned char ch : c)
            if (ch < 0x20 || ch == 0x7f) return "control character";
#ifdef _WIN32
        if (c.find_first_of("<>\"|?*") != std::string::npos) return "character not allowed on Windows";
        if (c.back() == '.' || c.back() == ' ') return "trailing dot or space";
#endif
        if (isDeviceName(c)) return "Windows device name";
        comps.push_back(c);
    }
    // Catches names such as "./", which are not empty but leave nothing to create.
    if (comps.empty()) return "empty name";
    if (parts) *parts = std::move(comps);
    return std::string();
}

// Works on the strings alone, counting folder levels. For a link "a/b/l" the depth starts at 2:
// "../../x" goes 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused.
std::string FolderExtractor::checkLinkTarget(const std::string& linkName, const std::string& target) {
    if (target.empty()) return "empty link target";
    std::string t = target;
    std::replace(t.begin(), t.end(), '\\', '/');
    if (t[0] == '/') return "absolute link target";
    if (t.find(':') != std::string::npos) return "link target with a drive or stream";
    // Depth of the link's folder below the destination, then walk the target.
    std::vector<std::string> parts;
    std::string why = checkName(linkName, &parts);
    if (!why.empty()) return why;
    // checkName succeeded, so there is at least one part and the depth cannot start below 0.
    long depth = long(parts.size()) - 1;
    size_t i = 0;
    while (i <= t.size()) {
        size_t j = t.find('/', i);
        if (j == std::string::npos) j = t.size();
        std::string c = t.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // Tested at each step and not at the end, so a target that climbs out and comes back
            // in is refused too.
            if (--depth < 0) return "link target leads outside the destination";
        } else {
            ++depth;
        }
    }
    return std::string();
}

// linkParts must not be empty, as its last element is dropped. For {a, b, l} and "../c/d" it goes
// to {a}, reports {a, c} and stops at d. A leading slash is ignored here; refusing absolute
// targets is left to checkLinkTarget.
void FolderExtractor::walkLinkTarget(const std::vector<std::string>& linkParts, const std::string& target,
                                     const std::function<void(const std::vector<std::string>&)>& passThrough) {
    std::vector<std::string> comps;
    size_t i = 0;
    while (i <= target.size()) {
        size_t j = target.find_first_of("/\\", i);
        if (j == std::string::npos) j = target.size();
        std::string c = target.substr(i, j - i);
        i = j + 1;
        if (!c.empty() && c != ".") comps.push_back(c);
    }
    std::vector<std::string> at(linkParts.begin(), linkParts.end() - 1); // the link's folder
    for (size_t k = 0; k < comps.size(); ++k) {
        if (comps[k] == "..") {
            if (at.empty()) throw Error(ErrorKind::Refused, "link refused: target leads outside the destination");
            at.pop_back();
            continue;
        }
        at.push_back(comps[k]);
        // The last component is what the link points to, not a folder on the way. Steps up by ".."
        // are not reported.
        if (k + 1 < comps.size()) passThrough(at);
    }
}

} // namespace rar
