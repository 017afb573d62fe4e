#pragma once
// The extraction engine shared by rarx and the self-extractor modules: which
// names and link targets are accepted, what may be replaced, and which times
// and attributes a written file gets, applied to a small file-system
// interface (fs_posix.cpp, fs_win.cpp; an in-memory one for the tests).
//
// Nothing is written outside the root or through a link: unsafe names are
// refused, never rewritten; a path that passes through a link, made by this
// run or already there, is refused; what sits at an entry's own path is
// removed and replaced, never written through; a link's target may neither
// climb out of the root nor pass through a link, and no link may appear where
// an earlier link's target passes (checked on the disk after each link, so
// that file systems which fold case or normalise names cannot join a chain
// the names alone do not show). Hard links and copies point only at files
// this run wrote.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rar/archive.hpp"
#include "rar/extract/path_tree.hpp"

namespace rar {

// Names and link targets of more components are refused: the engine's work
// per entry grows with them.
constexpr size_t kMaxComponents = 4096;

enum class NodeKind { None, File, Folder, Link, Other };

// Times and attributes a finished file gets.
struct FileMeta {
    bool hasTime = false;
    int64_t ticks = 0;    // 100-ns ticks since 1601
    uint32_t mode = 0644; // POSIX permission bits (never setuid, setgid, sticky); the umask still applies
    bool readOnly = false;
    bool hidden = false, system = false; // Windows only
};

// Which file an object is, whatever its names (device and inode, volume and
// file index).
struct FileId {
    uint64_t volume = 0, file = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A file being written; nothing else can reach it through a link.
class NewFile : public OutputSink {
  public:
    // The file's identity, taken when it was created.
    virtual FileId id() const = 0;
    // Flushes, applies meta and closes. Throws Error(Io).
    virtual void commit(const FileMeta& meta) = 0;
    // Closes and removes what was written (also done by the destructor when
    // neither was called).
    virtual void discard() = 0;
};

// throwError with the message joined from parts in place (cut where Error
// cuts it), so that a throw site builds and destroys no std::string.
[[noreturn]] void throwJoined(ErrorKind kind, const char* a, const char* b, const char* c = "");

// The components of a stored name or link target, '/' and '\\' alike
// separating them; empty and "." components are left out.
Parts pathComponents(const std::string& path);

// Paths are relative to the root. Every call walks from the root without
// following a link in any component (Error(Refused) when it meets one), so
// a link planted between a check and a use is never written through.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // What is at p, its last component not followed. None when it or a
    // parent is missing; Link when a parent is a link.
    virtual NodeKind probe(const Parts& p) = 0;
    // Whether names that differ only in ASCII case are one name here, also
    // beside bytes that are not UTF-8 (each a character of its own, as the
    // systems decode them): the engine then takes them as one without asking.
    virtual bool foldsCase() const = 0;
    virtual void makeFolder(const Parts& p) = 0;
    // Makes the missing folders that hold p, walking from the root once:
    // Error(Refused) when one of them is a link, Error(Io) when something
    // else is in the way. The default asks probe and makeFolder for each.
    virtual void makeParents(const Parts& p);
    // Removes a file or a link (never a folder's contents).
    virtual void remove(const Parts& p) = 0;
    // Creates a new file; fails if anything is there.
    virtual std::unique_ptr<NewFile> createFile(const Parts& p) = 0;
    // False when this system cannot make symbolic links here (no privilege,
    // or a call that reports success and makes nothing); throws on other errors.
    virtual bool symlink(const Parts& p, const std::string& target, bool folder) = 0;
    // A junction at p to the folder `folder` (Windows; needs no privilege).
    virtual void junction(const Parts& p, const Parts& folder) {
        (void)folder;
        throwError(ErrorKind::Unsupported, "cannot create a junction at " + shown(p));
    }
    // False when this file system cannot make hard links here.
    virtual bool hardLink(const Parts& p, const Parts& existing) = 0;
    // The identity of the regular file at p (not followed); false when there
    // is none.
    virtual bool identify(const Parts& p, FileId& id) = 0;
    // Sends the content of the file at p (not through a link) to out;
    // Error(Refused) when the file opened is not the one called expected.
    virtual void readFile(const Parts& p, OutputSink& out, const FileId& expected) = 0;
    virtual void setFolderTime(const Parts& p, int64_t ticks) = 0;
    // The full path as shown to the user.
    virtual std::string shown(const Parts& p) const = 0;
    // Every file created from now on gets this as its Zone.Identifier stream
    // (the mark of the web, Windows), before any of its data is written.
    virtual void markNewFiles(const std::string& zoneIdentifier) { (void)zoneIdentifier; }
    // The system's code for the last failure (Win32), 0 when unknown.
    virtual unsigned long lastError() const { return 0; }
    virtual void clearLastError() {}
};

// The file system below destUtf8 (created with its parents when missing):
// POSIX calls or Win32 calls, depending on the platform.
std::unique_ptr<FileSystem> openFolderFileSystem(const std::string& destUtf8);

class Extractor {
  public:
    // windowsNames: also refuse names Windows cannot hold (<>"|?*, trailing
    // dots and spaces); on by default on Windows, a choice so that every
    // platform can test it.
    Extractor(FileSystem& fs, bool windowsNames);

