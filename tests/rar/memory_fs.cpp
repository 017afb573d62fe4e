#include "memory_fs.hpp"

namespace rartest {

namespace {

std::string foldName(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') out[i] = char(c + 32);
        // U+00C0..U+00DE (but U+00D7) are the capitals of U+00E0..U+00FE. A
        // lead byte without its continuation is a character of its own, as the
        // systems decode it: the letter after it still folds, as the engine expects.
        if (c == 0xC3 && i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = char(d + 0x20);
            ++i;
        }
    }
    return out;
}

// Holds the key and not a pointer to the node, because the node may be removed while the file is
// still open. The file system must outlive this object.
class MemoryFile : public rar::NewFile {
  public:
    MemoryFile(MemoryFileSystem& fs, std::string key, int id) : fs_(fs), key_(std::move(key)), id_(id) {}
    rar::FileId id() const override { return {0, uint64_t(id_)}; }
    void write(const uint8_t* d, size_t n) override {
        auto it = fs_.nodes.find(key_);
        if (it == fs_.nodes.end() || it->second.kind != rar::NodeKind::File) {
            fs_.violations.push_back("write to a file that is gone: " + key_);
            return;
        }
        it->second.data.append(reinterpret_cast<const char*>(d), n);
    }
    void commit(const rar::FileMeta&) override { done_ = true; }
    void discard() override {
        // After commit done_ is set, so the destructor's discard keeps the file; a file dropped
        // without commit, as when an exception unwinds, vanishes.
        if (!done_) fs_.nodes.erase(key_);
        done_ = true;
    }
    ~MemoryFile() override { discard(); }

  private:
    MemoryFileSystem& fs_;
    std::string key_;
    int id_;
    bool done_ = false;
};

} // namespace

// Joins the first count components with "/", so {"A", "b"} gives "a/b" with folding on, and a
// count of 0 gives the empty string.
std::string MemoryFileSystem::key(const rar::Parts& p, size_t count) const {
    std::string k;
    for (size_t i = 0; i < count; ++i) k += (i ? "/" : "") + (fold_ ? foldName(p[i]) : p[i]);
    return k;
}

// Looks at the proper prefixes only: for a/b/c it checks a and a/b, never the path itself. A
// single component always passes, since its parent is the root.
bool MemoryFileSystem::parentsOk(const rar::Parts& p, const char* what) {
    for (size_t k = 1; k < p.size(); ++k) {
        auto it = nodes.find(key(p, k));
        if (it == nodes.end() || it->second.kind != rar::NodeKind::Folder) {
            violations.push_back(std::string(what) + " below a link or a missing folder: " + key(p));
            return false;
        }
    }
    return true;
}

// A link anywhere on the way ends the walk with Link, so a/b gives Link when a is one, whatever b
// is. A file in the middle gives None, and the empty path is the root, a Folder.
rar::NodeKind MemoryFileSystem::probe(const rar::Parts& p) {
    walked += p.size();
    for (size_t k = 1; k <= p.size(); ++k) {
        auto it = nodes.find(key(p, k));
        if (it == nodes.end()) return rar::NodeKind::None;
        if (it->second.kind == rar::NodeKind::Link) return rar::NodeKind::Link;
        if (k == p.size()) return it->second.kind;
        if (it->second.kind != rar::NodeKind::Folder) return rar::NodeKind::None;
    }
    return rar::NodeKind::Folder;
}

void MemoryFileSystem::makeParents(const rar::Parts& p) {
    walked += p.size();
    std::string k;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        k += (i ? "/" : "") + (fold_ ? foldName(p[i]) : p[i]);
        // Indexing inserts a node of kind None when the key is new, which is how a missing folder
        // is told from an existing one.
        Node& n = nodes[k];
        if (n.kind == rar::NodeKind::None) {
            n.kind = rar::NodeKind::Folder;
            n.name = p[i];
        } else if (n.kind == rar::NodeKind::Link) {
            throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
        } else if (n.kind != rar::NodeKind::Folder) {
            throw rar::Error(rar::ErrorKind::Io, "exists and is not a folder");
        }
    }
}

// The probe comes first so that the indexing below finds an existing node and cannot insert an
// empty one.
bool MemoryFileSystem::identify(const rar::Parts& p, rar::FileId& id) {
    if (probe(p) != rar::NodeKind::File) return false;
    id = {0, uint64_t(nodes[key(p)].id)};
    return true;
}

