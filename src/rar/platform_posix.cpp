/*
 * Detects and creates symbolic links through std::filesystem, turning a failed creation into an
 * Error.
 */
#include <system_error>

#include "decoder.hpp"
#include "platform.hpp"

namespace rar::platform {

namespace fs = std::filesystem;

bool isLink(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts; a path that cannot
    // be examined gives false.
    return fs::is_symlink(fs::symlink_status(p, ec));
}

void makeSymlink(const fs::path& target, const fs::path& link, bool directory) {
    std::error_code ec;
    if (directory) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
    if (ec) throw Error(ErrorKind::Io, "cannot create link " + link.string() + ": " + ec.message());
}

} // namespace rar::platform
