#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace brevix::test {

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file's contents.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// n bytes that are the same for the same seed.
std::string RandomBytes(size_t n, unsigned seed);

} // namespace brevix::test
