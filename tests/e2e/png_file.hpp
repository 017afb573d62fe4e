#pragma once
// A minimal PNG writer for screenshots: 8-bit RGB, uncompressed deflate blocks.
#include <filesystem>
#include <vector>

namespace brevix::robot {

// `rgb` holds `height` rows of `width` pixels, three bytes each, top row first.
bool WritePng(const std::filesystem::path& path, int width, int height, const std::vector<unsigned char>& rgb);

} // namespace brevix::robot
