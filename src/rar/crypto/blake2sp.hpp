#pragma once
// BLAKE2sp: eight BLAKE2s leaves fed 64-byte blocks in turn, and a root
// BLAKE2s over their digests. RAR 5 stores it as the optional file hash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rar::rar5 {

class Blake2s {
  public:
    // A tree node with a 32-byte digest, no key, fanout 8 and depth 2.
    Blake2s(uint32_t nodeOffset, uint32_t nodeDepth, bool lastNode);
    void update(const uint8_t* data, size_t n);
    std::array<uint8_t, 32> finish();

  private:
    friend class Blake2sp; // hashes whole stripes of eight blocks at once
    void compress(const uint8_t* block, bool final);
    uint32_t h_[8];
    uint64_t counter_ = 0;
    uint8_t buf_[64];
    size_t bufLen_ = 0;
    bool lastNode_;
};

class Blake2sp {
  public:
    Blake2sp();
    void update(const uint8_t* data, size_t n);
    std::array<uint8_t, 32> finish();

  private:
    // One non-final block for every leaf; blocks[i] belongs to leaf i.
    void compressStripe(const uint8_t* const blocks[8]);
    Blake2s leaves_[8];
    uint64_t total_ = 0;
};

std::array<uint8_t, 32> blake2sp(const uint8_t* data, size_t n);

} // namespace rar::rar5

namespace rar {

// Incremental hash (BLAKE2sp).
class Hasher {
  public:
    virtual ~Hasher() = default;
    virtual void update(const uint8_t* data, size_t n) = 0;
    virtual std::array<uint8_t, 32> finish() = 0;
};
std::unique_ptr<Hasher> makeBlake2sp();

} // namespace rar
