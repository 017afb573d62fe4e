// The extraction engine; see engine.hpp for the rules.
#include "rar/extract/engine.hpp"

#include <algorithm>

#include "rar/archive.hpp"

namespace rar {

namespace {

bool isDeviceName(const std::string& comp) {
    // The device is matched on the part before the first dot, trailing spaces ignored.
    std::string base = comp.substr(0, comp.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = asciiLower(base);
    static const char* const fixed[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    for (const char* d : fixed)
        if (base == d) return true;
    if (base.size() >= 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)) {
        std::string rest = base.substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        if (rest == "\xc2\xb9" || rest == "\xc2\xb2" || rest == "\xc2\xb3") return true;
    }
    return false;
}

std::string keyOf(const Parts& parts) {
    std::string k;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) k += '/';
        k += asciiLower(parts[i]);
    }
    return k;
}

class StringSink : public OutputSink {
  public:
    void write(const uint8_t* data, size_t n) override {
        if (s.size() + n > 65536) throwError(ErrorKind::Refused, "link target too long");
        s.append(reinterpret_cast<const char*>(data), n);
    }
    std::string s;
};

[[noreturn]] void refuse(const char* why) {
    throwError(ErrorKind::Refused, why);
}

// Follows target from the folder of the link at linkParts, on paper, and
// adds each folder it passes through (its last component excluded) to
// passed when that is given. Returns where the target leads; throws Refused
// when it climbs out of the root.
Parts walkLinkTarget(const Parts& linkParts, const std::string& target, std::vector<Parts>* passed) {
    const Parts comps = pathComponents(target);
    Parts at(linkParts.begin(), linkParts.end() - 1); // the link's folder
    for (size_t k = 0; k < comps.size(); ++k) {
        if (comps[k] == "..") {
            if (at.empty()) refuse("link refused: target leads outside the destination");
            at.pop_back();
            continue;
        }
        at.push_back(comps[k]);
        if (k + 1 < comps.size() && passed) passed->push_back(at);
    }
    return at;
}

} // namespace

// The components of a stored name or link target, '/' and '\\' alike
// separating them; empty and "." components say nothing and are left out.
Parts pathComponents(const std::string& path) {
    Parts out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string::npos) j = path.size();
        std::string c = path.substr(i, j - i);
        i = j + 1;
        if (!c.empty() && c != ".") out.push_back(std::move(c));
    }
    return out;
}

namespace {

// Why name is unsafe, or null when it is not (parts then gets its components).
const char* unsafeName(const std::string& name, Parts* parts, bool windowsNames) {
    if (parts) parts->clear();
    if (name.empty()) return "empty name";
    if (name[0] == '/' || name[0] == '\\') return "absolute path";
    if (name.find(':') != std::string::npos) return "drive letter or alternate data stream (':')";
    Parts comps = pathComponents(name);
    for (const std::string& c : comps) {
        if (c == "..") return "'..' component";
        if (c.find_first_not_of(". ") == std::string::npos) return "component made of dots and spaces";
        for (unsigned char ch : c)
            if (ch < 0x20 || ch == 0x7f) return "control character";
        if (windowsNames) {
            if (c.find_first_of("<>\"|?*") != std::string::npos) return "character not allowed on Windows";
            if (c.back() == '.' || c.back() == ' ') return "trailing dot or space";
        }
        if (isDeviceName(c)) return "Windows device name";
    }
    if (comps.empty()) return "empty name";
    if (parts) *parts = std::move(comps);
    return nullptr;
}

// Why a link called linkName may not point to target, or null.
const char* unsafeLinkTarget(const std::string& linkName, const std::string& target, bool windowsNames) {
    if (target.empty()) return "empty link target";
    if (target[0] == '/' || target[0] == '\\') return "absolute link target";
    if (target.find(':') != std::string::npos) return "link target with a drive or stream";
    Parts parts;
    if (const char* why = unsafeName(linkName, &parts, windowsNames)) return why;
    // Depth of the link's folder below the root, then walk the target.
    long depth = long(parts.size()) - 1;
    for (const std::string& c : pathComponents(target)) {
        if (c == "..") {
            if (--depth < 0) return "link target leads outside the destination";
        } else {
            ++depth;
        }
    }
    return nullptr;
}

} // namespace

