#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rar/common/source.hpp"

namespace rar {

// The volumes of one archive, opened lazily and kept open.
class VolumeSet {
  public:
    VolumeSet(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more);
    // nullptr when the volume does not exist.
    ByteSource* volume(unsigned index);
    // The volume, or Error(Truncated) naming the one that is missing.
    ByteSource& existing(unsigned index);
    // Reads exactly n bytes or throws Error(Truncated).
    void readExact(unsigned volume, uint64_t offset, uint8_t* dst, size_t n);

  private:
    struct Slot {
        std::shared_ptr<ByteSource> source;
        bool tried = false; // asked the provider (the answer may have been none)
    };
    std::vector<Slot> open_;
    std::unique_ptr<VolumeProvider> more_;
};

} // namespace rar
