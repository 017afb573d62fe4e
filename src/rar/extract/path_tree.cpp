/*
 * Turns paths into numbers, one component at a time: child() and node() look up a parent and name
 * in index_ and append a node where there is none, find() only looks, and path() climbs from a
 * node to the root. A number stays good as nodes_ grows, but a reference to a node may not outlive
 * the next child().
 */
#include "rar/extract/path_tree.hpp"

namespace rar {

PathTree::PathTree(bool foldCase) : fold_(foldCase), nodes_(1) {}

// The parent's four bytes lead, low byte first, so one name under two parents gives two keys. The
// next call overwrites the result.
const std::string& PathTree::keyOf(uint32_t parent, const std::string& name) const {
    std::string& k = key_;
    k.resize(4 + name.size());
    for (int i = 0; i < 4; ++i) k[size_t(i)] = char(parent >> (8 * i));
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        k[4 + i] = fold_ && c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    return k;
}

uint32_t PathTree::child(uint32_t parent, const std::string& name) {
    const std::string& k = keyOf(parent, name);
    if (const uint32_t* n = index_.find(k)) return *n;
    const uint32_t n = uint32_t(nodes_.size());
    Node node;
    node.parent = parent;
    node.depth = nodes_[parent].depth + 1;
    node.name = name;
    nodes_.push_back(std::move(node));
    index_.insert(k, n);
    return n;
}

uint32_t PathTree::find(uint32_t parent, const std::string& name) const {
    const uint32_t* n = index_.find(keyOf(parent, name));
    return n ? *n : kNone;
}

uint32_t PathTree::node(const Parts& p, size_t count) {
    uint32_t at = kRoot;
    for (size_t i = 0; i < count; ++i) at = child(at, p[i]);
    return at;
}

uint32_t PathTree::find(const Parts& p) const {
    uint32_t at = kRoot;
    for (size_t i = 0; i < p.size() && at != kNone; ++i) at = find(at, p[i]);
    return at;
}

Parts PathTree::path(uint32_t n) const {
    Parts p(nodes_[n].depth);
    for (uint32_t at = n; at != kRoot; at = nodes_[at].parent) p[nodes_[at].depth - 1] = nodes_[at].name;
    return p;
}

} // namespace rar
