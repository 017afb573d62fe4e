#pragma once
// The paths the extraction engine has met (entry names and the folders link
// targets pass through), each component once: a path is a node, its prefixes
// are its ancestors, so that what the engine remembers about a path costs a
// node per component whatever the number of paths that share it. Names are
// compared as given, or with ASCII case folded where the file system folds
// case; what only the disk can tell is asked of the disk.
#include <cstdint>
#include <string>
#include <vector>

#include "rar/extract/key_set.hpp"

namespace rar {

using Parts = std::vector<std::string>; // path components below the root, already checked

class PathTree {
  public:
    static constexpr uint32_t kRoot = 0;
    static constexpr uint32_t kNone = 0xffffffffu;

    struct Node {
        uint32_t parent = kNone;
        uint32_t depth = 0;           // components below the root
        std::string name;             // as first met
        uint32_t flags = 0;           // the engine's
        uint32_t known = 0;           // the engine's: the run of links in which the disk was last asked
        uint32_t what = 0;            // the engine's: what the disk said then
        uint32_t written = kNone;     // the engine's: files written under this name
        uint32_t nextPending = kNone; // the engine's: the next folder of its depth to ask about again
    };

    explicit PathTree(bool foldCase);
    // The node of name below parent, made when new.
    uint32_t child(uint32_t parent, const std::string& name);
    // The node of name below parent, or kNone.
    uint32_t find(uint32_t parent, const std::string& name) const;
    // The node of the first count components of p, made when new.
    uint32_t node(const Parts& p, size_t count);
    // The node of p, or kNone when it was never met.
    uint32_t find(const Parts& p) const;
    // The components of the path of n.
    Parts path(uint32_t n) const;
    Node& operator[](uint32_t n) { return nodes_[n]; }
    const Node& operator[](uint32_t n) const { return nodes_[n]; }

  private:
    // The key in key_, which every lookup reuses rather than making a string of its own.
    const std::string& keyOf(uint32_t parent, const std::string& name) const;
    mutable std::string key_;
    bool fold_;
    std::vector<Node> nodes_;
    KeySet index_; // parent and folded name -> node
};

} // namespace rar
