// The engine's file system on POSIX: every path is walked from the root's
// descriptor with openat(O_NOFOLLOW | O_DIRECTORY), files are made with
// O_CREAT | O_EXCL | O_NOFOLLOW, and times and modes are set on descriptors,
// so that a link planted between a check and a use is never followed.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <memory>

#include "rar/archive.hpp"
#include "rar/common/memory.hpp"
#include "rar/extract/engine.hpp"

namespace rar {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

[[noreturn]] void ioError(const std::string& what, int err) {
    throwError(ErrorKind::Io, what + ": " + std::strerror(err));
}

// FILETIME ticks to a timespec, clamped to what time_t holds.
timespec timespecOf(int64_t ticks) {
    int64_t secs = ticks / 10000000, rem = ticks % 10000000;
    if (rem < 0) {
        rem += 10000000;
        --secs;
    }
    secs -= 11644473600LL; // no overflow: |ticks / 10^7| is below 10^12
    timespec ts{};
    constexpr bool narrow = sizeof(time_t) < sizeof(int64_t);
    if (narrow && secs > int64_t(INT_MAX)) secs = INT_MAX, rem = 0;
    if (narrow && secs < int64_t(INT_MIN)) secs = INT_MIN, rem = 0;
    ts.tv_sec = time_t(secs);
    ts.tv_nsec = long(rem * 100);
    return ts;
}

void setTime(int fd, int64_t ticks) {
    timespec t[2];
    t[0].tv_sec = 0;
    t[0].tv_nsec = UTIME_OMIT;
    t[1] = timespecOf(ticks);
    futimens(fd, t); // a file system that cannot hold the time keeps its own
}

mode_t currentUmask() {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// Output goes to the system in pieces of this size: small ones gathered, large
// ones cut. Written 4 MiB at a time (a RAR 4 window), the 241 MB fixture took
// 306 ms of CPU time to extract after the machine had been idle 3 s, against
// 65 ms in pieces of 256 KiB or 1 MiB (77 ms at 64 KiB): the page cache takes
// larger blocks of memory for larger writes, and on a virtual machine memory
// that was idle has to come back from the host page by page. Gathering the
// RAR 5 decoder's small writes (804 for 15 MB of ordinary data) saved another
// 1.5 ms of 44.
constexpr size_t kWritePiece = size_t(256) << 10;

// The one buffer of a file system, lent to the file being written (there is
// one at a time, and none outlives its file system), so that an archive of
// many small files does not map and fault in a fresh one for each.
class WriteBuffer {
  public:
    std::unique_ptr<uint8_t[]> lend() {
        if (spare_) return std::move(spare_);
        std::unique_ptr<uint8_t[]> b(new uint8_t[kWritePiece]);
        // One per file system, and any file of a few hundred KiB fills it:
        // backed in one call rather than a fault a page.
        prefaultBlock(b.get(), kWritePiece);
        return b;
    }
    void giveBack(std::unique_ptr<uint8_t[]> b) {
        if (b && !spare_) spare_ = std::move(b);
    }

  private:
    std::unique_ptr<uint8_t[]> spare_;
};

class PosixFile : public NewFile {
  public:
    PosixFile(Fd fd, Fd parent, std::string name, std::string shown, mode_t umask, FileId id, WriteBuffer& pool)
        : fd_(std::move(fd)), parent_(std::move(parent)), name_(std::move(name)), shown_(std::move(shown)),
          umask_(umask), id_(id), pool_(pool) {}
    FileId id() const override { return id_; }
    ~PosixFile() override {
        if (fd_.get() >= 0) discard();
        pool_.giveBack(std::move(buf_));
    }
    void write(const uint8_t* data, size_t n) override {
        if (used_ > 0 || n < kWritePiece) {
            const size_t k = std::min(n, kWritePiece - used_);
            gather(data, k);
            data += k;
            n -= k;
            if (used_ < kWritePiece) return;
            writeOut(buf_.get(), used_);
            used_ = 0;
        }
        for (; n >= kWritePiece; data += kWritePiece, n -= kWritePiece) writeOut(data, kWritePiece);
        gather(data, n);
    }
    void commit(const FileMeta& meta) override {
        if (used_ > 0) writeOut(buf_.get(), used_);
        used_ = 0;
        pool_.giveBack(std::move(buf_));
        fchmod(fd_.get(), mode_t(meta.mode & 0777) & ~umask_);
        if (meta.hasTime) setTime(fd_.get(), meta.ticks);
        if (::close(fd_.release()) != 0) {
            int err = errno;
            unlinkat(parent_.get(), name_.c_str(), 0);
            ioError("cannot write " + shown_, err);
        }
    }
    void discard() override {
        used_ = 0;
        if (fd_.get() < 0) return;
        fd_.reset();
        unlinkat(parent_.get(), name_.c_str(), 0);
    }

  private:
    void gather(const uint8_t* data, size_t n) {
        if (n == 0) return;
        if (!buf_) buf_ = pool_.lend();
        std::memcpy(buf_.get() + used_, data, n);
        used_ += n;
    }
    void writeOut(const uint8_t* data, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_.get(), data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ioError("cannot write " + shown_, w < 0 ? errno : ENOSPC);
            data += w;
            n -= size_t(w);
        }
    }

    Fd fd_, parent_;
    std::string name_, shown_;
    mode_t umask_;
    FileId id_;
    WriteBuffer& pool_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t used_ = 0;
};

FileId idOf(const struct stat& st) {
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

class PosixFileSystem : public FileSystem {
  public:
    explicit PosixFileSystem(const std::string& dest) : dest_(dest), umask_(currentUmask()) {
        // The destination is the user's choice: its own path may hold links.
        std::string path;
        size_t i = 0;
        while (i <= dest.size()) {
            size_t j = dest.find('/', i);
            if (j == std::string::npos) j = dest.size();
            path = dest.substr(0, j);
            if (!path.empty()) ::mkdir(path.c_str(), 0777);
            i = j + 1;
        }
        root_ = Fd(::open(dest.empty() ? "." : dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root_.get() < 0) ioError("cannot create " + dest, errno);
        while (dest_.size() > 1 && dest_.back() == '/') dest_.pop_back();
    }

    NodeKind probe(const Parts& p) override {
        Fd parent;
        switch (openParent(p, parent)) {
        case Walk::Ok: break;
        case Walk::Missing: return NodeKind::None;
        case Walk::Link: return NodeKind::Link;
        }
        struct stat st;
        if (fstatat(parent.get(), p.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return NodeKind::None;
            ioError("cannot examine " + shown(p), errno);
        }
        if (S_ISLNK(st.st_mode)) return NodeKind::Link;
        if (S_ISDIR(st.st_mode)) return NodeKind::Folder;
        if (S_ISREG(st.st_mode)) return NodeKind::File;
        return NodeKind::Other;
    }

    void makeFolder(const Parts& p) override {
        Fd parent = parentOf(p);
        if (mkdirat(parent.get(), p.back().c_str(), 0777) != 0) ioError("cannot create folder " + shown(p), errno);
    }

#ifdef __APPLE__
    bool foldsCase() const override {
        return true;
    } // APFS and HFS+ as they come
#else
    // Case-folding folders (ext4 casefold, FAT, SMB mounts) are taken as
    // keeping case: the disk is still asked where that matters.
    bool foldsCase() const override {
        return false;
    }
#endif

    void makeParents(const Parts& p) override {
        Fd at(dup(root_.get()));
        if (at.get() < 0) ioError("cannot open " + dest_, errno);
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            const char* name = p[k].c_str();
            Fd next(openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0 && errno == ENOENT) {
                if (mkdirat(at.get(), name, 0777) != 0 && errno != EEXIST)
                    ioError("cannot create folder " + shown(Parts(p.begin(), p.begin() + long(k) + 1)), errno);
                next = Fd(openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            if (next.get() < 0) {
                const int err = errno;
                struct stat st;
                if (fstatat(at.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    throwError(ErrorKind::Refused, "path passes through a link");
                const Parts sub(p.begin(), p.begin() + long(k) + 1);
                if (err == ENOTDIR || err == ELOOP)
                    throwError(ErrorKind::Io, shown(sub) + " exists and is not a folder");
                ioError("cannot open " + shown(sub), err);
            }
            at = std::move(next);
        }
    }

    bool identify(const Parts& p, FileId& id) override {
        Fd parent;
        if (openParent(p, parent) != Walk::Ok) return false;
        struct stat st;
        if (fstatat(parent.get(), p.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return false;
        id = idOf(st);
        return true;
    }

    void remove(const Parts& p) override {
        Fd parent = parentOf(p);
        if (unlinkat(parent.get(), p.back().c_str(), 0) != 0) ioError("cannot replace " + shown(p), errno);
    }

    std::unique_ptr<NewFile> createFile(const Parts& p) override {
        Fd parent = parentOf(p);
        Fd fd(openat(parent.get(), p.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) ioError("cannot create " + shown(p), errno);
        struct stat st;
        if (fstat(fd.get(), &st) != 0) {
            const int err = errno;
            unlinkat(parent.get(), p.back().c_str(), 0);
            ioError("cannot create " + shown(p), err);
        }
        return std::make_unique<PosixFile>(std::move(fd), std::move(parent), p.back(), shown(p), umask_, idOf(st),
                                           buffer_);
    }

    bool symlink(const Parts& p, const std::string& target, bool) override {
        Fd parent = parentOf(p);
        std::string t = target;
        for (char& c : t)
            if (c == '\\') c = '/';
        if (symlinkat(t.c_str(), parent.get(), p.back().c_str()) == 0) return true;
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) return false; // FAT and the like
        ioError("cannot create link " + shown(p), errno);
    }

    bool hardLink(const Parts& p, const Parts& existing) override {
        Fd from = parentOf(existing);
        Fd to = parentOf(p);
        if (linkat(from.get(), existing.back().c_str(), to.get(), p.back().c_str(), 0) == 0) return true;
        if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP)
            return false;
        ioError("cannot create link " + shown(p), errno);
    }

    void readFile(const Parts& p, OutputSink& out, const FileId& expected) override {
        Fd parent = parentOf(p);
        Fd fd(openat(parent.get(), p.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) ioError("cannot read " + shown(p), errno);
        struct stat st;
        if (fstat(fd.get(), &st) != 0) ioError("cannot read " + shown(p), errno);
        if (!(idOf(st) == expected))
            throwError(ErrorKind::Refused, shown(p) + " is no longer the file this extraction wrote");
        uint8_t buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ioError("cannot read " + shown(p), errno);
            if (n == 0) break;
            out.write(buf, size_t(n));
        }
    }

    void setFolderTime(const Parts& p, int64_t ticks) override {
        Fd parent = parentOf(p);
        Fd fd(openat(parent.get(), p.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() >= 0) setTime(fd.get(), ticks);
    }

    std::string shown(const Parts& p) const override {
        std::string s = dest_;
        for (const std::string& c : p) s += "/" + c;
        return s;
    }

  private:
    enum class Walk { Ok, Missing, Link };

    // Opens the folder that holds p's last component, from the root, without
    // following a link on the way.
    Walk openParent(const Parts& p, Fd& out) {
        Fd at(dup(root_.get()));
        if (at.get() < 0) ioError("cannot open " + dest_, errno);
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            Fd next(openat(at.get(), p[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                int err = errno;
                struct stat st;
                if (fstatat(at.get(), p[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    return Walk::Link;
                if (err == ENOENT) return Walk::Missing;
                Parts sub(p.begin(), p.begin() + long(k) + 1);
                ioError(shown(sub) + " is not a folder", err == ELOOP ? ENOTDIR : err);
            }
            at = std::move(next);
        }
        out = std::move(at);
        return Walk::Ok;
    }

    Fd parentOf(const Parts& p) {
        Fd parent;
        switch (openParent(p, parent)) {
        case Walk::Ok: return parent;
        case Walk::Link: throwError(ErrorKind::Refused, "path passes through a link");
        case Walk::Missing: break;
        }
        throwError(ErrorKind::Io, "missing folder for " + shown(p));
    }

    std::string dest_;
    mode_t umask_;
    WriteBuffer buffer_;
    Fd root_;
};

} // namespace

std::unique_ptr<FileSystem> openFolderFileSystem(const std::string& destUtf8) {
    return std::make_unique<PosixFileSystem>(destUtf8);
}

} // namespace rar
