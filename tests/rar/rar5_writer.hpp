#pragma once
// A minimal RAR 5 writer for tests: stored entries, folders, links, Unix
// times, CRC32, and entries whose data is generated on the fly (so a test can
// carry a multi-gigabyte entry without writing it anywhere).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.hpp"

namespace rartest {

struct WriterEntry {
    enum Kind { File, Dir, Symlink, HardLink } kind = File;
    std::string name;                  // stored as given, hostile or not
    std::vector<uint8_t> data;         // File
    std::string target;                // Symlink / HardLink
    bool targetIsDir = false;
    uint32_t unixMtime = 1700000000;
    bool withCrc = true;
    // When set, the data is size bytes made by gen(offset, dst, n) instead of `data`.
    uint64_t generatedSize = 0;
    std::function<void(uint64_t offset, uint8_t* dst, size_t n)> gen;
};

// The archive as a byte source (generated data is produced on read).
std::shared_ptr<rar::ByteSource> writeRar5(const std::vector<WriterEntry>& entries);
// The same archive materialised in memory (no generated entries).
std::vector<uint8_t> writeRar5Bytes(const std::vector<WriterEntry>& entries);

} // namespace rartest
