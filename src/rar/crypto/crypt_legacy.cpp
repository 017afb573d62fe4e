// RAR 1.5 and RAR 2.x encryption. Both ciphers feed the password through
// the CRC32 table; passwords are taken as their UTF-8 bytes (the archivers of
// the time used the system's 8-bit code page, the same for ASCII).
#include "rar/crypto/crypt_legacy.hpp"

#include "rar/common/crc32.hpp"
#include "rar/crypto/crypto.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace rar {

namespace {

constexpr size_t kMaxPassword = 127; // what those archivers kept of a password

// The limit counts bytes, so a multi-byte UTF-8 character may be cut at the end. The result is a
// new copy of the password, which the callers wipe.
std::string capped(const std::string& pw) {
    return pw.substr(0, std::min(pw.size(), kMaxPassword));
}

// XORs the data with a key stream that depends on the password and on the number of bytes read so
// far, not on the data. Bytes must therefore be read in order from the start of the encrypted
// data.
class Rar15CryptStream final : public InputStream {
  public:
    Rar15CryptStream(std::unique_ptr<InputStream> in, const std::string& password) : in_(std::move(in)) {
        std::string pw = capped(password);
        // Declared right after the copy, so the copy is wiped even if something below throws.
        crypto::WipeOnExit wipePw(pw);
        uint32_t crc = 0xffffffffu; // the register without its final inversion
        for (char c : pw) crc = crc32Table()[(crc ^ uint8_t(c)) & 0xff] ^ (crc >> 8);
        // The first two key words are the low and high halves of the CRC register over the whole
        // password.
        k_[0] = uint16_t(crc);
        k_[1] = uint16_t(crc >> 16);
        k_[2] = k_[3] = 0;
        for (char c : pw) {
            const uint8_t b = uint8_t(c);
            // The other two gather each byte with its own table entry: this one by XOR with the
            // low half, the next by addition of the high half, modulo 65536.
            k_[2] = uint16_t(k_[2] ^ b ^ crc32Table()[b]);
            k_[3] = uint16_t(k_[3] + b + (crc32Table()[b] >> 16));
        }
    }
    ~Rar15CryptStream() override { crypto::wipe(k_, sizeof k_); }

    size_t read(uint8_t* dst, size_t n) override {
        // Only the bytes actually delivered are decrypted and move the key on, so short reads do
        // not upset the key stream.
        const size_t got = in_->read(dst, n);
        for (size_t i = 0; i < got; ++i) {
            // The steps feed one another, so their order is part of the cipher.
            k_[0] = uint16_t(k_[0] + 0x1234);
            // Bits 1 to 8 of the word form the table index, 0 to 255. For 0x1234 the mask leaves
            // 0x34, which gives index 0x1a.
            const uint32_t t = crc32Table()[(k_[0] & 0x1fe) >> 1];
            k_[1] = uint16_t(k_[1] ^ t);
            k_[2] = uint16_t(k_[2] - (t >> 16));
            k_[0] = uint16_t(k_[0] ^ k_[2]);
            // The word is rotated twice, with k_[1] mixed in between, which is not the same as one
            // rotation by two.
            k_[3] = uint16_t(rotr1(k_[3]) ^ k_[1]);
            k_[3] = rotr1(k_[3]);
            k_[0] = uint16_t(k_[0] ^ k_[3]);
            // Only the high byte of the word masks the data.
            dst[i] = uint8_t(dst[i] ^ (k_[0] >> 8));
        }
        return got;
    }