std::string Extractor::checkName(const std::string& name, Parts* parts, bool windowsNames) {
    const char* why = unsafeName(name, parts, windowsNames);
    return why ? why : "";
}

std::string Extractor::checkLinkTarget(const std::string& linkName, const std::string& target, bool windowsNames) {
    const char* why = unsafeLinkTarget(linkName, target, windowsNames);
    return why ? why : "";
}

Extractor::Extractor(FileSystem& fs, bool windowsNames) : fs_(fs), windowsNames_(windowsNames) {}

Parts Extractor::partsOf(const Entry& e) const {
    Parts parts;
    if (const char* why = unsafeName(e.name, &parts, windowsNames_))
        throwError(ErrorKind::Refused, std::string("unsafe name refused: ") + why);
    return parts;
}

bool Extractor::occupied(const Entry& e) {
    NodeKind k = fs_.probe(partsOf(e));
    return k != NodeKind::None && k != NodeKind::Folder;
}

void Extractor::inTheWay(const Parts& parts, const char* what) const {
    throwError(ErrorKind::Io, fs_.shown(parts) + what);
}

// Creates the missing parents of an entry; refuses to pass through a link.
void Extractor::prepareParents(const Parts& parts) {
    for (size_t k = 1; k < parts.size(); ++k) {
        Parts sub(parts.begin(), parts.begin() + long(k));
        if (links_.contains(keyOf(sub))) refuse("path passes through a link");
        switch (fs_.probe(sub)) {
        case NodeKind::Folder: break;
        case NodeKind::None: fs_.makeFolder(sub); break;
        case NodeKind::Link: refuse("path passes through a link");
        default: inTheWay(sub, " exists and is not a folder");
        }
    }
}

void Extractor::checkTraversal(const Parts& linkParts, const std::string& target) {
    std::vector<Parts> passed;
    walkLinkTarget(linkParts, target, &passed);
    for (const Parts& folder : passed)
        if (links_.contains(keyOf(folder)) || fs_.probe(folder) == NodeKind::Link)
            refuse("link refused: its target passes through another link");
    for (Parts& p : passed)
        if (traversedKeys_.insert(keyOf(p))) traversed_.push_back(std::move(p));
}

// Names alone cannot tell whether a new link sits on a path that an earlier
// link's target takes: a file system that ignores case or normalises names
// may resolve "É" through a link called "é". Ask the disk.
void Extractor::recheckTraversed(const Parts& newLink) {
    // Only the component at the new link's depth can have changed: shallower
    // ones were checked when the links there were made.
    for (const Parts& t : traversed_) {
        if (t.size() < newLink.size()) continue;
        Parts sub(t.begin(), t.begin() + long(newLink.size()));
        if (fs_.probe(sub) != NodeKind::Link) continue;
        try {
            fs_.remove(newLink);
        } catch (const Error&) {
        }
        refuse("link refused: an earlier link's target would pass through it");
    }
}

FileMeta Extractor::metaOf(const Entry& e) const {
    FileMeta m;
    m.hasTime = e.mtime.present;
    m.ticks = e.mtime.ticks;
    if (e.hostOs == HostOs::Unix) {
        // Permissions only: setuid, setgid and sticky bits are never restored.
        m.mode = e.attributes & 0777;
        m.readOnly = !(e.attributes & 0200);
    } else {
        m.readOnly = (e.attributes & 0x01) != 0;
        m.hidden = (e.attributes & 0x02) != 0;
        m.system = (e.attributes & 0x04) != 0;
        m.mode = m.readOnly ? 0444 : 0666;
    }
    return m;
}

