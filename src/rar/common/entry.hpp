#pragma once
// What the readers report about each entry of an archive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rar {

enum class EntryKind { File, Directory, Symlink, Junction, HardLink, FileCopy };
enum class HostOs { MsDos, Os2, Windows, Unix, MacOs, BeOs, Unknown };

// 100-ns ticks since 1601-01-01 UTC (the Windows FILETIME epoch).
struct Time {
    bool present = false;
    int64_t ticks = 0;
};

// One contiguous run of an entry's packed data inside one volume.
struct DataSegment {
    unsigned volume = 0;
    uint64_t offset = 0; // absolute offset within that volume's source
    uint64_t size = 0;
};

// What a reader needs to decrypt an entry's data. Filled by the format reader.
struct CryptParams {
    int scheme = 0;                 // 0 none, 3 = RAR 3/4 AES-128, 5 = RAR 5 AES-256
    std::array<uint8_t, 16> salt{}; // RAR 3/4 uses the first 8 bytes
    std::array<uint8_t, 16> iv{};   // RAR 5 only; RAR 3/4 derives it
    unsigned kdfLog2 = 0;           // RAR 5: log2 of the PBKDF2 iteration count
    bool hasCheck = false;          // RAR 5: a password check value is present
    std::array<uint8_t, 8> check{};
    bool hashMac = false; // RAR 5: stored checksums are keyed with the password
};

struct Entry {
    size_t index = 0; // position in Archive::entries()
    std::string name; // UTF-8, '/' separated, as stored (not sanitised)
    EntryKind kind = EntryKind::File;
    uint64_t unpackedSize = 0; // bytes the decoder produces
    bool unpackedSizeKnown = true;
    uint64_t packedSize = 0; // sum over all segments
    Time mtime, ctime, atime;
    uint32_t attributes = 0; // DOS attributes (Windows hosts) or Unix mode (Unix hosts)
    HostOs hostOs = HostOs::Unknown;
    bool encrypted = false;
    bool solid = false;     // continues the decoder state of the previous entry
    std::string linkTarget; // UTF-8 for Symlink/Junction/HardLink/FileCopy
    bool linkTargetIsDirectory = false;

    bool hasCrc32 = false;
    uint32_t crc32 = 0;
    bool checksum14 = false; // crc32 holds RAR 1.4's 16-bit checksum (rar14Checksum) instead
    bool hasBlake2 = false;
    std::array<uint8_t, 32> blake2sp{};

    int format = 0;        // 4 for RAR 1.5-4.x containers, 5 for RAR 5.0, 14 for RAR 1.4
    int unpackVersion = 0; // 15/20/26/29/36 for format 4, 50/70 for format 5, 15 for format 14
    int method = 0;        // 0 = stored, 1..5 = compression level
    uint64_t dictionarySize = 0;
    unsigned fileVersion = 0; // older copy kept by "-ver" (name ends in ";N"), 0 for the latest

    std::vector<DataSegment> segments;
    CryptParams crypt;
    bool splitIncomplete = false; // a volume holding the rest of it was missing
    bool cutShort = false;        // its data runs past the end of the file (a truncated archive)
};

} // namespace rar
