// Writing entries to disk with Win32 calls; see output.hpp.
#include "output.hpp"

#include <windows.h>

#include <cstring>
#include <vector>

#include "extract.hpp"
#include "web_mark.hpp"

namespace sfx {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string lowerPath(const std::vector<std::string>& parts, size_t count) {
    std::string rel;
    for (size_t k = 0; k < count; ++k) rel += (k ? "/" : "") + lower(parts[k]);
    return rel;
}

// The \\?\ form lifts the MAX_PATH limit; it is what we pass to the file system.
std::wstring longForm(const std::wstring& full) {
    if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\' && full.compare(0, 4, L"\\\\?\\") != 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

std::wstring shortForm(const std::wstring& p) {
    if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + p.substr(8);
    if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
    return p;
}

class FileSink : public rar::OutputSink {
public:
    FileSink(HANDLE h, unsigned long& err) : h_(h), err_(err) { buf_.reserve(kBuffer); }
    void write(const uint8_t* data, size_t n) override {
        while (n > 0) {
            size_t k = std::min(n, kBuffer - buf_.size());
            buf_.insert(buf_.end(), data, data + k);
            data += k;
            n -= k;
            if (buf_.size() == kBuffer) flush();
        }
    }
    void flush() {
        size_t done = 0;
        while (done < buf_.size()) {
            DWORD wrote = 0;
            if (!WriteFile(h_, buf_.data() + done, DWORD(buf_.size() - done), &wrote, nullptr) || wrote == 0) {
                err_ = GetLastError();
                throw rar::Error(rar::ErrorKind::Io, "write failed");
            }
            done += wrote;
        }
        buf_.clear();
    }

private:
    static constexpr size_t kBuffer = size_t(1) << 18;
    HANDLE h_;
    unsigned long& err_;
    std::vector<uint8_t> buf_;
};

class StringSink : public rar::OutputSink {
public:
    void write(const uint8_t* data, size_t n) override {
        if (s.size() + n > 65536) throw rar::Error(rar::ErrorKind::Refused, "link target too long");
        s.append(reinterpret_cast<const char*>(data), n);
    }
    std::string s;
};

bool readOnly(const rar::Entry& e) {
    if (e.hostOs == rar::HostOs::Unix) return !(e.attributes & 0200);
    return e.attributes & FILE_ATTRIBUTE_READONLY;
}

void setTime(HANDLE h, const rar::Entry& e) {
    if (!e.mtime.present || e.mtime.ticks < 0) return;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(e.mtime.ticks));
    ft.dwHighDateTime = DWORD(uint64_t(e.mtime.ticks) >> 32);
    SetFileTime(h, nullptr, nullptr, &ft);
}

std::vector<std::string> checkedParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string why = rar::FolderExtractor::checkName(name, &parts);
    if (!why.empty()) throw rar::Error(rar::ErrorKind::Refused, "unsafe name refused: " + why);
    return parts;
}

} // namespace

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

Output::Output(const std::wstring& folder) {
    root_ = longForm(folder);
    while (root_.size() > 7 && (root_.back() == L'\\' || root_.back() == L'/')) root_.pop_back();
    // Make the folder and any missing parents.
    for (size_t i = root_.find(L'\\', 7); ; i = root_.find(L'\\', i + 1)) {
        std::wstring part = root_.substr(0, i);
        DWORD a = GetFileAttributesW(part.c_str());
        if (a == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && i == std::wstring::npos)
            fail(L"cannot create " + shortForm(part));
        if (i == std::wstring::npos) break;
    }
    DWORD a = GetFileAttributesW(root_.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!lastError_) lastError_ = a == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        throw rar::Error(rar::ErrorKind::Io, "cannot create the destination folder");
    }
}

void Output::fail(const std::wstring& what) {
    lastError_ = GetLastError();
    throw rar::Error(rar::ErrorKind::Io, narrow(what));
}

std::wstring Output::prepare(const std::vector<std::string>& parts, bool create) {
    std::wstring p = root_;
    for (size_t k = 0; k < parts.size(); ++k) {
        p += L'\\';
        p += widen(parts[k]);
        if (k + 1 == parts.size()) break;
        if (links_.count(lowerPath(parts, k + 1)))
            throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
        DWORD a = GetFileAttributesW(p.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            if (!create) throw rar::Error(rar::ErrorKind::Io, "missing folder");
            if (!CreateDirectoryW(p.c_str(), nullptr)) fail(L"cannot create folder");
        } else if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
        } else if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
            SetLastError(ERROR_DIRECTORY);
            fail(L"a file is in the way of a folder");
        }
    }
    return p;
}

void Output::checkTraversal(const std::vector<std::string>& linkParts, const std::string& target) {
    std::vector<std::string> passed;
    rar::FolderExtractor::walkLinkTarget(linkParts, target, [&](const std::vector<std::string>& folder) {
        std::wstring p = root_;
        for (const std::string& c : folder) p += L'\\' + widen(c);
        const DWORD a = GetFileAttributesW(p.c_str());
        const std::string rel = lowerPath(folder, folder.size());
        if (links_.count(rel) || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)))
            throw rar::Error(rar::ErrorKind::Refused, "link target passes through another link");
        passed.push_back(rel);
    });
    traversed_.insert(passed.begin(), passed.end());
}

