// Safe extraction to a folder; see extract.hpp for the rules.
#include "extract.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "backend.hpp"
#include "platform.hpp"

namespace rar {

namespace fs = std::filesystem;

namespace {

std::string utf8Of(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

class FileSink : public OutputSink {
public:
    // Truncates what is there, so extract() removes an old file or link first.
    explicit FileSink(const fs::path& p) : f_(p, std::ios::binary | std::ios::trunc) {
        if (!f_) throw Error(ErrorKind::Io, "cannot create " + utf8Of(p));
    }
    void write(const uint8_t* data, size_t n) override {
        f_.write(reinterpret_cast<const char*>(data), std::streamsize(n));
        if (!f_) throw Error(ErrorKind::Io, "write failed");
    }
    // Called before the sink goes away, since the stream's destructor would hide a failure to
    // write the last buffered bytes.
    void close() {
        f_.close();
        if (f_.fail()) throw Error(ErrorKind::Io, "write failed");
    }

private:
    std::ofstream f_;
};

class StringSink : public OutputSink {
public:
    void write(const uint8_t* data, size_t n) override {
        // The target is gathered in memory, so its size is bounded: 65536 bytes in all still pass,
        // one more is refused.
        if (s.size() + n > 65536) throw Error(ErrorKind::Refused, "link target too long");
        s.append(reinterpret_cast<const char*>(data), n);
    }
    std::string s;
};

void setTimes(const fs::path& p, const Entry& e) {
    if (e.mtime.present) platform::setModificationTime(p, e.mtime.ticks);
}

// Failures land in ec and are dropped: a file whose mode cannot be set still counts as extracted.
void setPermissions(const fs::path& p, const Entry& e) {
    std::error_code ec;
    if (e.hostOs == HostOs::Unix) {
#ifndef _WIN32
        // The mask drops the file type from a Unix mode: 0100644 becomes 0644.
        fs::permissions(p, fs::perms(e.attributes & 07777) & fs::perms::mask, ec);
#else
        // Of a Unix mode only the owner's write bit is used here: without it the file becomes
        // read-only.
        if (!(e.attributes & 0200)) fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                           fs::perm_options::remove, ec);
#endif
    } else if (e.attributes & 0x01) {
        // Bit 0x01 is the read-only attribute of DOS and Windows.
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
    }
}

} // namespace

// The result of create_directories is not looked at; what counts is that a folder is there
// afterwards, whether new or old.
FolderExtractor::FolderExtractor(const std::string& destUtf8) : dest_(pathFromUtf8(destUtf8)) {
    std::error_code ec;
    fs::create_directories(dest_, ec);
    if (!fs::is_directory(dest_, ec)) throw Error(ErrorKind::Io, "cannot create " + destUtf8);
}

// Checks each folder the target passes through and remembers it in traversed_, where extract()
// looks before it makes a later link. The names wait in passed until the walk is over, so a
// refused target leaves nothing behind in traversed_.
void FolderExtractor::checkTraversal(const std::vector<std::string>& linkParts, const std::string& target) {
    std::vector<std::string> passed;
    walkLinkTarget(linkParts, target, [&](const std::vector<std::string>& folder) {
        std::string rel;
        fs::path p = dest_;
        for (size_t m = 0; m < folder.size(); ++m) {
            rel += (m ? "/" : "") + asciiLower(folder[m]);
            p /= pathFromUtf8(folder[m]);
        }
        // links_ knows the links made by this object, under lower-case names; the disk check finds
        // those that were there before. Folding case can refuse a name that differs only in case
        // on a file system that tells them apart.
        if (links_.count(rel) || platform::isLink(p))
            throw Error(ErrorKind::Refused, "link refused: its target passes through another link");
        passed.push_back(rel);
    });
    traversed_.insert(passed.begin(), passed.end());
}

// Creates (or checks) the parents of an entry path and refuses to pass
// through any symbolic link. Returns the full path of the entry.
fs::path FolderExtractor::prepare(const std::vector<std::string>& parts, bool createParents) {
    fs::path p = dest_;
    std::string rel;
    for (size_t k = 0; k < parts.size(); ++k) {
        rel += (k ? "/" : "") + asciiLower(parts[k]);
        p /= pathFromUtf8(parts[k]);
        bool last = k + 1 == parts.size();
        if (!last && links_.count(rel)) throw Error(ErrorKind::Refused, "path passes through a link");
        std::error_code ec;
        // Looks at the link itself; fs::status would follow it and report its target.
        fs::file_status st = fs::symlink_status(p, ec);
        // The last component may be missing or of any kind; the caller decides what to do with it.
        if (last) break;
        if (fs::is_symlink(st) || platform::isLink(p)) throw Error(ErrorKind::Refused, "path passes through a link");
        if (!fs::exists(st)) {
            if (!createParents) throw Error(ErrorKind::Io, "missing folder " + utf8Of(p));
            // One level at a time, after the levels above were found not to be links;
            // create_directories on the whole path would follow a link on the way.
            fs::create_directory(p, ec);
            if (ec) throw Error(ErrorKind::Io, "cannot create folder " + utf8Of(p) + ": " + ec.message());
        } else if (!fs::is_directory(st)) {
            throw Error(ErrorKind::Io, utf8Of(p) + " exists and is not a folder");
        }
    }
    return p;
}

// The order matters: the name is checked before the disk is touched, prepare() clears the way to
// the parent, what is in the way is removed, and only then is the link, copy or file made.
void FolderExtractor::extract(Archive& a, size_t index, const ProgressCallback& progress) {
    const Entry& e = a.entries().at(index);
    std::vector<std::string> parts;
    std::string why = checkName(e.name, &parts);
    if (!why.empty()) throw Error(ErrorKind::Refused, "unsafe name refused: " + why);
    fs::path p = prepare(parts, true);
    std::string relLower;
    for (size_t k = 0; k < parts.size(); ++k) relLower += (k ? "/" : "") + asciiLower(parts[k]);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);

