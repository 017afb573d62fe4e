#include "rar/crypto/rar3_kdf.hpp"

#include <vector>

#include "rar/common/utf.hpp"
#include "rar/crypto/crypto.hpp"

namespace rar {

void rar3DeriveKey(const std::string& passwordUtf8, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16]) {
    std::u16string pw = utf8ToUtf16(passwordUtf8);
    if (pw.size() > 127) pw.resize(127);
    std::vector<uint8_t> raw;
    for (char16_t c : pw) {
        raw.push_back(uint8_t(c & 0xff));
        raw.push_back(uint8_t(c >> 8));
    }
    if (salt) raw.insert(raw.end(), salt, salt + 8);
    const uint32_t rounds = 1u << 18;
    crypto::Sha1 h;
    // Feed password+salt and a 3-byte counter per round; buffer several
    // rounds per update call to keep library call overhead low.
    std::vector<uint8_t> block;
    block.reserve((raw.size() + 3) * 64);
    for (uint32_t i = 0; i < rounds; ++i) {
        block.insert(block.end(), raw.begin(), raw.end());
        block.push_back(uint8_t(i));
        block.push_back(uint8_t(i >> 8));
        block.push_back(uint8_t(i >> 16));
        if (i % (rounds / 16) == 0) {
            h.update(block.data(), block.size());
            block.clear();
            iv[i / (rounds / 16)] = h.peek()[19];
        } else if (block.size() >= 4096) {
            h.update(block.data(), block.size());
            block.clear();
        }
    }
    h.update(block.data(), block.size());
    auto d = h.finish();
    for (int w = 0; w < 4; ++w)
        for (int j = 0; j < 4; ++j) key[w * 4 + j] = d[w * 4 + 3 - j];
}

} // namespace rar
