#pragma once
// An in-memory file system for the extraction engine: links are recorded,
// never followed, and every call reports what it was asked, so that tests and
// the fuzz target can check that nothing was made outside the root or through
// a link. With fold set, names compare as on a case-insensitive file system
// that also folds accented capitals (É and é are one name).
#include <map>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"

namespace rartest {

class MemoryFileSystem : public rar::FileSystem {
  public:
    explicit MemoryFileSystem(bool fold = false) : fold_(fold) {}

    struct Node {
        rar::NodeKind kind = rar::NodeKind::None;
        std::string name;   // as created
        std::string data;   // File
        std::string target; // Link
        int id = 0;         // shared by hard links
    };
    // Keyed by the folded path.
    std::map<std::string, Node> nodes;
    // Set when a call was asked to create, remove or read through a link or a
    // missing folder: the engine should never ask that.
    std::vector<std::string> violations;
    // Components walked by all calls, each call walking its path from the
    // root as the real file systems do: what deep names and many links cost.
    uint64_t walked = 0;

    std::string key(const rar::Parts& p, size_t count) const;
    std::string key(const rar::Parts& p) const { return key(p, p.size()); }

    rar::NodeKind probe(const rar::Parts& p) override;
    void makeFolder(const rar::Parts& p) override;
    void makeParents(const rar::Parts& p) override;
    bool foldsCase() const override { return fold_; }
    bool identify(const rar::Parts& p, rar::FileId& id) override;
    void remove(const rar::Parts& p) override;
    std::unique_ptr<rar::NewFile> createFile(const rar::Parts& p) override;
    bool symlink(const rar::Parts& p, const std::string& target, bool folder) override;
    void junction(const rar::Parts& p, const rar::Parts& folder) override;
    // Symbolic links fail as on Windows without the privilege.
    bool noSymlinks = false;
    bool hardLink(const rar::Parts& p, const rar::Parts& existing) override;
    void readFile(const rar::Parts& p, rar::OutputSink& out, const rar::FileId& expected) override;
    void setFolderTime(const rar::Parts&, int64_t) override {}
    std::string shown(const rar::Parts& p) const override { return "/root/" + key(p); }

    // Follows every link as the system would (through other links, folding
    // names when fold is set) and returns the first one that leads above the
    // root, or an empty string.
    std::string firstEscape() const;

    // Adds a node as if it had been there before.
    void plant(const std::string& path, rar::NodeKind kind, const std::string& content = {});

  private:
    // Checks the parents of p: folders, none a link. Records a violation otherwise.
    bool parentsOk(const rar::Parts& p, const char* what);
    bool fold_;
    int nextId_ = 1;
};

} // namespace rartest