    bool isLink = fs::is_symlink(st) || platform::isLink(p);
    if (e.kind == EntryKind::Directory) {
        if (isLink) throw Error(ErrorKind::Refused, "a link is in the way of a folder");
        if (!fs::exists(st)) fs::create_directory(p, ec);
        if (!fs::is_directory(p, ec)) throw Error(ErrorKind::Io, "cannot create folder " + utf8Of(p));
        // The folder's time is left to finish(), as each file put into it later would change it
        // again.
        folders_.emplace_back(p, index);
        return;
    }
    if (fs::is_directory(st) && !isLink) throw Error(ErrorKind::Io, utf8Of(p) + " exists and is a folder");
    // Never write through what is already there: replace it.
    if (fs::exists(st) || isLink) {
        // Removes the name only: the target of a link, or the other names of a hard-linked file,
        // keep their data.
        fs::remove(p, ec);
        if (ec) throw Error(ErrorKind::Io, "cannot replace " + utf8Of(p) + ": " + ec.message());
    }

    if (e.kind == EntryKind::Symlink || e.kind == EntryKind::Junction) {
        std::string target = e.linkTarget;
        // In format 4 the target is the entry's unpacked data, so it is extracted even when
        // linkTarget is filled.
        if (target.empty() || e.format == 4) {
            StringSink s;
            a.extract(index, s, progress);
            target = s.s;
        }
        std::string bad = checkLinkTarget(e.name, target);
        if (!bad.empty()) throw Error(ErrorKind::Refused, "link refused: " + bad);
        // If an earlier link's target went through folder b, turning b into a link now would send
        // that earlier link elsewhere after it was checked.
        if (traversed_.count(relLower))
            throw Error(ErrorKind::Refused, "link refused: an earlier link's target passes through this folder");
        checkTraversal(parts, target);
        fs::path t = pathFromUtf8(target);
        t.make_preferred();
        // Windows has separate links for files and for folders, so the kind must be known now,
        // perhaps before the target exists. 0x10 is the DOS folder attribute and says nothing in a
        // Unix mode.
        bool dirLink = e.kind == EntryKind::Junction || e.linkTargetIsDirectory ||
                       (e.hostOs != HostOs::Unix && (e.attributes & 0x10));
        platform::makeSymlink(t, p, dirLink);
        // Only after makeSymlink has returned, so a link that could not be made does not block
        // later paths.
        links_.insert(relLower);
        return;
    }
    if (e.kind == EntryKind::HardLink || e.kind == EntryKind::FileCopy) {
        std::vector<std::string> tparts;
        // Checked as an entry name, not as a link target: prepare() takes it from the destination
        // folder, not from the folder of this entry.
        std::string bad = checkName(e.linkTarget, &tparts);
        if (!bad.empty()) throw Error(ErrorKind::Refused, "link target refused: " + bad);
        // With false, a missing parent is an error; looking for a source must not create folders.
        fs::path src = prepare(tparts, false);
        fs::file_status ts = fs::symlink_status(src, ec);
        if (!fs::is_regular_file(ts) || platform::isLink(src)) throw Error(ErrorKind::Io, "link target " + e.linkTarget + " was not extracted");
        if (e.kind == EntryKind::HardLink) {
            fs::create_hard_link(src, p, ec);
            // A hard link that cannot be made, as on a file system without them, falls through to
            // a copy.
            if (!ec) return;
        }
        fs::copy_file(src, p, fs::copy_options::overwrite_existing, ec);
        if (ec) throw Error(ErrorKind::Io, "cannot copy to " + utf8Of(p) + ": " + ec.message());
        setTimes(p, e);
        return;
    }

    try {
        FileSink sink(p);
        a.extract(index, sink, progress);
        sink.close();
    } catch (...) {
        // The sink is already destroyed here, so the file is closed and can be removed on Windows
        // too. No half-written file stays behind.
        fs::remove(p, ec);
        throw;
    }
    // After close(), since writing out the last bytes would set a new time.
    setTimes(p, e);
    setPermissions(p, e);
}

// To be called after the last extract(), with the same archive: folders_ holds indexes into its
// entries. A second call finds the list empty and does nothing.
void FolderExtractor::finish(const Archive& a) {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        // A link that has taken the folder's place is skipped, as the time could land on its
        // target.
        if (platform::isLink(it->first)) continue;
        setTimes(it->first, a.entries().at(it->second));
    }
    folders_.clear();
}

} // namespace rar
