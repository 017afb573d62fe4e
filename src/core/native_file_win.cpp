#include "core/failure.hpp"
#include "core/native_file.hpp"
#include "core/path_rules.hpp"

#include <windows.h>

#include "winapi/error_text.hpp"
#include "winapi/long_path.hpp"
#include "winapi/unique_handle.hpp"

#include <random>

namespace brevix {
namespace {

[[noreturn]] void Raise(const std::wstring& what, const std::wstring& label, DWORD code) {
    throw Failure(what + L" " + label + L":\n" + SystemReason(static_cast<int>(code)));
}

// Every call here goes through the extended form past the classic limit, so
// that the checks see the same file the result is written to.
using winapi::ReachablePath;

} // namespace

std::wstring SystemReason(int code) {
    std::wstring reason = winapi::ErrorText(static_cast<DWORD>(code));
    // The number stands in when the system has no text for the code.
    if (reason.empty()) reason = L"System error " + std::to_wstring(code) + L".";
    return reason;
}

std::optional<EntryInfo> QueryEntry(const std::wstring& path) {
    // Backup semantics let folders be opened too; no access right is needed for identity.
    const winapi::FileHandle h(CreateFileW(ReachablePath(path).c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.Get(), &info)) return std::nullopt;
    EntryInfo entry;
    entry.identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    entry.isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return entry;
}

struct NativeFile::Handle {
    explicit Handle(HANDLE h) : file(h) {}
    winapi::FileHandle file;
};

NativeFile::NativeFile(NativeFile&& other) noexcept = default;
NativeFile& NativeFile::operator=(NativeFile&& other) noexcept = default;
NativeFile::~NativeFile() = default;

NativeFile NativeFile::OpenRead(const std::wstring& path, const std::wstring& role) {
    NativeFile file;
    file.path_ = path;
    file.role_ = role + L" \"" + path + L"\"";
    const HANDLE h =
        CreateFileW(ReachablePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) Raise(L"Cannot open", file.role_, GetLastError());
    file.handle_ = std::make_unique<Handle>(h);
    return file;
}

NativeFile NativeFile::CreateTemporaryBeside(const std::wstring& beside, std::wstring& createdPath) {
    NativeFile file;
    file.role_ = L"the destination \"" + beside + L"\"";
    std::random_device seed;
    std::mt19937 random(seed());
    const std::wstring folder = FolderPart(beside);
    const std::wstring name = beside.substr(folder.size());
    for (int attempt = 0;; ++attempt) {
        const uint64_t bits = (uint64_t(random()) << 32) | random();
        const std::wstring candidate = ReachablePath(folder + TemporaryName(name.size(), bits));
        const HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file.handle_ = std::make_unique<Handle>(h);
            file.path_ = candidate;
            createdPath = candidate;
            return file;
        }
        const DWORD code = GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt > 50)
            Raise(L"Cannot create", file.role_, code);
    }
}

NativeFile NativeFile::OpenWrite(const std::wstring& path, const std::wstring& role) {
    NativeFile file;
    file.path_ = path;
    file.role_ = role + L" \"" + path + L"\"";
    const HANDLE h = CreateFileW(ReachablePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Raise(L"Cannot open", file.role_, GetLastError());
    file.handle_ = std::make_unique<Handle>(h);
    return file;
}

uint64_t NativeFile::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_->file.Get(), &size)) Raise(L"Cannot read the size of", role_, GetLastError());
    return static_cast<uint64_t>(size.QuadPart);
}

FileIdentity NativeFile::Identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_->file.Get(), &info)) Raise(L"Cannot examine", role_, GetLastError());
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

size_t NativeFile::Read(void* buffer, size_t n) {
    size_t total = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (total < n) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle_->file.Get(), bytes + total, want, &got, nullptr))
            Raise(L"Cannot read", role_, GetLastError());
        if (got == 0) break;
        total += got;
    }
    return total;
}

void NativeFile::Write(const void* data, size_t n) {
    size_t total = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (total < n) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - total, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle_->file.Get(), bytes + total, want, &put, nullptr))
            Raise(L"Cannot write", role_, GetLastError());
        if (put == 0) Raise(L"Cannot write", role_, ERROR_DISK_FULL);
        total += put;
    }
}

// Windows has no copy between two open handles.
uint64_t NativeFile::CopyBySystem(NativeFile&, uint64_t) {
    return 0;
}

void NativeFile::Flush() {
    if (!FlushFileBuffers(handle_->file.Get())) Raise(L"Cannot write", role_, GetLastError());
}

void NativeFile::Close() {
    handle_.reset();
}

void MoveIntoPlace(NativeFile& temporary, const std::wstring& destination, bool replacing) {
    const std::wstring label = L"the destination \"" + destination + L"\"";
    const std::wstring source = temporary.Path();
    const std::wstring target = ReachablePath(destination);
    if (!replacing) {
        temporary.Close();
        if (MoveFileExW(source.c_str(), target.c_str(), 0)) return;
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) Raise(L"Cannot create", label, code);
        // Someone made the file meanwhile: replace it as carefully as an older result.
        temporary = NativeFile::OpenWrite(source, L"the destination");
    }
    temporary.Flush();
    temporary.Close();
    // Windows refuses to replace a read-only file; not every implementation does, so ask first.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        Raise(L"Cannot replace", label, ERROR_ACCESS_DENIED);
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Raise(L"Cannot replace", label, GetLastError());
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> files;
    const std::wstring base = WithSeparator(folder);
    WIN32_FIND_DATAW found;
    const winapi::FindHandle search(FindFirstFileExW(ReachablePath(base + L"*").c_str(), FindExInfoBasic, &found,
                                                     FindExSearchNameMatch, nullptr, 0));
    if (!search) return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(base + found.cFileName);
    } while (FindNextFileW(search.Get(), &found));
    return files;
}

void RemoveQuietly(const std::wstring& path) {
    DeleteFileW(ReachablePath(path).c_str());
}

} // namespace brevix
