/*
 * Moves whole files in and out of strings in binary mode, so line endings stay as they are on
 * Windows, and makes repeatable filler data.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>
#include <random>

namespace brevix::test {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    // Keeps the low 8 bits of each 32-bit draw.
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

} // namespace brevix::test
