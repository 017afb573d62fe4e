#include "rar/crypto/rar3_kdf.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rar/common/utf.hpp"
#include "rar/crypto/crypto.hpp"

namespace rar {

void rar3DeriveKey(const std::string& passwordUtf8, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16]) {
    // One round's input: the password in UTF-16LE (at most 127 characters),
    // the salt, a 3-byte round counter.
    std::u16string pw = utf8ToUtf16(passwordUtf8);
    const size_t chars = std::min<size_t>(pw.size(), 127);
    const size_t counterAt = chars * 2 + (salt ? 8 : 0);
    std::vector<uint8_t> round(counterAt + 3);
    for (size_t i = 0; i < chars; ++i) {
        round[2 * i] = uint8_t(pw[i] & 0xff);
        round[2 * i + 1] = uint8_t(pw[i] >> 8);
    }
    if (salt) std::memcpy(round.data() + chars * 2, salt, 8);

    const uint32_t rounds = 1u << 18;
    crypto::Sha1 h;
    // Several rounds per update call keep the library call overhead low.
    std::vector<uint8_t> block;
    block.reserve(4096 + round.size());
    for (uint32_t i = 0; i < rounds; ++i) {
        round[counterAt] = uint8_t(i);
        round[counterAt + 1] = uint8_t(i >> 8);
        round[counterAt + 2] = uint8_t(i >> 16);
        block.insert(block.end(), round.begin(), round.end());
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

    // Every copy of the password made here.
    crypto::wipe(pw.data(), pw.size() * sizeof(char16_t));
    crypto::wipe(round.data(), round.size());
    block.resize(block.capacity());
    crypto::wipe(block.data(), block.size());
}

} // namespace rar
