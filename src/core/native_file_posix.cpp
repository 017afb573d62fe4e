#include "core/failure.hpp"
#include "core/native_file.hpp"
#include "core/native_path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

namespace brevix {
namespace {

// The code comes in by value, so building the text cannot disturb it even if errno changes
// meanwhile.
[[noreturn]] void Raise(const std::wstring& what, const std::wstring& label, int code) {
    throw Failure(what + L" " + label + L":\n" + SystemReason(code));
}

// Keeps the slash: "out/a.exe" gives "out/". A bare name gives an empty folder, which puts the
// temporary in the current one.
std::wstring FolderOf(const std::wstring& path) {
    const size_t at = path.rfind(L'/');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

// Read-only as Windows has it (and as Wine maps it): no write bit for anyone.
// rename would replace such a file, and access() says root may write it, but
// whoever made it so did not want it replaced, and brevixc.exe refuses it.
bool WriteProtected(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::wstring SystemReason(int code) {
    const std::string text = std::strerror(code);
    return FromNativePath(text) + L".";
}

std::optional<EntryInfo> QueryEntry(const std::wstring& path) {
    struct stat st;
    if (stat(ToNativePath(path).c_str(), &st) != 0) return std::nullopt;
    EntryInfo entry;
    entry.identity = {static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.readOnly = WriteProtected(st);
    return entry;
}

struct NativeFile::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(fd); }
    const int fd;
};

NativeFile::NativeFile(NativeFile&& other) noexcept = default;
NativeFile& NativeFile::operator=(NativeFile&& other) noexcept = default;
NativeFile::~NativeFile() = default;

NativeFile NativeFile::OpenRead(const std::wstring& path, const std::wstring& role) {
    NativeFile file;
    file.path_ = path;
    file.role_ = role + L" \"" + path + L"\"";
    const int fd = path.empty() ? (errno = ENOENT, -1) : open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Raise(L"Cannot open", file.role_, errno);
    file.handle_ = std::make_unique<Handle>(fd);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) Raise(L"Cannot open", file.role_, EISDIR);
    return file;
}

NativeFile NativeFile::CreateTemporaryBeside(const std::wstring& beside, std::wstring& createdPath) {
    NativeFile file;
    file.role_ = L"the destination \"" + beside + L"\"";
    std::random_device seed;
    std::mt19937 random(seed());
    const std::wstring folder = FolderOf(beside);
    for (int attempt = 0;; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::wstring candidate = folder + L".brevix-" + FromNativePath(suffix) + L".tmp";
        const int fd = open(ToNativePath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.handle_ = std::make_unique<Handle>(fd);
            file.path_ = candidate;
            createdPath = candidate;
            return file;
        }
        if (errno != EEXIST || attempt > 50) Raise(L"Cannot create", file.role_, errno);
    }
}

NativeFile NativeFile::OpenWrite(const std::wstring& path, const std::wstring& role) {
    NativeFile file;
    file.path_ = path;
    file.role_ = role + L" \"" + path + L"\"";
    const int fd = open(ToNativePath(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) Raise(L"Cannot open", file.role_, errno);
    file.handle_ = std::make_unique<Handle>(fd);
    return file;
}

uint64_t NativeFile::Size() const {
    struct stat st;
    if (fstat(handle_->fd, &st) != 0) Raise(L"Cannot read the size of", role_, errno);
    return static_cast<uint64_t>(st.st_size);
}

FileIdentity NativeFile::Identity() const {
    struct stat st;
    if (fstat(handle_->fd, &st) != 0) Raise(L"Cannot examine", role_, errno);
    return {static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
}

size_t NativeFile::Read(void* buffer, size_t n) {
    size_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < n) {
        const ssize_t got = read(handle_->fd, bytes + total, std::min<size_t>(n - total, 1u << 30));
        if (got < 0) {
            if (errno == EINTR) continue;
            Raise(L"Cannot read", role_, errno);
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

void NativeFile::Write(const void* data, size_t n) {
    size_t total = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (total < n) {
        const ssize_t put = write(handle_->fd, bytes + total, std::min<size_t>(n - total, 1u << 30));
        if (put < 0) {
            if (errno == EINTR) continue;
            Raise(L"Cannot write", role_, errno);
        }
        total += static_cast<size_t>(put);
    }
}

uint64_t NativeFile::CopyBySystem(NativeFile& from, uint64_t n) {
    uint64_t total = 0;
#ifdef __linux__
    // The kernel copies without a trip through this process, as cat does.
    while (total < n) {
        const ssize_t got = copy_file_range(from.handle_->fd, nullptr, handle_->fd, nullptr,
                                            static_cast<size_t>(std::min<uint64_t>(n - total, SSIZE_MAX)), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Not between these two files: the rest goes by hand.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) Raise(L"Cannot write", role_, errno);
            Raise(L"Cannot read", from.role_, errno);
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
    }
#else
    (void)from;
    (void)n;
#endif
    return total;
}

void NativeFile::Flush() {
    if (fsync(handle_->fd) != 0) Raise(L"Cannot write", role_, errno);
}

void NativeFile::Close() {
    handle_.reset();
}

void MoveIntoPlace(NativeFile& temporary, const std::wstring& destination, bool replacing) {
    const std::wstring label = L"the destination \"" + destination + L"\"";
    const std::string source = ToNativePath(temporary.Path());
    const std::string target = ToNativePath(destination);
    if (!replacing) {
        temporary.Close();
        // A second name that cannot replace anything, then the temporary one goes.
        if (link(source.c_str(), target.c_str()) == 0) {
            unlink(source.c_str());
            return;
        }
        if (errno != EEXIST && errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV)
            Raise(L"Cannot create", label, errno);
        // Someone made the file meanwhile, or the file system has no links:
        // rename, after the data is on the disk.
        temporary = NativeFile::OpenWrite(temporary.Path(), L"the destination");
    }
    temporary.Flush();
    temporary.Close();
    // Made read-only while the copy ran: refused as it is before it.
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && WriteProtected(st)) Raise(L"Cannot replace", label, EACCES);
    if (rename(source.c_str(), target.c_str()) != 0) Raise(L"Cannot replace", label, errno);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> files;
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'/') base += L'/';
    // An empty folder name fails here and gives an empty list; it does not mean the current
    // folder.
    DIR* dir = opendir(ToNativePath(folder).c_str());
    if (!dir) return files;
    while (const dirent* e = readdir(dir)) {
        const std::wstring path = base + FromNativePath(e->d_name);
        struct stat st;
        // Links to regular files count, since stat follows them. The entries "." and ".." drop out
        // as folders.
        if (stat(ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
    }
    closedir(dir);
    return files;
}

void RemoveQuietly(const std::wstring& path) {
    unlink(ToNativePath(path).c_str());
}

} // namespace brevix
