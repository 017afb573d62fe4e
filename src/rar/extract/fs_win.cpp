// The engine's file system with Win32 calls (rarx.exe and the self-extractor
// modules; no C++ streams, no std::filesystem). Paths are used in the
// extended-length form (\\?\C:\...), so that a destination deeper than MAX_PATH works, and shown without
// it. Every component on the way is checked for a reparse point, and what is
// opened or created is checked again through the final path of its handle,
// so that a junction planted between the check and the use is never written
// through.
#include <windows.h>

#include <winioctl.h>

#include <cstring>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "winapi/long_path.hpp"
#include "winapi/unique_handle.hpp"
#include "winapi/utf.hpp"

namespace rar {

namespace {

using brevix::winapi::FileHandle;
using brevix::winapi::LongPathForm;
using brevix::winapi::Utf8ToWide;
using brevix::winapi::WideToUtf8;

std::wstring shortForm(const std::wstring& p) {
    if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return std::wstring(L"\\\\").append(p, 8);
    if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
    return p;
}

std::wstring finalPath(HANDLE h) {
    wchar_t buf[1024];
    DWORD n = GetFinalPathNameByHandleW(h, buf, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < 1024) return std::wstring(buf, n);
    std::wstring big(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(h, big.data(), n + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    big.resize(n);
    return big;
}

// path\\c, converted in place: no string made for the component.
void appendPart(std::wstring& path, const std::string& c) {
    const size_t at = path.size() + 1;
    const int n = c.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, c.data(), int(c.size()), nullptr, 0);
    path.resize(at + size_t(n > 0 ? n : 0));
    path[at - 1] = L'\\';
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, c.data(), int(c.size()), path.data() + at, n);
}

// base\p[0]\p[1]...
std::wstring joined(std::wstring base, const Parts& p) {
    for (const std::string& c : p) appendPart(base, c);
    return base;
}

void deleteOnClose(HANDLE h) {
    FILE_DISPOSITION_INFO d{};
    d.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d);
}

// Removes the object of h (a file, or a link itself: h was opened without
// following it), read-only or not: what was checked on the handle is what goes.
bool removeByHandle(HANDLE h) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return false;
    if (info.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO clear{}; // zero times: left as they are
        clear.FileAttributes = (info.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(h, FileBasicInfo, &clear, sizeof clear)) return false;
    }
    FILE_DISPOSITION_INFO d{};
    d.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) != 0;
}

