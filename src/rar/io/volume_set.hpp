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
    // Reads exactly n bytes or throws Error(Truncated).
    void readExact(unsigned volume, uint64_t offset, uint8_t* dst, size_t n);

  private:
    std::vector<std::shared_ptr<ByteSource>> open_;
    std::vector<bool> tried_;
    std::unique_ptr<VolumeProvider> more_;
};

} // namespace rar
