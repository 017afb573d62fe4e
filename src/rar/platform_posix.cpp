#include <chrono>
#include <system_error>

#include "decoder.hpp"
#include "platform.hpp"

namespace rar::platform {

namespace fs = std::filesystem;

bool isLink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

void makeSymlink(const fs::path& target, const fs::path& link, bool directory) {
    std::error_code ec;
    if (directory) fs::create_directory_symlink(target, link, ec);
    else fs::create_symlink(target, link, ec);
    if (ec) throw Error(ErrorKind::Io, "cannot create link " + link.string() + ": " + ec.message());
}

bool setModificationTime(const fs::path& p, int64_t ticks) {
    using tick = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    const int64_t delta = 11644473600LL * 10000000LL;
    std::chrono::sys_time<tick> st{tick{ticks - delta}};
    auto ft = std::chrono::file_clock::from_sys(st);
    std::error_code ec;
    fs::last_write_time(p, std::chrono::time_point_cast<fs::file_time_type::duration>(ft), ec);
    return !ec;
}

} // namespace rar::platform
