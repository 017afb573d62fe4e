// RAR 1.4 encryption: three key bytes from the password, no table, no salt.
#include "rar/crypto/crypt_legacy.hpp"

namespace rar {

namespace {

class Rar13CryptStream final : public InputStream {
  public:
    Rar13CryptStream(std::unique_ptr<InputStream> in, const std::string& password) : in_(std::move(in)) {
        // Sums wrap at 256, and the third byte is also rotated left by one after each addition.
        // The bytes 65 and 66 give the keys 131, 3 and 137.
        for (char c : password) {
            const uint8_t b = uint8_t(c);
            k_[0] = uint8_t(k_[0] + b);
            k_[1] = uint8_t(k_[1] ^ b);
            k_[2] = uint8_t(k_[2] + b);
            k_[2] = uint8_t((k_[2] << 1) | (k_[2] >> 7));
        }
    }
    ~Rar13CryptStream() override { crypto::wipe(k_, sizeof k_); }

    size_t read(uint8_t* dst, size_t n) override {
        const size_t got = in_->read(dst, n);
        for (size_t i = 0; i < got; ++i) {
            // The second key byte moves first and then drives the first one, which is subtracted.
            // From 131, 3 and 137 they become 140 and 15, so 15 is taken from the first data byte.
            // The third stays fixed while reading.
            k_[1] = uint8_t(k_[1] + k_[2]);
            k_[0] = uint8_t(k_[0] + k_[1]);
            dst[i] = uint8_t(dst[i] - k_[0]);
        }
        return got;
    }

  private:
    std::unique_ptr<InputStream> in_;
    uint8_t k_[3] = {};
};

} // namespace

std::unique_ptr<InputStream> makeRar13CryptStream(std::unique_ptr<InputStream> in, const std::string& password) {
    return std::make_unique<Rar13CryptStream>(std::move(in), password);
}

} // namespace rar