    // Empty when the name is acceptable; otherwise why it is refused.
    static std::string checkName(const std::string& name, Parts* parts, bool windowsNames);
    // Empty when a link called linkName may point to target.
    static std::string checkLinkTarget(const std::string& linkName, const std::string& target, bool windowsNames);
    // The entry's components; throws Refused when its name is unsafe.
    Parts partsOf(const Entry& e) const;
    // Something that is not a folder already has this entry's name.
    bool occupied(const Entry& e);

    // Deferred: a link that stands in for a symbolic link this system cannot
    // make, left for finish(), when what it points at has been written.
    enum class Result { Written, Kept, Deferred };
    // Writes entry index of a. When something already has its name,
    // replaceExisting decides (no callback: replace). Throws rar::Error
    // (Refused for what the rules forbid); a file that fails half-way is removed.
    Result extract(Archive& a, size_t index, const ProgressCallback& progress = {},
                   FunctionRef<bool()> replaceExisting = {});
    // Makes the deferred links in archive order (those a later entry of the
    // same name replaced are dropped), telling linkDone about each: a null
    // failure when it was made. Then gives the folders made so far their
    // times, deepest first.
    void finish(FunctionRef<void(size_t index, const Error* failure)> linkDone = {});
    // Symbolic links this system could not make, and what was made instead:
    // a hard link to (or a copy of) a file this run wrote, or a junction to a
    // folder.
    struct ReplacedLink {
        enum How { HardLink, Copy, Junction } how;
        std::string name, target; // as in the archive
    };
    const std::vector<ReplacedLink>& replacedLinks() const { return replaced_; }

  private:
    // Error(Io): something else than wanted is at parts.
    [[noreturn]] void inTheWay(const Parts& parts, const char* what) const;
    // The node of parts, after making its missing parents.
    uint32_t prepareParents(const Parts& parts);
    // Follows target from the folder of the link at node, on paper, adding
    // each folder it passes through to passed when that is given; where it
    // leads. Refused when it climbs out of the root.
    uint32_t walkLinkTarget(uint32_t node, const std::string& target, std::vector<uint32_t>* passed);
    void checkTraversal(uint32_t node, const std::string& target);
    void recheckTraversed(const Parts& newLink);
    // What is at node (whose path is p) as the disk said in this run of links.
    NodeKind probeKnown(uint32_t node, const Parts& p);
    // Whether the file at p is one this run wrote under that name; id gets it.
    bool wroteHere(uint32_t node, const Parts& p, FileId& id);
    void noteWritten(uint32_t node, const FileId& id);
    FileMeta metaOf(const Entry& e) const;
    // A new file at parts with e's time and attributes, filled with entry
    // index of a, or with a copy of the file at copyOf (whose identity is
    // copyId) when that is given; a file that fails half-way is removed.
    FileId writeFile(const Parts& parts, const FileMeta& meta, Archive* a, size_t index,
                     const ProgressCallback& progress, const Parts* copyOf, const FileId& copyId = {});
    // A hard link at parts to the file at from, whose identity is id; false
    // when the system cannot make one.
    bool hardLink(const Parts& parts, const Parts& from, const FileId& id);
    // A link that stands in for a symbolic link; see finish().
    struct Deferred {
        size_t index;
        std::string name, target; // as in the archive
        Parts parts;
        uint32_t node;
        FileMeta meta;
        bool dropped = false;
    };
    void replaceLink(Deferred& d);
    std::vector<ReplacedLink> replaced_;
    std::vector<Deferred> deferred_;
    // The deferred link of each node (at most one: a later entry of its name
    // drops it), kNone for none; made as long as the tree once a link waits.
    std::vector<uint32_t> deferredAt_;
    // Drops the deferred link at node, if any: a later entry takes its name.
    void dropDeferred(uint32_t node);

    FileSystem& fs_;
    bool windowsNames_;
    PathTree tree_;
    // Folders that earlier link targets pass through, by depth, that were
    // not folders on the disk when last asked: where a new link could join a
    // chain.
    // pending_[depth] is the first of them, the others follow through
    // PathTree::Node::nextPending (one list per depth, kNone ends it).
    std::vector<uint32_t> pending_;
    struct Written {
        FileId id;
        uint32_t next;
    };
    std::vector<Written> written_; // files this run wrote, listed from their node
    // Counts the links made: what the disk said about a path holds until the
    // next link, which may change it on a file system that folds names.
    uint32_t linkRun_ = 1;
    // Folders given a time, by node (the tree keeps their names): the time is
    // set by finish, once nothing more is written into them.
    struct TimedFolder {
        uint32_t node;
        int64_t ticks;
    };
    std::vector<TimedFolder> folders_;
};

} // namespace rar
