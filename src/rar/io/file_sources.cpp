// Files as byte sources, and the volumes next to a first volume on disk.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "rar/common/error.hpp"
#include "rar/common/options.hpp"
#include "rar/common/source.hpp"
#include "rar/io/file_path.hpp"
#include "rar/io/sources.hpp"

namespace rar {

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string& s) {
    // The bytes go through a char8_t string, which path takes as UTF-8; a plain std::string would
    // be read in the narrow code page on Windows.
    return fs::path(std::u8string(s.begin(), s.end()));
}

namespace {

// The system's reason a file did not open. The streams leave errno as the C
// library's open set it; the file system's own answer stands in when it is 0.
std::string whyNotOpened(const fs::path& p, int err) {
    if (err) return std::generic_category().message(err);
    std::error_code ec;
    (void)fs::status(p, ec);
    return ec ? ec.message() : "unknown reason";
}

class FileSource : public ByteSource {
  public:
    explicit FileSource(const std::string& path) : name_(path) {
        const fs::path p = openablePath(path);
        // A folder opens as a stream on some systems and fails only at the first read.
        std::error_code ec;
        if (fs::is_directory(p, ec))
            throwError(ErrorKind::Io, "cannot open " + path + ": " + std::generic_category().message(EISDIR));
        errno = 0;
        f_.open(p, std::ios::binary);
        if (!f_) throwError(ErrorKind::Io, "cannot open " + path + ": " + whyNotOpened(p, errno));
        f_.seekg(0, std::ios::end);
        auto end = f_.tellg();
        if (end < 0) throwError(ErrorKind::Io, "cannot determine the size of " + path);
        size_ = uint64_t(end);
        pos_ = UINT64_MAX;
    }
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= size_ || n == 0) return 0;
        n = size_t(std::min<uint64_t>(n, size_ - offset));
        if (offset != pos_) {
            f_.clear();
            f_.seekg(std::streamoff(offset));
        }
        f_.read(reinterpret_cast<char*>(dst), std::streamsize(n));
        size_t got = size_t(f_.gcount());
        if (got != n) {
            pos_ = UINT64_MAX;
            throwError(ErrorKind::Io, "read error in " + name_);
        }
        pos_ = offset + got;
        return got;
    }

  private:
    std::ifstream f_;
    std::string name_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

class FileVolumeProvider : public VolumeProvider {
  public:
    explicit FileVolumeProvider(std::string first) : first_(std::move(first)) {}
    std::shared_ptr<ByteSource> volume(unsigned index) override {
        if (index == 0) return nullptr; // volume 0 is owned by the caller
        const std::string name = volumeName(first_, index);
        std::error_code ec;
        if (name.empty() || !fs::is_regular_file(openablePath(name), ec)) return nullptr;
        return openFileSource(name);
    }

  private:
    std::string first_;
};

} // namespace

std::shared_ptr<ByteSource> openFileSource(const std::string& path) {
    return std::make_shared<FileSource>(path);
}
std::unique_ptr<VolumeProvider> makeFileVolumeProvider(const std::string& firstVolumePath) {
    return std::make_unique<FileVolumeProvider>(firstVolumePath);
}

} // namespace rar
