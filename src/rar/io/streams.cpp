// An entry's packed data joined across volumes, and decrypted.
#include "rar/io/streams.hpp"

#include <algorithm>
#include <cstring>

#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/source.hpp"
#include "rar/common/stream.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

namespace {

// idx_ and pos_ mark the next byte to deliver: a segment and an offset within it. The VolumeSet is
// held by reference and has to outlive the stream.
class SegmentStream : public InputStream {
  public:
    SegmentStream(VolumeSet& v, std::vector<DataSegment> s) : vols_(v), segs_(std::move(s)) {}
    size_t read(uint8_t* dst, size_t n) override {
        size_t total = 0;
        while (n > 0 && idx_ < segs_.size()) {
            const DataSegment& s = segs_[idx_];
            // Moves on from a used-up segment, and passes over an empty one without touching its
            // volume.
            if (pos_ >= s.size) {
                ++idx_;
                pos_ = 0;
                continue;
            }
            // A read may span segments: with n 100 and 30 bytes left here, this round takes 30 and
            // the next segment supplies up to 70.
            size_t want = size_t(std::min<uint64_t>(n, s.size - pos_));
            // The volume is looked up only when reading reaches it, so a missing one throws here
            // and not when the stream is made.
            size_t got = vols_.existing(s.volume).readAt(s.offset + pos_, dst, want);
            if (got == 0) throwError(ErrorKind::Truncated, "archive data ends early");
            pos_ += got;
            dst += got;
            n -= got;
            total += got;
        }
        return total;
    }

  private:
    VolumeSet& vols_;
    std::vector<DataSegment> segs_;
    size_t idx_ = 0;
    uint64_t pos_ = 0;
};

// Decrypts up to 64 KB at a time into buf_, where pos_ to end_ is clear data not yet handed out.
// buf_ is never resized, so the wipe in the destructor covers the storage used throughout.
class BlockDecryptStream : public InputStream {
  public:
    BlockDecryptStream(std::unique_ptr<InputStream> in, std::unique_ptr<crypto::BlockDecryptor> cipher)
        : in_(std::move(in)), cipher_(std::move(cipher)), buf_(1 << 16) {}
    ~BlockDecryptStream() override { crypto::wipe(buf_.data(), buf_.size()); }
    size_t read(uint8_t* dst, size_t n) override {
        size_t total = 0;
        while (n > 0) {
            if (pos_ == end_ && !refill()) break;
            const size_t k = std::min(n, end_ - pos_);
            std::memcpy(dst, buf_.data() + pos_, k);
            pos_ += k;
            dst += k;
            n -= k;
            total += k;
        }
        return total;
    }

  private:
    bool refill() {
        size_t have = 0;
        // The input may return less than asked, for example at a volume boundary. Reading on until
        // the buffer is full or the input ends keeps a block split there from being cut off below.
        while (have < buf_.size()) {
            const size_t got = in_->read(buf_.data() + have, buf_.size() - have);
            if (got == 0) break;
            have += got;
        }
        // Rounds down to whole blocks: 100 bytes become 96. A full buffer is already a multiple of
        // 16, so only the last fill can lose bytes.
        have &= ~size_t(15);
        if (have == 0) return false;
        cipher_->decrypt(buf_.data(), have);
        pos_ = 0;
        end_ = have;
        return true;
    }
    std::unique_ptr<InputStream> in_;
    std::unique_ptr<crypto::BlockDecryptor> cipher_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
};

class AesCbc : public crypto::BlockDecryptor {
  public:
    AesCbc(const uint8_t* key, size_t keyLen, const uint8_t iv[16]) : aes_(key, keyLen, iv) {}
    void decrypt(uint8_t* data, size_t n) override { aes_.decrypt(data, data, n); }

  private:
    // Kept for the whole stream, since the first block of each refill is chained to the last
    // ciphertext block of the one before.
    crypto::AesCbcDecryptor aes_;
};

} // namespace

std::unique_ptr<InputStream> makeSegmentStream(VolumeSet& vols, std::vector<DataSegment> segs) {
    return std::make_unique<SegmentStream>(vols, std::move(segs));
}

std::unique_ptr<InputStream> makeBlockDecryptStream(std::unique_ptr<InputStream> in,
                                                    std::unique_ptr<crypto::BlockDecryptor> cipher) {
    return std::make_unique<BlockDecryptStream>(std::move(in), std::move(cipher));
}

std::unique_ptr<InputStream> makeAesCbcStream(std::unique_ptr<InputStream> in, const uint8_t* key, size_t keyLen,
                                              const uint8_t iv[16]) {
    return makeBlockDecryptStream(std::move(in), std::make_unique<AesCbc>(key, keyLen, iv));
}

} // namespace rar
