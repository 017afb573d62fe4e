/*
 * Detects reparse points by their file attributes and creates symbolic links through the Windows
 * API, retrying with fewer flags where the system refuses one.
 */
#include <windows.h>

#include <string>

#include "decoder.hpp"
#include "platform.hpp"

namespace rar::platform {

namespace fs = std::filesystem;

bool isLink(const fs::path& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    // The attributes are those of the link, not of its target. A path that cannot be queried gives
    // false.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void makeSymlink(const fs::path& target, const fs::path& link, bool directory) {
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
    DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return;
    // Windows before 10 1703 rejects the unprivileged flag.
    if (GetLastError() == ERROR_INVALID_PARAMETER &&
        CreateSymbolicLinkW(link.c_str(), target.c_str(), directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0))
        return;
    // Read before the strings are built, as other calls may overwrite it. It belongs to whichever
    // attempt came last.
    DWORD err = GetLastError();
    std::string why = err == ERROR_PRIVILEGE_NOT_HELD ? "symbolic links need Developer Mode or administrator rights"
                                                      : "error " + std::to_string(err);
    // The message takes the path as UTF-8, so names outside the narrow code page survive.
    auto u = link.u8string();
    throw Error(ErrorKind::Io, "cannot create link " + std::string(u.begin(), u.end()) + ": " + why);
}

} // namespace rar::platform
