#include <system_error>

#include "rar/io/file_path.hpp"
#include "winapi/long_path.hpp"

namespace rar {

std::filesystem::path openablePath(const std::string& utf8) {
    const std::filesystem::path p = pathFromUtf8(utf8);
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(p, ec);
    if (ec) return p;
    return std::filesystem::path(brevix::winapi::LongPathForm(full.wstring()));
}

} // namespace rar
