#include "rar/extract/key_set.hpp"

#include <cstdint>
#include <ctime>
#include <utility>

#include "rar/extract/random.hpp"

namespace rar {

namespace {

// One key per process from the system's random source; where it gives
// nothing, the time and addresses (weaker, but still not the archive's choice).
struct Seed {
    uint64_t k[2] = {0, 0};
    Seed() {
        uint8_t b[16];
        if (systemRandom(b, sizeof b)) {
            for (int i = 0; i < 16; ++i) k[i / 8] |= uint64_t(b[i]) << (8 * (i % 8));
        } else {
            k[0] = uint64_t(reinterpret_cast<uintptr_t>(this)) * 0x9E3779B97F4A7C15ull;
            k[1] = uint64_t(reinterpret_cast<uintptr_t>(&b)) ^ uint64_t(time(nullptr));
        }
    }
};

} // namespace

KeySet::KeySet() {
    static const Seed seed;
    seed_[0] = seed.k[0];
    seed_[1] = seed.k[1] ^ uint64_t(reinterpret_cast<uintptr_t>(this));
}

size_t KeySet::hashOf(const std::string& key) const {
    // Keyed: which names share a slot cannot be known without the key. Never
    // 0, which marks a free slot.
    return size_t(sipHash(seed_[0], seed_[1], key.data(), key.size()) | 1);
}

size_t KeySet::slotOf(const std::string& key, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].hash != 0 && (slots_[i].hash != hash || slots_[i].key != key)) i = (i + 1) & mask;
    return i;
}

bool KeySet::contains(const std::string& key) const {
    return count_ != 0 && slots_[slotOf(key, hashOf(key))].hash != 0;
}

void KeySet::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
    for (Slot& s : old)
        if (s.hash != 0) slots_[slotOf(s.key, s.hash)] = std::move(s);
}

const uint32_t* KeySet::find(const std::string& key) const {
    if (count_ == 0) return nullptr;
    const Slot& s = slots_[slotOf(key, hashOf(key))];
    return s.hash != 0 ? &s.value : nullptr;
}

bool KeySet::insert(const std::string& key, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t hash = hashOf(key);
    Slot& s = slots_[slotOf(key, hash)];
    if (s.hash != 0) return false;
    s.hash = hash;
    s.key = key;
    s.value = value;
    ++count_;
    return true;
}

void KeySet::erase(const std::string& key) {
    if (count_ == 0) return;
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(key, hashOf(key));
    if (slots_[i].hash == 0) return;
    // Linear probing without tombstones: pull back every later key of the run
    // whose home slot the new hole cuts it off from.
    for (size_t j = (i + 1) & mask; slots_[j].hash != 0; j = (j + 1) & mask) {
        const size_t home = slots_[j].hash & mask;
        const bool reachable = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (reachable) continue;
        slots_[i] = std::move(slots_[j]);
        i = j;
    }
    slots_[i].hash = 0;
    slots_[i].key.clear();
    --count_;
}

} // namespace rar