void Output::finish() {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        const DWORD a = GetFileAttributesW(it->first.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        HANDLE h = CreateFileW(it->first.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        rar::Entry e;
        e.mtime = it->second;
        setTime(h, e);
        CloseHandle(h);
    }
    folders_.clear();
}

std::wstring Output::pathOf(const rar::Entry& e) {
    std::vector<std::string> parts = checkedParts(e.name);
    std::wstring p = shortForm(root_);
    for (const std::string& c : parts) p += L'\\' + widen(c);
    return p;
}

bool Output::occupied(const rar::Entry& e) {
    std::vector<std::string> parts = checkedParts(e.name);
    std::wstring p = root_;
    for (const std::string& c : parts) p += L'\\' + widen(c);
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT));
}

void Output::write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress) {
    lastError_ = 0;
    const std::vector<std::string> parts = checkedParts(e.name);
    const std::wstring p = prepare(parts, true);
    const DWORD attr = GetFileAttributesW(p.c_str());
    const bool there = attr != INVALID_FILE_ATTRIBUTES;
    const bool link = there && (attr & FILE_ATTRIBUTE_REPARSE_POINT);

    if (e.kind == rar::EntryKind::Directory) {
        if (link) throw rar::Error(rar::ErrorKind::Refused, "a link is in the way of a folder");
        if (!there && !CreateDirectoryW(p.c_str(), nullptr)) fail(L"cannot create folder");
        if (there && !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
            SetLastError(ERROR_DIRECTORY);
            fail(L"a file is in the way of a folder");
        }
        if (e.mtime.present) folders_.emplace_back(p, e.mtime);
        return;
    }
    if (there && (attr & FILE_ATTRIBUTE_DIRECTORY) && !link) {
        SetLastError(ERROR_DIRECTORY);
        fail(L"a folder is in the way");
    }
    // Never write through what is already there: remove it first.
    if (there) {
        if (attr & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), attr & ~DWORD(FILE_ATTRIBUTE_READONLY));
        const BOOL gone = (attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str());
        if (!gone) fail(L"cannot replace");
    }

    if (e.kind == rar::EntryKind::Symlink || e.kind == rar::EntryKind::Junction) {
        std::string target = e.linkTarget;
        if (target.empty() || e.format == 4) {
            StringSink s;
            a.extract(e.index, s, progress);
            target = s.s;
        }
        std::string bad = rar::FolderExtractor::checkLinkTarget(e.name, target);
        if (!bad.empty()) throw rar::Error(rar::ErrorKind::Refused, "link refused: " + bad);
        if (traversed_.count(lowerPath(parts, parts.size())))
            throw rar::Error(rar::ErrorKind::Refused, "an earlier link's target passes through this folder");
        checkTraversal(parts, target);
        std::wstring t = widen(target);
        for (wchar_t& c : t)
            if (c == L'/') c = L'\\';
        const bool dir = e.kind == rar::EntryKind::Junction || e.linkTargetIsDirectory ||
                         (e.hostOs != rar::HostOs::Unix && (e.attributes & FILE_ATTRIBUTE_DIRECTORY));
        DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (!CreateSymbolicLinkW(p.c_str(), t.c_str(), flags) &&
            !CreateSymbolicLinkW(p.c_str(), t.c_str(), flags & ~DWORD(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)))
            fail(L"cannot create link");
        // Some systems report success without making the link.
        if (GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_NOT_SUPPORTED);
            fail(L"cannot create link");
        }
        links_.insert(lowerPath(parts, parts.size()));
        return;
    }

    if (e.kind == rar::EntryKind::HardLink || e.kind == rar::EntryKind::FileCopy) {
        const std::wstring src = prepare(checkedParts(e.linkTarget), false);
        const DWORD sa = GetFileAttributesW(src.c_str());
        if (sa == INVALID_FILE_ATTRIBUTES || (sa & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            throw rar::Error(rar::ErrorKind::Io, "the link's target was not extracted");
        if (e.kind == rar::EntryKind::HardLink && CreateHardLinkW(p.c_str(), src.c_str(), nullptr)) return;
        if (!CopyFileW(src.c_str(), p.c_str(), TRUE)) fail(L"cannot copy");
        return;
    }

    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(L"cannot create");
    try {
        FileSink sink(h, lastError_);
        a.extract(e.index, sink, progress);
        sink.flush();
        setTime(h, e);
    } catch (...) {
        CloseHandle(h);
        DeleteFileW(p.c_str());
        throw;
    }
    if (!CloseHandle(h)) {
        lastError_ = GetLastError();
        DeleteFileW(p.c_str());
        throw rar::Error(rar::ErrorKind::Io, "write failed");
    }
    copyWebMark(p); // before a read-only attribute keeps streams from being added
    DWORD keep = readOnly(e) ? FILE_ATTRIBUTE_READONLY : 0;
    if (e.hostOs != rar::HostOs::Unix) keep |= e.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (keep) SetFileAttributesW(p.c_str(), keep);
}

} // namespace sfx
