// Opening an archive by its file name: apart from archive.cpp, so that a
// program reading through its own byte sources links no file access.
#include "rar/archive.hpp"

namespace rar {

std::unique_ptr<Archive> Archive::openFile(const std::string& path, Options opt) {
    return open(openFileSource(path), makeFileVolumeProvider(path), std::move(opt));
}

} // namespace rar
