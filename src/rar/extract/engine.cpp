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
    if (comps.size() > kMaxComponents) return "more than 4096 folders deep";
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
    const Parts comps = pathComponents(target);
    if (comps.size() > kMaxComponents) return "link target of more than 4096 components";
    for (const std::string& c : comps) {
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

Extractor::Extractor(FileSystem& fs, bool windowsNames) : fs_(fs), windowsNames_(windowsNames), tree_(fs.foldsCase()) {}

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

void FileSystem::makeParents(const Parts& p) {
    for (size_t k = 1; k < p.size(); ++k) {
        Parts sub(p.begin(), p.begin() + long(k));
        switch (probe(sub)) {
        case NodeKind::Folder: break;
        case NodeKind::None: makeFolder(sub); break;
        case NodeKind::Link: refuse("path passes through a link");
        default: throwError(ErrorKind::Io, shown(sub) + " exists and is not a folder");
        }
    }
}

namespace {
constexpr uint32_t kLink = 1;      // a link this run made
constexpr uint32_t kTraversed = 2; // a folder that a link target passes through
} // namespace

// Creates the missing parents of an entry; refuses to pass through a link.
// Folders the disk showed since the last link was made are not asked again.
uint32_t Extractor::prepareParents(const Parts& parts) {
    uint32_t at = PathTree::kRoot;
    bool known = true;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        at = tree_.child(at, parts[k]);
        const PathTree::Node& n = tree_[at];
        if (n.flags & kLink) refuse("path passes through a link");
        if (n.known != linkRun_ || n.what != uint32_t(NodeKind::Folder)) known = false;
    }
    if (!known) {
        fs_.makeParents(parts);
        for (uint32_t n = at; n != PathTree::kRoot; n = tree_[n].parent) {
            tree_[n].known = linkRun_;
            tree_[n].what = uint32_t(NodeKind::Folder);
        }
    }
    return tree_.child(at, parts.back());
}

NodeKind Extractor::probeKnown(uint32_t node, const Parts& p) {
    PathTree::Node& n = tree_[node];
    if (n.known == linkRun_) return NodeKind(n.what);
    // Below what is missing, or below a folder that is not there, nothing is.
    const uint32_t up = n.parent;
    if (up != PathTree::kRoot && tree_[up].known == linkRun_ && tree_[up].what == uint32_t(NodeKind::None))
        return NodeKind::None;
    const NodeKind k = fs_.probe(p);
    n.known = linkRun_;
    n.what = uint32_t(k);
    return k;
}

uint32_t Extractor::walkLinkTarget(uint32_t node, const std::string& target, std::vector<uint32_t>* passed) {
    const Parts comps = pathComponents(target);
    uint32_t at = tree_[node].parent; // the link's folder
    for (size_t k = 0; k < comps.size(); ++k) {
        if (comps[k] == "..") {
            if (at == PathTree::kRoot) refuse("link refused: target leads outside the destination");
            at = tree_[at].parent;
            continue;
        }
        at = tree_.child(at, comps[k]);
        if (k + 1 < comps.size() && passed) passed->push_back(at);
    }
    return at;
}

void Extractor::checkTraversal(uint32_t node, const std::string& target) {
    std::vector<uint32_t> passed;
    walkLinkTarget(node, target, &passed);
    for (uint32_t f : passed)
        if ((tree_[f].flags & kLink) || probeKnown(f, tree_.path(f)) == NodeKind::Link)
            refuse("link refused: its target passes through another link");
    for (uint32_t f : passed) {
        PathTree::Node& n = tree_[f];
        if (n.flags & kTraversed) continue;
        n.flags |= kTraversed;
        // A folder stays one (the engine never removes folders): no link can
        // take its place later.
        if (n.known == linkRun_ && n.what == uint32_t(NodeKind::Folder)) continue;
        if (pending_.size() <= n.depth) pending_.resize(n.depth + 1);
        pending_[n.depth].push_back(f);
    }
}

