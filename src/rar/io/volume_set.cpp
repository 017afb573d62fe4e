#include "rar/io/volume_set.hpp"

#include <string>

#include "rar/common/error.hpp"

namespace rar {

VolumeSet::VolumeSet(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more) : more_(std::move(more)) {
    open_.push_back(std::move(first));
    tried_.push_back(true);
}

ByteSource* VolumeSet::volume(unsigned index) {
    if (index >= 100000) return nullptr;
    if (index >= open_.size()) {
        open_.resize(index + 1);
        tried_.resize(index + 1, false);
    }
    if (!tried_[index]) {
        tried_[index] = true;
        if (more_) open_[index] = more_->volume(index);
    }
    return open_[index].get();
}

void VolumeSet::readExact(unsigned vol, uint64_t offset, uint8_t* dst, size_t n) {
    ByteSource* s = volume(vol);
    if (!s) throwError(ErrorKind::Truncated, "volume " + std::to_string(vol + 1) + " is missing");
    size_t got = 0;
    while (got < n) {
        size_t k = s->readAt(offset + got, dst + got, n - got);
        if (k == 0) throwError(ErrorKind::Truncated, "archive ends early");
        got += k;
    }
}

} // namespace rar
