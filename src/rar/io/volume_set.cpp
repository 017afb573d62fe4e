/*
 * Gives access to an archive's volumes by index, asking the provider for each later volume at most
 * once and remembering the answer, even if there was none. The other methods go through volume()
 * and turn a missing volume into an error.
 */
#include "rar/io/volume_set.hpp"

#include <string>

#include "rar/common/error.hpp"
#include "rar/common/text.hpp"

namespace rar {

VolumeSet::VolumeSet(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more)
    : open_(1), more_(std::move(more)) {
    open_[0].source = std::move(first);
    open_[0].tried = true;
}

ByteSource* VolumeSet::volume(unsigned index) {
    // Bounds how far a bad index can grow open_.
    if (index >= 100000) return nullptr;
    if (index >= open_.size()) open_.resize(index + 1);
    Slot& s = open_[index];
    if (!s.tried) {
        // Set before the call, so that a provider that throws is not asked again; the volume then
        // counts as missing.
        s.tried = true;
        if (more_) s.source = more_->volume(index);
    }
    return s.source.get();
}

ByteSource& VolumeSet::existing(unsigned index) {
    ByteSource* s = volume(index);
    if (!s) throwError(ErrorKind::Truncated, "volume ", decimalText(index + 1), " is missing");
    return *s;
}

void VolumeSet::readExact(unsigned vol, uint64_t offset, uint8_t* dst, size_t n) {
    ByteSource& s = existing(vol);
    size_t got = 0;
    while (got < n) {
        size_t k = s.readAt(offset + got, dst + got, n - got);
        if (k == 0) throwError(ErrorKind::Truncated, "archive ends early");
        got += k;
    }
}

} // namespace rar