// Names alone cannot tell whether a new link sits on a path that an earlier
// link's target takes: a file system that ignores case or normalises names
// may resolve "É" through a link called "é". Ask the disk, about the folders
// of the new link's depth only (deeper ones pass through those; shallower
// ones were checked when the links there were made), and not again about
// those it showed to be folders.
void Extractor::recheckTraversed(const Parts& newLink) {
    ++linkRun_;
    const size_t depth = newLink.size();
    if (depth >= pending_.size()) return;
    std::vector<uint32_t>& list = pending_[depth];
    for (size_t i = 0; i < list.size();) {
        const NodeKind k = fs_.probe(tree_.path(list[i]));
        if (k == NodeKind::Folder) {
            list[i] = list.back();
            list.pop_back();
            continue;
        }
        if (k == NodeKind::Link) {
            try {
                fs_.remove(newLink);
            } catch (const Error&) {
            }
            refuse("link refused: an earlier link's target would pass through it");
        }
        ++i;
    }
}

bool Extractor::wroteHere(uint32_t node, const Parts& p, FileId& id) {
    if (node == PathTree::kNone || tree_[node].written == PathTree::kNone || !fs_.identify(p, id)) return false;
    for (uint32_t w = tree_[node].written; w != PathTree::kNone; w = written_[w].next)
        if (written_[w].id == id) return true;
    return false;
}

void Extractor::noteWritten(uint32_t node, const FileId& id) {
    written_.push_back({id, tree_[node].written});
    tree_[node].written = uint32_t(written_.size() - 1);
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
    const uint32_t node = prepareParents(parts);
    const NodeKind there = fs_.probe(parts);

    if (e.kind == EntryKind::Directory) {
        if (there == NodeKind::Link || (tree_[node].flags & kLink)) refuse("a link is in the way of a folder");
        if (there == NodeKind::None)
            fs_.makeFolder(parts);
        else if (there != NodeKind::Folder)
            inTheWay(parts, " exists and is not a folder");
        tree_[node].known = linkRun_;
        tree_[node].what = uint32_t(NodeKind::Folder);
        if (e.mtime.present) folders_.emplace_back(parts, e.mtime.ticks);
        return Result::Written;
    }
    if (there == NodeKind::Folder) inTheWay(parts, " exists and is a folder");
    if (there != NodeKind::None) {
        if (replaceExisting && !replaceExisting()) return Result::Kept;
        // Never write through what is already there: replace it.
        fs_.remove(parts);
        tree_[node].written = PathTree::kNone;
        tree_[node].flags &= ~kLink;
    }
    dropDeferred(node);    // replaced, as a symbolic link there would be
    tree_[node].known = 0; // what the disk said no longer holds

    if (e.kind == EntryKind::Symlink || e.kind == EntryKind::Junction) {
        std::string target = e.linkTarget;
        if (target.empty() || e.format == 4) {
            StringSink s;
            a.extract(index, s, progress);
            target = s.s;
        }
        if (const char* bad = unsafeLinkTarget(e.name, target, windowsNames_))
            throwError(ErrorKind::Refused, std::string("link refused: ") + bad);
        if (tree_[node].flags & kTraversed) refuse("link refused: an earlier link's target passes through this folder");
        checkTraversal(node, target);
        const bool folder = e.kind == EntryKind::Junction || e.linkTargetIsDirectory ||
                            (e.hostOs != HostOs::Unix && (e.attributes & 0x10));
        if (!fs_.symlink(parts, target, folder)) {
            // What stands in for it needs its target on the disk, which may
            // come later in the archive. Until then nothing may pass through
            // its name, as through a link.
            if (deferredAt_.size() <= node) deferredAt_.resize(size_t(node) + 1, PathTree::kNone);
            deferredAt_[node] = uint32_t(deferred_.size());
            deferred_.push_back({index, e.name, std::move(target), parts, node, metaOf(e)});
            tree_[node].flags |= kLink;
            return Result::Deferred;
        }
        tree_[node].flags |= kLink;
        recheckTraversed(parts);
        return Result::Written;
    }

    if (e.kind == EntryKind::HardLink || e.kind == EntryKind::FileCopy) {
        Parts from;
        if (const char* bad = unsafeName(e.linkTarget, &from, windowsNames_))
            throwError(ErrorKind::Refused, std::string("link target refused: ") + bad);
        // Only a file this run wrote, under that name and still the same file:
        // never give a file that was already in the destination a second name
        // or its content a copy.
        FileId id;
        if (!wroteHere(tree_.find(from), from, id))
            throwError(ErrorKind::Refused,
                       "link target " + displayName(e.linkTarget) + " is not a file this extraction wrote");
        if (e.kind == EntryKind::HardLink && hardLink(parts, from, id)) {
            noteWritten(node, id);
            return Result::Written;
        }
        noteWritten(node, writeFile(parts, metaOf(e), &a, index, progress, &from, id));
        return Result::Written;
    }

    noteWritten(node, writeFile(parts, metaOf(e), &a, index, progress, nullptr));
    return Result::Written;
}

