#include "native_file.hpp"
#include "failure.hpp"
#include "native_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace brevix {
namespace {

[[noreturn]] void Raise(const std::wstring& what, const std::wstring& label, int code) {
    throw Failure(what + L" " + label + L":\n" + SystemReason(code));
}

int Fd(intptr_t h) { return static_cast<int>(h); }

std::wstring FolderOf(const std::wstring& path) {
    const size_t at = path.rfind(L'/');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

} // namespace

std::wstring SystemReason(int code) {
    const std::string text = std::strerror(code);
    return FromNativePath(text) + L".";
}

std::optional<EntryInfo> QueryEntry(const std::wstring& path) {
    struct stat st;
    if (stat(ToNativePath(path).c_str(), &st) != 0)
        return std::nullopt;
    EntryInfo entry;
    entry.identity = {static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
    entry.isFolder = S_ISDIR(st.st_mode);
    return entry;
}

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), role_(std::move(other.role_)) {
    other.handle_ = -1;
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        role_ = std::move(other.role_);
        other.handle_ = -1;
    }
    return *this;
}

NativeFile::~NativeFile() { Close(); }

NativeFile NativeFile::OpenRead(const std::wstring& path, const std::wstring& role) {
    NativeFile file;
    file.path_ = path;
    file.role_ = role + L" \"" + path + L"\"";
    const int fd = path.empty() ? (errno = ENOENT, -1) : open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Raise(L"Cannot open", file.role_, errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        Raise(L"Cannot open", file.role_, EISDIR);
    }
    file.handle_ = fd;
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
            file.handle_ = fd;
            file.path_ = candidate;
            createdPath = candidate;
            return file;
        }
        if (errno != EEXIST || attempt > 50)
            Raise(L"Cannot create", file.role_, errno);
    }
}

uint64_t NativeFile::Size() const {
    struct stat st;
    if (fstat(Fd(handle_), &st) != 0)
        Raise(L"Cannot read the size of", role_, errno);
    return static_cast<uint64_t>(st.st_size);
}

FileIdentity NativeFile::Identity() const {
    struct stat st;
    if (fstat(Fd(handle_), &st) != 0)
        Raise(L"Cannot examine", role_, errno);
    return {static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
}

size_t NativeFile::Read(void* buffer, size_t n) {
    size_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < n) {
        const ssize_t got = read(Fd(handle_), bytes + total, std::min<size_t>(n - total, 1u << 30));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Raise(L"Cannot read", role_, errno);
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return total;
}

void NativeFile::Write(const void* data, size_t n) {
    size_t total = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (total < n) {
        const ssize_t put = write(Fd(handle_), bytes + total, std::min<size_t>(n - total, 1u << 30));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            Raise(L"Cannot write", role_, errno);
        }
        total += static_cast<size_t>(put);
    }
}

void NativeFile::Flush() {
    if (fsync(Fd(handle_)) != 0)
        Raise(L"Cannot write", role_, errno);
}

void NativeFile::Close() {
    if (handle_ >= 0) {
        close(Fd(handle_));
        handle_ = -1;
    }
}

bool NativeFile::IsOpen() const { return handle_ >= 0; }

void ReplaceWith(const std::wstring& source, const std::wstring& destination) {
    if (rename(ToNativePath(source).c_str(), ToNativePath(destination).c_str()) != 0)
        Raise(L"Cannot replace", L"the destination \"" + destination + L"\"", errno);
}

void RemoveQuietly(const std::wstring& path) { unlink(ToNativePath(path).c_str()); }

} // namespace brevix
