#include "rar/io/file_path.hpp"

namespace rar {

// Any length opens as it is.
std::filesystem::path openablePath(const std::string& utf8) {
    return pathFromUtf8(utf8);
}

} // namespace rar
