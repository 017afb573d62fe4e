/*
 * Makes hex SHA-256 digests of memory in one call, or of a file fed to the hasher in 64 KiB
 * pieces, so that its size does not decide how much memory is used.
 */
#include "support/hash.hpp"

#include <fstream>
#include <vector>

#include "rar/crypto/crypto.hpp"

namespace brevix::test {

std::string Hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: 0x3f becomes "3f".
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Sha256Hex(std::string_view bytes) {
    const auto d = rar::crypto::sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return Hex(d.data(), d.size());
}

std::string Sha256File(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    rar::crypto::Sha256 h;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The read that reaches the end comes up short and stops the loop; gcount keeps stale
        // buffer bytes out of the hash.
        h.update(reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(in.gcount()));
    }
    const auto d = h.finish();
    return Hex(d.data(), d.size());
}

} // namespace brevix::test
