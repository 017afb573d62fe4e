#pragma once
// Byte sources (in memory, windows on others, files) and volume providers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rar/common/source.hpp"

namespace rar {

// path is UTF-8 (converted to UTF-16 on Windows). Throws Error(Io) if it cannot be opened.
std::shared_ptr<ByteSource> openFileSource(const std::string& path);
// Owns a copy of the bytes.
std::shared_ptr<ByteSource> makeMemorySource(std::vector<uint8_t> bytes);
// A window [offset, offset+length) of another source; length is clipped to the source.
std::shared_ptr<ByteSource> makeOffsetSource(std::shared_ptr<ByteSource> base, uint64_t offset,
                                             uint64_t length = UINT64_MAX);

// Finds the later volumes next to the first one on disk: "name.part1.rar" ->
// "name.part2.rar" (keeping the digit count), otherwise "name.rar" (or an SFX
// "name.exe") -> "name.r00", "name.r01", ... "name.r99", "name.s00".
std::unique_ptr<VolumeProvider> makeFileVolumeProvider(const std::string& firstVolumePath);
// The name of volume index (0 is the first itself) by those rules, for rarx and
// the self-extractors alike; empty past the last name the old scheme has (.z99).
std::string volumeName(const std::string& firstVolumePath, unsigned index);
// A provider that only has the given sources (for memory archives and tests).
std::unique_ptr<VolumeProvider> makeListVolumeProvider(std::vector<std::shared_ptr<ByteSource>> v);

} // namespace rar
