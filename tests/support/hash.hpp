#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevix::test {

// Lower-case hex of n bytes.
std::string Hex(const void* data, size_t n);
// SHA-256 in lower-case hex.
std::string Sha256Hex(std::string_view bytes);
// Of a file's contents, read in pieces; empty when it cannot be opened.
std::string Sha256File(const std::filesystem::path& path);

} // namespace brevix::test