// An existing folder is an error here too, unlike in makeParents, which accepts it.
void MemoryFileSystem::makeFolder(const rar::Parts& p) {
    walked += p.size();
    if (!parentsOk(p, "folder")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    Node& n = nodes[key(p)];
    if (n.kind != rar::NodeKind::None) throw rar::Error(rar::ErrorKind::Io, "exists");
    n.kind = rar::NodeKind::Folder;
    n.name = p.back();
}

void MemoryFileSystem::remove(const rar::Parts& p) {
    walked += p.size();
    if (!parentsOk(p, "remove")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    auto it = nodes.find(key(p));
    if (it == nodes.end() || it->second.kind == rar::NodeKind::Folder)
        throw rar::Error(rar::ErrorKind::Io, "cannot remove");
    nodes.erase(it);
}

std::unique_ptr<rar::NewFile> MemoryFileSystem::createFile(const rar::Parts& p) {
    walked += p.size();
    if (!parentsOk(p, "file")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    Node& n = nodes[key(p)];
    if (n.kind != rar::NodeKind::None) {
        violations.push_back("file created over something: " + key(p));
        throw rar::Error(rar::ErrorKind::Io, "exists");
    }
    n.kind = rar::NodeKind::File;
    n.name = p.back();
    // Ids are not reused, so a file made again under an old name is told apart by readFile.
    n.id = nextId_++;
    return std::make_unique<MemoryFile>(*this, key(p), n.id);
}

// Builds a relative target: one "../" for each parent of p, then the folder. For p = a/b/j and
// folder = x/y that is "../../x/y/"; a junction in the root to the root gets ".".
void MemoryFileSystem::junction(const rar::Parts& p, const rar::Parts& folder) {
    walked += p.size() + folder.size();
    if (probe(folder) != rar::NodeKind::Folder && !folder.empty()) violations.push_back("junction to a non-folder");
    std::string target;
    for (size_t i = 1; i < p.size(); ++i) target += "../";
    for (const std::string& c : folder) target += c + "/";
    if (target.empty()) target = ".";
    if (!parentsOk(p, "junction")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    Node& n = nodes[key(p)];
    if (n.kind != rar::NodeKind::None) throw rar::Error(rar::ErrorKind::Io, "exists");
    n.kind = rar::NodeKind::Link;
    n.name = p.back();
    n.target = target;
}

bool MemoryFileSystem::symlink(const rar::Parts& p, const std::string& target, bool) {
    walked += p.size();
    if (!parentsOk(p, "link")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    // Comes after the parent check, so a bad path is recorded even when links are switched off.
    // False means unsupported, while errors throw.
    if (noSymlinks) return false;
    Node& n = nodes[key(p)];
    if (n.kind != rar::NodeKind::None) throw rar::Error(rar::ErrorKind::Io, "exists");
    n.kind = rar::NodeKind::Link;
    n.name = p.back();
    n.target = target;
    return true;
}

bool MemoryFileSystem::hardLink(const rar::Parts& p, const rar::Parts& existing) {
    walked += p.size() + existing.size();
    if (!parentsOk(p, "hard link") || !parentsOk(existing, "hard link source"))
        throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    auto src = nodes.find(key(existing));
    if (src == nodes.end() || src->second.kind != rar::NodeKind::File) {
        violations.push_back("hard link to what is not a file: " + key(existing));
        throw rar::Error(rar::ErrorKind::Io, "no source");
    }
    // The copy keeps the id, so readFile accepts either name for the same FileId. Data is copied
    // as it stands now; later writes under one name do not reach the other.
    Node copy = src->second;
    copy.name = p.back();
    Node& n = nodes[key(p)];
    if (n.kind != rar::NodeKind::None) throw rar::Error(rar::ErrorKind::Io, "exists");
    n = copy;
    return true;
}

void MemoryFileSystem::readFile(const rar::Parts& p, rar::OutputSink& out, const rar::FileId& expected) {
    walked += p.size();
    if (!parentsOk(p, "read")) throw rar::Error(rar::ErrorKind::Refused, "path passes through a link");
    auto it = nodes.find(key(p));
    if (it == nodes.end() || it->second.kind != rar::NodeKind::File) {
        violations.push_back("read of what is not a file: " + key(p));
        throw rar::Error(rar::ErrorKind::Io, "no file");
    }
    // A file planted or created again at this path has another id and is refused, even though the
    // name matches.
    if (uint64_t(it->second.id) != expected.file)
        throw rar::Error(rar::ErrorKind::Refused, "not the file this extraction wrote");
    // A copy, so that the sink may change or erase nodes while it is being fed.
    const std::string d = it->second.data;
    out.write(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

namespace {

// Resolves target from the folder at; false when it climbs above the root.
bool resolve(const MemoryFileSystem& mfs, rar::Parts at, const std::string& target, int depth, rar::Parts& out) {
    for (const std::string& c : rar::pathComponents(target)) {
        if (c == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(c);
        auto it = mfs.nodes.find(mfs.key(at));
        // The depth limit ends link cycles: at depth 40 a link counts as an ordinary name. Names
        // without a node count as ordinary too, so a dangling target is still judged.
        if (it != mfs.nodes.end() && it->second.kind == rar::NodeKind::Link && depth < 40) {
            // A link's target is relative to the folder that holds it, so its own name goes first.
            // With l in folder a pointing to "../../x", the first ".." reaches the root and the
            // second fails.
            at.pop_back();
            rar::Parts next;
            if (!resolve(mfs, at, it->second.target, depth + 1, next)) return false;
            at = next;
        }
    }
    out = at;
    return true;
}

} // namespace

std::string MemoryFileSystem::firstEscape() const {
    for (const auto& [k, n] : nodes) {
        if (n.kind != rar::NodeKind::Link) continue;
        rar::Parts at = rar::pathComponents(k);
        at.pop_back(); // the link's folder
        rar::Parts out;
        if (!resolve(*this, at, n.target, 0, out)) return k + " -> " + n.target;
    }
    return std::string();
}

// Checks no parents and overwrites what is there, always with a new id, so a FileId taken earlier
// for this path no longer matches.
void MemoryFileSystem::plant(const std::string& path, rar::NodeKind kind, const std::string& content) {
    const rar::Parts p = rar::pathComponents(path);
    Node& n = nodes[key(p)];
    n.kind = kind;
    n.name = p.back();
    if (kind == rar::NodeKind::Link)
        n.target = content;
    else
        n.data = content;
    n.id = nextId_++;
}

} // namespace rartest
