/*
 * Answers whether entries and files exist through lstat, glob and stat, and finds the program's
 * own folder from /proc/self/exe.
 */
#include "core/file_probe.hpp"
#include "core/native_path.hpp"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace brevix {

bool EntryExists(const std::wstring& path) {
    // back() needs a non-empty string, so the empty test comes first.
    if (path.empty() || path.back() == L'/') return false;
    const std::string narrow = ToNativePath(path);
    if (narrow.find_first_of("*?[") == std::string::npos) {
        struct stat st;
        // lstat does not follow links, so a link whose target is missing still counts as an entry.
        return lstat(narrow.c_str(), &st) == 0;
    }
    glob_t matches{};
    const int rc = glob(narrow.c_str(), GLOB_NOSORT, nullptr, &matches);
    const bool found = rc == 0 && matches.gl_pathc > 0;
    globfree(&matches);
    return found;
}

bool FileFound(const std::wstring& path) {
    struct stat st;
    return stat(ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring ProgramPath() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink writes no terminator and returns the length, or -1 on failure, which leaves the
    // path empty.
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return FromNativePath(buffer);
}

std::wstring ExeFolder() {
    const std::wstring path = ProgramPath();
    const size_t at = path.rfind(L'/');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

} // namespace brevix