Extractor::Result Extractor::extract(Archive& a, size_t index, const ProgressCallback& progress,
                                     FunctionRef<bool()> replaceExisting) {
    const Entry& e = a.entries().at(index);
    const Parts parts = partsOf(e);
    const std::string key = keyOf(parts);
    prepareParents(parts);
    const NodeKind there = fs_.probe(parts);

    if (e.kind == EntryKind::Directory) {
        if (there == NodeKind::Link) refuse("a link is in the way of a folder");
        if (there == NodeKind::None)
            fs_.makeFolder(parts);
        else if (there != NodeKind::Folder)
            inTheWay(parts, " exists and is not a folder");
        if (e.mtime.present) folders_.emplace_back(parts, e.mtime.ticks);
        return Result::Written;
    }
    if (there == NodeKind::Folder) inTheWay(parts, " exists and is a folder");
    if (there != NodeKind::None) {
        if (replaceExisting && !replaceExisting()) return Result::Kept;
        // Never write through what is already there: replace it.
        fs_.remove(parts);
        written_.erase(key);
        links_.erase(key);
    }

    if (e.kind == EntryKind::Symlink || e.kind == EntryKind::Junction) {
        std::string target = e.linkTarget;
        if (target.empty() || e.format == 4) {
            StringSink s;
            a.extract(index, s, progress);
            target = s.s;
        }
        if (const char* bad = unsafeLinkTarget(e.name, target, windowsNames_))
            throwError(ErrorKind::Refused, std::string("link refused: ") + bad);
        if (traversedKeys_.contains(key)) refuse("link refused: an earlier link's target passes through this folder");
        checkTraversal(parts, target);
        const bool folder = e.kind == EntryKind::Junction || e.linkTargetIsDirectory ||
                            (e.hostOs != HostOs::Unix && (e.attributes & 0x10));
        if (!fs_.symlink(parts, target, folder)) {
            replaceLink(a, index, progress, parts, target);
            return Result::Written;
        }
        links_.insert(key);
        recheckTraversed(parts);
        return Result::Written;
    }

    if (e.kind == EntryKind::HardLink || e.kind == EntryKind::FileCopy) {
        Parts from;
        if (const char* bad = unsafeName(e.linkTarget, &from, windowsNames_))
            throwError(ErrorKind::Refused, std::string("link target refused: ") + bad);
        // Only a file this run wrote: never give a file that was already in
        // the destination a second name or its content a copy.
        if (!written_.contains(keyOf(from)) || fs_.probe(from) != NodeKind::File)
            throwError(ErrorKind::Refused,
                       "link target " + displayName(e.linkTarget) + " is not a file this extraction wrote");
        if (e.kind == EntryKind::HardLink && fs_.hardLink(parts, from)) {
            written_.insert(key);
            return Result::Written;
        }
        writeFile(parts, e, a, index, progress, &from);
        written_.insert(key);
        return Result::Written;
    }

    writeFile(parts, e, a, index, progress, nullptr);
    written_.insert(key);
    return Result::Written;
}

void Extractor::writeFile(const Parts& parts, const Entry& e, Archive& a, size_t index,
                          const ProgressCallback& progress, const Parts* copyOf) {
    std::unique_ptr<NewFile> f = fs_.createFile(parts);
    try {
        if (copyOf)
            fs_.readFile(*copyOf, *f);
        else
            a.extract(index, *f, progress);
        f->commit(metaOf(e));
    } catch (...) {
        f->discard();
        throw;
    }
}

// Where symbolic links need a privilege the user lacks, what they point at
// can still be reached: a file this run wrote through a hard link (or a
// copy), a folder through a junction. The target has passed the link rules,
// and no folder on its way is a link, so its place is known from the names.
void Extractor::replaceLink(Archive& a, size_t index, const ProgressCallback& progress, const Parts& parts,
                            const std::string& target) {
    const Entry& e = a.entries()[index];
    const Parts to = walkLinkTarget(parts, target, nullptr);
    const NodeKind k = to.empty() ? NodeKind::Folder : fs_.probe(to);
    const std::string key = keyOf(parts);
    ReplacedLink::How how;
    if (k == NodeKind::File && written_.contains(keyOf(to))) {
        how = ReplacedLink::HardLink;
        if (!fs_.hardLink(parts, to)) {
            writeFile(parts, e, a, index, progress, &to);
            how = ReplacedLink::Copy;
        }
        written_.insert(key);
    } else if (k == NodeKind::Folder) {
        fs_.junction(parts, to);
        links_.insert(key);
        recheckTraversed(parts);
        how = ReplacedLink::Junction;
    } else {
        throwError(ErrorKind::Unsupported, "cannot create link " + fs_.shown(parts) +
                                               ": symbolic links are not available, and its target is neither a "
                                               "file this extraction wrote nor a folder");
    }
    replaced_.push_back({how, e.name, target});
}

void Extractor::finish() {
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        try {
            if (fs_.probe(it->first) == NodeKind::Folder) fs_.setFolderTime(it->first, it->second);
        } catch (const Error&) {
        }
    }
    folders_.clear();
}

} // namespace rar
