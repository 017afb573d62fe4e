#pragma once
// A set of path keys for the extraction engine: open addressing over one
// vector, so that an archive of many entries costs neither a node per key
// nor a tree's code in the self-extractor modules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rar {

class KeySet {
  public:
    KeySet();
    // True when key was not there yet; value is kept with it then.
    bool insert(const std::string& key, uint32_t value = 0);
    // The value kept with key, or null when key is not there.
    const uint32_t* find(const std::string& key) const;
    void erase(const std::string& key);
    bool contains(const std::string& key) const;
    size_t size() const { return count_; }

  private:
    struct Slot {
        size_t hash = 0; // 0: free
        std::string key;
        uint32_t value = 0;
    };
    size_t hashOf(const std::string& key) const;
    // Where key is, or the free slot where it would go.
    size_t slotOf(const std::string& key, size_t hash) const;
    void grow();
    std::vector<Slot> slots_; // a power of two in size, never more than half full
    size_t count_ = 0;
    // The key of the hash: from the system's random source, so that an
    // archive cannot be made of names that all land in one probe run.
    uint64_t seed_[2];
};

} // namespace rar
