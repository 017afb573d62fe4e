#pragma once
// Where archive bytes come from: one source per volume.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rar {

// Random access to the bytes of one file (or one volume). Implementations are
// not required to be thread-safe.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns fewer only at the end of the source.
    // Throws Error(Io) when the underlying device fails.
    virtual size_t readAt(uint64_t offset, uint8_t* dst, size_t n) = 0;
};

// Supplies the volumes of a multi-volume set. Volume 0 is the one the archive
// was opened from.
class VolumeProvider {
  public:
    virtual ~VolumeProvider() = default;
    // Returns nullptr when that volume does not exist.
    virtual std::shared_ptr<ByteSource> volume(unsigned index) = 0;
};

} // namespace rar