  private:
    // The shift is done in int and the cast drops the bits above 16: 0x0001 becomes 0x8000.
    static uint16_t rotr1(uint16_t x) { return uint16_t((x >> 1) | (x << 15)); }
    std::unique_ptr<InputStream> in_;
    uint16_t k_[4];
};

// The starting order of the table. Each cipher shuffles its own copy by swaps, which move values
// but never change them.
constexpr uint8_t kInitialSubst[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177, 233, 14,  88,
    219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,
    217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235, 107, 250,
    75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,
    121, 228, 61,  130, 213, 194, 174, 251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245,
    63,  11,  164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210,
    8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238, 39,  134,
    59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,  118, 26,  102, 12,  50,  132,
    22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241,
    181, 190, 77,  225, 0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184,
    160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84};

// A 32-round Feistel cipher whose key changes after every block with that block's ciphertext.
// Blocks must therefore be decrypted once each and in order.
class Rar20Cipher final : public crypto::BlockDecryptor {
  public:
    explicit Rar20Cipher(const std::string& password) {
        std::string pw = capped(password);
        crypto::WipeOnExit wipePw(pw);
        key_[0] = 0xD3A3B879u;
        key_[1] = 0x3F6D12F7u;
        key_[2] = 0x7515A235u;
        key_[3] = 0xA4E7F123u;
        // The table has to be shuffled completely before the first encrypt below, which already
        // uses it.
        std::memcpy(subst_, kInitialSubst, sizeof subst_);
        // Shuffle the table by pairs of password bytes (a lone last byte pairs with 0).
        const size_t len = pw.size();
        for (unsigned j = 0; j < 256; ++j) {
            for (size_t i = 0; i < len; i += 2) {
                const uint8_t a = uint8_t(pw[i]);
                const uint8_t b = i + 1 < len ? uint8_t(pw[i + 1]) : 0;
                // The subtraction is unsigned and masked, so it wraps when j exceeds a.
                unsigned n1 = crc32Table()[(a - j) & 0xff] & 0xff;
                const unsigned n2 = crc32Table()[(b + j) & 0xff] & 0xff;
                // Walks n1 up to n2 modulo 256, swapping at each step. From 254 to 1 it makes
                // three swaps, at 254, 255 and 0, with k = 1, 2 and 3. Equal values swap nothing.
                for (unsigned k = 1; n1 != n2; n1 = (n1 + 1) & 0xff, ++k)
                    std::swap(subst_[n1], subst_[(n1 + i + k) & 0xff]);
            }
        }
        // The key then absorbs the password, encrypted in zero-padded blocks.
        std::vector<uint8_t> buf((len + 15) & ~size_t(15), 0);
        // The buffer length is rounded up to 16 (5 gives 16, 17 gives 32). An empty password gives
        // an empty buffer, whose data pointer may be null, hence the test.
        if (len) std::memcpy(buf.data(), pw.data(), len);
        // The encrypted bytes are not used; what counts is the change encrypt makes to key_.
        for (size_t i = 0; i < buf.size(); i += 16) encrypt(buf.data() + i);
        crypto::wipe(buf.data(), buf.size());
    }
    ~Rar20Cipher() override {
        crypto::wipe(key_, sizeof key_);
        crypto::wipe(subst_, sizeof subst_);
    }
    Rar20Cipher(const Rar20Cipher&) = delete;
    Rar20Cipher& operator=(const Rar20Cipher&) = delete;

    void decrypt(uint8_t* data, size_t n) override {
        // A trailing partial block is left as it is: with n = 40, the last 8 bytes stay unchanged.
        for (size_t i = 0; i + 16 <= n; i += 16) decryptBlock(data + i);
    }
    void decryptBlock(uint8_t* b) {
        uint8_t in[16];
        // The block is decrypted in place, but absorb needs the ciphertext, so it is saved first.
        std::memcpy(in, b, 16);
        uint32_t w[4];
        for (int i = 0; i < 4; ++i) w[i] = get32(b + 4 * i) ^ key_[i];
        // The rounds of encrypt with the key words in reverse order. This inverts them because
        // finish undoes the swap of the last round.
        for (int r = 31; r >= 0; --r) round(w, key_[r & 3]);
        finish(w, b);
        absorb(in);
        crypto::wipe(in, sizeof in);
    }

  private:
    static uint32_t get32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void put32(uint32_t v, uint8_t* p) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
    static uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
    uint32_t subst(uint32_t t) const {
        return uint32_t(subst_[t & 0xff]) | uint32_t(subst_[(t >> 8) & 0xff]) << 8 |
               uint32_t(subst_[(t >> 16) & 0xff]) << 16 | uint32_t(subst_[t >> 24]) << 24;
    }
    // One Feistel round on the words (a, b, c, d): the new pair is made from
    // c and d and mixed into a and b; the halves swap.
    void round(uint32_t* w, uint32_t k) const {
        // Both new words are computed before w is changed. The two lines differ on purpose in
        // where they add and where they XOR.
        const uint32_t ta = w[0] ^ subst((w[2] + rotl(w[3], 11)) ^ k);
        const uint32_t tb = w[1] ^ subst((w[3] ^ rotl(w[2], 17)) + k);
        w[0] = w[2];
        w[1] = w[3];
        w[2] = ta;
        w[3] = tb;
    }
    // Writes the halves crosswise (words 2, 3, 0, 1), so encryption and decryption can share it.
    void finish(const uint32_t* w, uint8_t* b) const {
        put32(w[2] ^ key_[0], b);
        put32(w[3] ^ key_[1], b + 4);
        put32(w[0] ^ key_[2], b + 8);
        put32(w[1] ^ key_[3], b + 12);
    }
    void encrypt(uint8_t* b) {
        uint32_t w[4];
        for (int i = 0; i < 4; ++i) w[i] = get32(b + 4 * i) ^ key_[i];
        for (int r = 0; r < 32; ++r) round(w, key_[r & 3]);
        finish(w, b);
        // By now b holds the ciphertext, the same bytes decryptBlock absorbs, so both directions
        // change the key alike.
        absorb(b);
    }
    // After each block the key takes in the block's ciphertext.
    void absorb(const uint8_t* c) {
        for (int i = 0; i < 16; i += 4)
            for (int j = 0; j < 4; ++j) key_[j] ^= crc32Table()[c[i + j]];
    }

    // Not constant: it carries the chaining from block to block.
    uint32_t key_[4];
    uint8_t subst_[256];
};

} // namespace

std::unique_ptr<InputStream> makeRar15CryptStream(std::unique_ptr<InputStream> in, const std::string& password) {
    return std::make_unique<Rar15CryptStream>(std::move(in), password);
}

std::unique_ptr<crypto::BlockDecryptor> makeRar20Decryptor(const std::string& password) {
    return std::make_unique<Rar20Cipher>(password);
}

} // namespace rar
