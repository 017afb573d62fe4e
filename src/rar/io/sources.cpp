// Byte sources in memory and windows on other sources.
// Nothing here touches files: file access is in file_sources.cpp, so that a
// program reading through its own ByteSource links no file streams.
#include <algorithm>
#include <cstring>
#include <vector>

#include "rar/common/error.hpp"
#include "rar/io/sources.hpp"

namespace rar {

namespace {

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::vector<uint8_t> b) : b_(std::move(b)) {}
    uint64_t size() const override { return b_.size(); }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= b_.size()) return 0;
        n = size_t(std::min<uint64_t>(n, b_.size() - offset));
        std::memcpy(dst, b_.data() + offset, n);
        return n;
    }

  private:
    std::vector<uint8_t> b_;
};

class OffsetSource : public ByteSource {
  public:
    OffsetSource(std::shared_ptr<ByteSource> base, uint64_t off, uint64_t len) : base_(std::move(base)) {
        uint64_t total = base_->size();
        off_ = std::min(off, total);
        len_ = std::min(len, total - off_);
    }
    uint64_t size() const override { return len_; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= len_) return 0;
        n = size_t(std::min<uint64_t>(n, len_ - offset));
        return base_->readAt(off_ + offset, dst, n);
    }

  private:
    std::shared_ptr<ByteSource> base_;
    uint64_t off_ = 0, len_ = 0;
};

class ListVolumeProvider : public VolumeProvider {
  public:
    explicit ListVolumeProvider(std::vector<std::shared_ptr<ByteSource>> v) : v_(std::move(v)) {}
    std::shared_ptr<ByteSource> volume(unsigned index) override { return index < v_.size() ? v_[index] : nullptr; }

  private:
    std::vector<std::shared_ptr<ByteSource>> v_;
};

} // namespace

// Not make_shared: its control block asks libstdc++ for the type at run
// time, which brings 2 KB of locks into the self-extractor (built without
// type information).
std::shared_ptr<ByteSource> makeMemorySource(std::vector<uint8_t> bytes) {
    return std::shared_ptr<ByteSource>(new MemorySource(std::move(bytes)));
}
std::shared_ptr<ByteSource> makeOffsetSource(std::shared_ptr<ByteSource> base, uint64_t offset, uint64_t length) {
    return std::shared_ptr<ByteSource>(new OffsetSource(std::move(base), offset, length));
}
std::unique_ptr<VolumeProvider> makeListVolumeProvider(std::vector<std::shared_ptr<ByteSource>> v) {
    return std::make_unique<ListVolumeProvider>(std::move(v));
}

} // namespace rar
