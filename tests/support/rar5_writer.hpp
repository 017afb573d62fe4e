#pragma once
// A minimal RAR 5 writer for tests: stored entries, folders, links, Unix
// times, CRC32, and entries whose data is generated on the fly (so a test can
// carry a multi-gigabyte entry without writing it anywhere).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rar/archive.hpp"

namespace rartest {

struct WriterEntry {
    enum Kind { File, Dir, Symlink, HardLink, FileCopy } kind = File;
    std::string name;          // stored as given, hostile or not
    std::vector<uint8_t> data; // File
    std::string target;        // Symlink / HardLink / FileCopy
    bool targetIsDir = false;
    uint32_t unixMtime = 1700000000;
    bool withCrc = true;
    // When set, the data is size bytes made by gen(offset, dst, n) instead of `data`.
    uint64_t generatedSize = 0;
    std::function<void(uint64_t offset, uint8_t* dst, size_t n)> gen;
    uint32_t unixMode = 0; // 0: 0644 for files, 0755 for folders
    // Compressed with the RAR 5 LZ method (literals, and long runs of one byte
    // as matches), continuing the previous entry's stream when solid.
    bool compressed = false;
    bool solid = false;
    unsigned dictionaryLog = 0; // dictionary 128 KiB << dictionaryLog
    // A FILETIME modification time (a time record) instead of the Unix one.
    bool fileTime = false;
    uint64_t fileTimeTicks = 0;
    // A service header (name "CMT": the archive comment) instead of a file header.
    bool service = false;
};

// The archive comment (a service header named "CMT") holding text.
WriterEntry commentEntry(const std::string& text);

// The archive as a byte source (generated data is produced on read).
std::shared_ptr<rar::ByteSource> writeRar5(const std::vector<WriterEntry>& entries);
// The same archive materialised in memory (no generated entries).
std::vector<uint8_t> writeRar5Bytes(const std::vector<WriterEntry>& entries);

// Those bytes marked as the first volume of a set (the main header's volume
// flag) and, unless last, as one that more volumes follow (the end header's).
std::vector<uint8_t> markVolume(std::vector<uint8_t> archive, bool last);

} // namespace rartest