FileId Extractor::writeFile(const Parts& parts, const FileMeta& meta, Archive* a, size_t index,
                            const ProgressCallback& progress, const Parts* copyOf, const FileId& copyId) {
    std::unique_ptr<NewFile> f = fs_.createFile(parts);
    try {
        if (copyOf)
            fs_.readFile(*copyOf, *f, copyId);
        else
            a->extract(index, *f, progress);
        f->commit(meta);
    } catch (...) {
        f->discard();
        throw;
    }
    return f->id();
}

bool Extractor::hardLink(const Parts& parts, const Parts& from, const FileId& id) {
    if (!fs_.hardLink(parts, from)) return false;
    // The name may have been given to another file since it was checked.
    FileId made;
    if (fs_.identify(parts, made) && made == id) return true;
    try {
        fs_.remove(parts);
    } catch (const Error&) {
    }
    refuse("link target changed while the link was made");
}

// Where symbolic links need a privilege the user lacks, what they point at
// can still be reached: a file this run wrote through a hard link (or a
// copy), a folder through a junction. The target has passed the link rules,
// and no folder on its way is a link, so its place is known from the names.
void Extractor::replaceLink(const Deferred& d) {
    const Parts& parts = d.parts;
    const uint32_t node = d.node;
    const std::string& target = d.target;
    walkLinkTarget(node, target, nullptr); // refuses what climbs out
    // Where it leads, spelled as in the target.
    Parts to(parts.begin(), parts.end() - 1);
    for (std::string& c : pathComponents(target)) {
        if (c != "..")
            to.push_back(std::move(c));
        else
            to.pop_back();
    }
    const uint32_t toNode = tree_.find(to);
    const NodeKind k = to.empty() ? NodeKind::Folder : fs_.probe(to);
    ReplacedLink::How how;
    FileId id;
    if (k == NodeKind::File && wroteHere(toNode, to, id)) {
        how = ReplacedLink::HardLink;
        if (hardLink(parts, to, id)) {
            noteWritten(node, id);
        } else {
            noteWritten(node, writeFile(parts, d.meta, nullptr, d.index, {}, &to, id));
            how = ReplacedLink::Copy;
        }
    } else if (k == NodeKind::Folder) {
        fs_.junction(parts, to);
        tree_[node].flags |= kLink;
        recheckTraversed(parts);
        how = ReplacedLink::Junction;
    } else {
        throwError(ErrorKind::Unsupported, "cannot create link " + fs_.shown(parts) +
                                               ": symbolic links are not available, and its target is neither a "
                                               "file this extraction wrote nor a folder");
    }
    replaced_.push_back({how, d.name, target});
}

void Extractor::dropDeferred(uint32_t node) {
    if (node >= deferredAt_.size() || deferredAt_[node] == PathTree::kNone) return;
    deferred_[deferredAt_[node]].dropped = true;
    deferredAt_[node] = PathTree::kNone;
    tree_[node].flags &= ~kLink;
}

void Extractor::finish(FunctionRef<void(size_t index, const Error* failure)> linkDone) {
    for (const Deferred& d : deferred_) {
        if (d.dropped) continue;
        tree_[d.node].flags &= ~kLink; // a junction sets it again
        try {
            replaceLink(d);
        } catch (const Error& err) {
            if (linkDone) linkDone(d.index, &err);
            continue;
        }
        if (linkDone) linkDone(d.index, nullptr);
    }
    deferred_.clear();
    deferredAt_.clear();
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        try {
            if (fs_.probe(it->first) == NodeKind::Folder) fs_.setFolderTime(it->first, it->second);
        } catch (const Error&) {
        }
    }
    folders_.clear();
}

} // namespace rar