// The object at path itself, opened to be looked at and removed.
HANDLE openToRemove(const std::wstring& path) {
    return CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The identity of an open file; false when the system cannot tell it.
bool idOf(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool sameText(const std::wstring& a, size_t n, const std::wstring& b) {
    return n <= a.size() && n == b.size() &&
           CompareStringOrdinal(a.data(), int(n), b.data(), int(n), TRUE) == CSTR_EQUAL;
}

class Win32FileSystem;

class Win32File : public NewFile {
  public:
    Win32File(FileHandle h, std::wstring path, Win32FileSystem& fs)
        : h_(std::move(h)), path_(std::move(path)), fs_(fs), buf_(new uint8_t[kBuffer]) {}
    ~Win32File() override { discard(); }
    FileId id() const override { return id_; }
    FileId id_;
    void write(const uint8_t* data, size_t n) override {
        while (n > 0) {
            const size_t k = std::min(n, kBuffer - used_);
            std::memcpy(buf_.get() + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
            if (used_ == kBuffer) flush();
        }
    }
    void commit(const FileMeta& meta) override;
    void discard() override {
        if (!h_) return;
        // Removed through its handle: the name may no longer lead to it.
        deleteOnClose(h_.Get());
        h_.Reset();
    }

  private:
    void flush();
    static constexpr size_t kBuffer = size_t(1) << 18;
    FileHandle h_;
    std::wstring path_;
    Win32FileSystem& fs_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t used_ = 0;
};

class Win32FileSystem : public FileSystem {
  public:
    explicit Win32FileSystem(const std::string& destUtf8) {
        std::wstring d = Utf8ToWide(destUtf8);
        if (!(d.compare(0, 4, L"\\\\?\\") == 0)) {
            DWORD n = GetFullPathNameW(d.c_str(), 0, nullptr, nullptr);
            std::wstring full(n, L'\0');
            n = GetFullPathNameW(d.c_str(), n, full.data(), nullptr);
            full.resize(n);
            d = full;
        }
        root_ = LongPathForm(d);
        while (root_.size() > 7 && root_.back() == L'\\') root_.pop_back();
        // Make the folder and any missing parents (the destination is the
        // user's choice: its own path may hold links).
        const size_t skip = root_.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? root_.find(L'\\', root_.find(L'\\', 8) + 1) : 7;
        for (size_t i = root_.find(L'\\', skip);; i = root_.find(L'\\', i + 1)) {
            std::wstring part = root_.substr(0, i);
            if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(part.c_str(), nullptr);
            if (i == std::wstring::npos) break;
        }
        FileHandle h(CreateFileW(root_.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h) fail("cannot create the destination folder ", Parts());
        rootFinal_ = finalPath(h.Get());
        // A junction names its target by the client's path, which the server
        // resolves (a mapped drive) or which is no valid target at all (UNC).
        if (root_.compare(0, 8, L"\\\\?\\UNC\\") == 0)
            local_ = false;
        else if (root_.size() >= 7 && root_[5] == L':')
            local_ = GetDriveTypeW(root_.substr(4, 3).c_str()) != DRIVE_REMOTE;
        h.Reset();
        const DWORD a = GetFileAttributesW(root_.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            SetLastError(ERROR_DIRECTORY);
            fail("cannot create the destination folder ", Parts());
        }
    }

    NodeKind probe(const Parts& p) override {
        std::wstring path = root_;
        for (size_t k = 0; k < p.size(); ++k) {
            appendPart(path, p[k]);
            const DWORD a = GetFileAttributesW(path.c_str());
            if (a == INVALID_FILE_ATTRIBUTES) return NodeKind::None;
            if (a & FILE_ATTRIBUTE_REPARSE_POINT) return NodeKind::Link;
            if (k + 1 == p.size()) return (a & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::Folder : NodeKind::File;
            if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return NodeKind::None;
        }
        return NodeKind::Folder;
    }

    void makeFolder(const Parts& p) override { createFolder(checkedPath(p), p); }

    // The folder at path, which is root\p.
    void createFolder(const std::wstring& path, const Parts& p) {
        if (!CreateDirectoryW(path.c_str(), nullptr)) fail("cannot create folder ", p);
        FileHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) fail("cannot create folder ", p);
        if (!inside(h.Get(), p)) {
            deleteOnClose(h.Get());
            throwError(ErrorKind::Refused, "path passes through a link");
        }
    }

    bool foldsCase() const override { return true; }

    void makeParents(const Parts& p) override {
        std::wstring path = root_;
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            appendPart(path, p[k]);
            DWORD a = GetFileAttributesW(path.c_str());
            if (a == INVALID_FILE_ATTRIBUTES) {
                createFolder(path, Parts(p.begin(), p.begin() + long(k) + 1));
                a = GetFileAttributesW(path.c_str());
            }
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
                throwError(ErrorKind::Refused, "path passes through a link");
            if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
                throwJoined(ErrorKind::Io, shown(Parts(p.begin(), p.begin() + long(k) + 1)).c_str(),
                            " exists and is not a folder");
        }
    }

    bool identify(const Parts& p, FileId& id) override {
        FileHandle h(CreateFileW(checkedPath(p).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_BASIC_INFO info{};
        return h && inside(h.Get(), p) && GetFileInformationByHandleEx(h.Get(), FileBasicInfo, &info, sizeof info) &&
               !(info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && idOf(h.Get(), id);
    }

    void remove(const Parts& p) override {
        FileHandle h(openToRemove(checkedPath(p)));
        if (!h) fail("cannot replace ", p);
        if (!inside(h.Get(), p)) throwError(ErrorKind::Refused, "path passes through a link");
        if (!removeByHandle(h.Get())) fail("cannot replace ", p);
    }

    std::unique_ptr<NewFile> createFile(const Parts& p) override {
        const std::wstring path = checkedPath(p);
        FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) fail("cannot create ", p);
        const bool isInside = inside(h.Get(), p);
        FileId id;
        const bool known = idOf(h.Get(), id);
        auto f = std::make_unique<Win32File>(std::move(h), path, *this);
        f->id_ = id;
        if (!known) {
            f->discard();
            fail("cannot create ", p);
        }
        if (!isInside) {
            f->discard();
            throwError(ErrorKind::Refused, "path passes through a link");
        }
        // Held open without sharing, the file can be neither renamed nor
        // removed, nor its folders renamed: the checked path names it alone.
        if (!mark_.empty()) markFile(path);
        return f;
    }

    void markNewFiles(const std::string& zoneIdentifier) override { mark_ = zoneIdentifier; }

    bool symlink(const Parts& p, const std::string& target, bool folder) override {
        const std::wstring path = checkedPath(p);
        std::wstring t = Utf8ToWide(target);
        for (wchar_t& c : t)
            if (c == L'/') c = L'\\';
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (!CreateSymbolicLinkW(path.c_str(), t.c_str(), flags) &&
            !(GetLastError() == ERROR_INVALID_PARAMETER &&
              CreateSymbolicLinkW(path.c_str(), t.c_str(),
                                  flags & ~DWORD(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)))) {
            const DWORD err = GetLastError();
            if (err == ERROR_PRIVILEGE_NOT_HELD || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION)
                return false;
            fail("cannot create link ", p);
        }
        // Some systems report success without making the link; what was
        // made is looked at and, when it is no link, removed on one handle.
        FileHandle h(openToRemove(path));
        if (!h) return false;
        FILE_BASIC_INFO info{};
        if (!inside(h.Get(), p)) {
            removeByHandle(h.Get());
            throwError(ErrorKind::Refused, "path passes through a link");
        }
        if (GetFileInformationByHandleEx(h.Get(), FileBasicInfo, &info, sizeof info) &&
            (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
        removeByHandle(h.Get());
        return false;
    }

    void junction(const Parts& p, const Parts& folder) override {
        if (!local_)
            throwJoined(ErrorKind::Unsupported, "cannot create junction ", shown(p).c_str(),
                        ": the destination is not on a local volume");
        const std::wstring path = checkedPath(p);
        const std::wstring print = shortForm(joined(root_, folder));
        if (!CreateDirectoryW(path.c_str(), nullptr)) fail("cannot create junction ", p);
        FileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h) {
            RemoveDirectoryW(path.c_str());
            fail("cannot create junction ", p);
        }
        // A mount-point reparse buffer, in 16-bit units: the tag, the data
        // length, reserved, then the offsets and lengths of the two names,
        // then the names with their nulls.
        const size_t subBytes = (4 + print.size()) * 2, printBytes = print.size() * 2;
        std::wstring buf(8, L'\0');
        buf[0] = wchar_t(IO_REPARSE_TAG_MOUNT_POINT & 0xffff);
        buf[1] = wchar_t(IO_REPARSE_TAG_MOUNT_POINT >> 16);
        buf[2] = wchar_t(8 + subBytes + 2 + printBytes + 2);
        buf[5] = wchar_t(subBytes);
        buf[6] = wchar_t(subBytes + 2);
        buf[7] = wchar_t(printBytes);
        buf += L"\\??\\";
        buf += print;
        buf += L'\0';
        buf += print;
        buf += L'\0';
        DWORD got = 0;
        const bool ok = inside(h.Get(), p) && DeviceIoControl(h.Get(), FSCTL_SET_REPARSE_POINT, buf.data(),
                                                              DWORD(buf.size() * 2), nullptr, 0, &got, nullptr);
        if (!ok) {
            const DWORD err = GetLastError();
            deleteOnClose(h.Get());
            SetLastError(err);
            fail("cannot create junction ", p);
        }
    }

    bool hardLink(const Parts& p, const Parts& existing) override {
        const std::wstring to = checkedPath(p), from = checkedPath(existing);
        if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
        lastError_ = GetLastError();
        return false;
    }

    void readFile(const Parts& p, OutputSink& out, const FileId& expected) override {
        const std::wstring path = checkedPath(p);
        FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!h) fail("cannot read ", p);
        if (!inside(h.Get(), p)) throwError(ErrorKind::Refused, "path passes through a link");
        FileId id;
        if (!idOf(h.Get(), id) || !(id == expected))
            throwJoined(ErrorKind::Refused, shown(p).c_str(), " is no longer the file this extraction wrote");
        std::vector<uint8_t> buf(1 << 16);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h.Get(), buf.data(), DWORD(buf.size()), &got, nullptr)) fail("cannot read ", p);
            if (got == 0) break;
            out.write(buf.data(), got);
        }
    }

    void setFolderTime(const Parts& p, int64_t ticks) override {
        if (ticks < 0) return;
        FileHandle h(CreateFileW(checkedPath(p).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
        if (!h) return;
        if (inside(h.Get(), p)) {
            FILETIME ft;
            ft.dwLowDateTime = DWORD(uint64_t(ticks));
            ft.dwHighDateTime = DWORD(uint64_t(ticks) >> 32);
            SetFileTime(h.Get(), nullptr, nullptr, &ft);
        }
    }

    std::string shown(const Parts& p) const override { return WideToUtf8(joined(shortForm(root_), p)); }

    unsigned long lastError() const override { return lastError_; }
    void clearLastError() override { lastError_ = 0; }

    // Error(Io) saying what failed on p, keeping the system's code for it.
    [[noreturn]] void fail(const char* what, const Parts& p) {
        lastError_ = GetLastError();
        throwJoined(ErrorKind::Io, what, shown(p).c_str());
    }
    // The same for the full path of p (root_ and p's components), which is
    // shown as shown(p) shows it.
    [[noreturn]] void failAt(const char* what, const std::wstring& path) {
        lastError_ = GetLastError();
        throwJoined(ErrorKind::Io, what, WideToUtf8(shortForm(path)).c_str());
    }

  private:
    // The full path of p after checking that no folder on the way is a link.
    std::wstring checkedPath(const Parts& p) {
        std::wstring path = root_;
        for (size_t k = 0; k < p.size(); ++k) {
            appendPart(path, p[k]);
            if (k + 1 == p.size()) break;
            const DWORD a = GetFileAttributesW(path.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
                throwError(ErrorKind::Refused, "path passes through a link");
            if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
                SetLastError(a == INVALID_FILE_ATTRIBUTES ? ERROR_PATH_NOT_FOUND : ERROR_DIRECTORY);
                fail("missing folder for ", p);
            }
        }
        return path;
    }

    // Whether the opened object really is root\p: a link planted in a parent
    // after the check would show in its final path.
    bool inside(HANDLE h, const Parts& p) {
        if (rootFinal_.empty()) return true; // no final paths on this system
        const std::wstring f = finalPath(h);
        if (f.empty()) return false; // what cannot be placed is not known to be inside
        return sameText(f, f.size(), joined(rootFinal_, p));
    }

    // Writes mark_ as the stream; a volume without streams (FAT) takes none.
    void markFile(const std::wstring& path) const {
        FileHandle h(CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD wrote = 0;
        if (h) WriteFile(h.Get(), mark_.data(), DWORD(mark_.size()), &wrote, nullptr);
    }

    std::string mark_;
    std::wstring root_, rootFinal_;
    bool local_ = true; // junctions only there
    unsigned long lastError_ = 0;
};

void Win32File::flush() {
    size_t done = 0;
    while (done < used_) {
        DWORD wrote = 0;
        if (!WriteFile(h_.Get(), buf_.get() + done, DWORD(used_ - done), &wrote, nullptr) || wrote == 0)
            fs_.failAt("cannot write ", path_);
        done += wrote;
    }
    used_ = 0;
}

void Win32File::commit(const FileMeta& meta) {
    flush();
    FILE_BASIC_INFO info{};
    if (meta.hasTime && meta.ticks >= 0) info.LastWriteTime.QuadPart = meta.ticks;
    DWORD attrs = (meta.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (meta.hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                  (meta.system ? FILE_ATTRIBUTE_SYSTEM : 0);
    info.FileAttributes = attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h_.Get(), FileBasicInfo, &info, sizeof info);
    if (!h_.Close()) {
        const DWORD err = GetLastError();
        // Removed only when the name still leads to this file.
        FileHandle again(openToRemove(path_));
        FileId id;
        if (again && idOf(again.Get(), id) && id == id_) removeByHandle(again.Get());
        SetLastError(err);
        fs_.failAt("cannot write ", path_);
    }
}

} // namespace

std::unique_ptr<FileSystem> openFolderFileSystem(const std::string& destUtf8) {
    return std::make_unique<Win32FileSystem>(destUtf8);
}

} // namespace rar
