#pragma once
// Public API of the RAR reader: byte sources, volumes, the entry model and the
// Archive object that lists, tests and extracts entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder.hpp"

namespace rar {

// ---------------------------------------------------------------- byte sources

// Random access to the bytes of one file (or one volume). Implementations are
// not required to be thread-safe.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at offset; returns fewer only at the end of the source.
    // Throws Error(Io) when the underlying device fails.
    virtual size_t readAt(uint64_t offset, uint8_t* dst, size_t n) = 0;
};

// path is UTF-8 (converted to UTF-16 on Windows). Throws Error(Io) if it cannot be opened.
std::shared_ptr<ByteSource> openFileSource(const std::string& path);
// Owns a copy of the bytes.
std::shared_ptr<ByteSource> makeMemorySource(std::vector<uint8_t> bytes);
// A window [offset, offset+length) of another source; length is clipped to the source.
std::shared_ptr<ByteSource> makeOffsetSource(std::shared_ptr<ByteSource> base, uint64_t offset,
                                             uint64_t length = UINT64_MAX);

// Supplies the volumes of a multi-volume set. Volume 0 is the one the archive
// was opened from.
class VolumeProvider {
public:
    virtual ~VolumeProvider() = default;
    // Returns nullptr when that volume does not exist.
    virtual std::shared_ptr<ByteSource> volume(unsigned index) = 0;
};

// Finds the later volumes next to the first one on disk: "name.part1.rar" ->
// "name.part2.rar" (keeping the digit count), otherwise "name.rar" (or an SFX
// "name.exe") -> "name.r00", "name.r01", ... "name.r99", "name.s00".
std::unique_ptr<VolumeProvider> makeFileVolumeProvider(const std::string& firstVolumePath);
// The name of volume index (0 is the first itself) by those rules, for rarx and
// the self-extractors alike; empty past the last name the old scheme has (.z99).
std::string volumeName(const std::string& firstVolumePath, unsigned index);
// A provider that only has the given sources (for memory archives and tests).
std::unique_ptr<VolumeProvider> makeListVolumeProvider(std::vector<std::shared_ptr<ByteSource>> v);

// ---------------------------------------------------------------- entry model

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
    bool hashMac = false;           // RAR 5: stored checksums are keyed with the password
};

struct Entry {
    size_t index = 0;          // position in Archive::entries()
    std::string name;          // UTF-8, '/' separated, as stored (not sanitised)
    EntryKind kind = EntryKind::File;
    uint64_t unpackedSize = 0; // bytes the decoder produces
    bool unpackedSizeKnown = true;
    uint64_t packedSize = 0;   // sum over all segments
    Time mtime, ctime, atime;
    uint32_t attributes = 0;   // DOS attributes (Windows hosts) or Unix mode (Unix hosts)
    HostOs hostOs = HostOs::Unknown;
    bool encrypted = false;
    bool solid = false;        // continues the decoder state of the previous entry
    std::string linkTarget;    // UTF-8 for Symlink/Junction/HardLink/FileCopy
    bool linkTargetIsDirectory = false;

    bool hasCrc32 = false;
    uint32_t crc32 = 0;
    bool hasBlake2 = false;
    std::array<uint8_t, 32> blake2sp{};

    int format = 0;            // 4 for RAR 1.5-4.x containers, 5 for RAR 5.0
    int unpackVersion = 0;     // 15/20/26/29/36 for format 4, 50/70 for format 5
    int method = 0;            // 0 = stored, 1..5 = compression level
    uint64_t dictionarySize = 0;
    unsigned fileVersion = 0;  // older copy kept by "-ver" (name ends in ";N"), 0 for the latest

    std::vector<DataSegment> segments;
    CryptParams crypt;
    bool splitIncomplete = false; // a volume holding the rest of it was missing
    bool cutShort = false;        // its data runs past the end of the file (a truncated archive)
};

// ---------------------------------------------------------------- options

// Asked for a password. entryName is empty when the archive headers themselves
// are encrypted. attempt counts from 0 for the same entry; return false to give up.
using PasswordCallback =
    std::function<bool(const std::string& entryName, int attempt, std::string& password)>;
// done/total in unpacked bytes of the current entry; return false to cancel.
using ProgressCallback = std::function<bool(uint64_t done, uint64_t total)>;

// A name as it may be shown on a terminal or in a window: control characters
// (C0, DEL, C1), bidirectional marks and overrides, and bytes that are not
// UTF-8 become visible escapes (\x1b, \u202e), so that a name cannot move the
// cursor, retitle a terminal or reorder what is printed after it.
std::string displayName(const std::string& utf8);
// The same for text of several lines (an archive comment): line feeds stay
// line breaks, everything else displayName escapes is escaped.
std::string displayText(const std::string& utf8);

// The default of Options::maxDictionary (memory_posix.cpp, memory_win.cpp).
uint64_t defaultMaxDictionary();

struct Options {
    // Largest dictionary (decoder window) that may be allocated: by default
    // 1 GiB or half the physical memory, whichever is less, so that a tiny
    // archive cannot make a reader claim gigabytes.
    uint64_t maxDictionary = defaultMaxDictionary();
    // Limit on the number of entries and on header sizes, against hostile input.
    size_t maxEntries = 1u << 20;
    // How far into the first volume to look for the signature (SFX stubs).
    uint64_t maxSfxScan = uint64_t(1) << 26;
    PasswordCallback password;
    // List older copies kept by version keeping (fileVersion != 0) too; by
    // default only the latest version of each file is an entry.
    bool includeVersions = false;
};

// ---------------------------------------------------------------- archive

class FormatBackend;
class VolumeSet;

class Archive {
public:
    // Finds the signature (also behind an SFX image), reads every header of
    // every volume and builds the entry list. Throws Error.
    static std::unique_ptr<Archive> open(std::shared_ptr<ByteSource> first,
                                         std::unique_ptr<VolumeProvider> more, Options opt);
    static std::unique_ptr<Archive> openFile(const std::string& path, Options opt);
    ~Archive();

    int format() const;                   // 4 or 5
    uint64_t archiveOffset() const;       // where the signature was found in volume 0
    bool isSolid() const;
    bool isMultiVolume() const;
    bool headersEncrypted() const;
    const std::vector<Entry>& entries() const { return shown_; }
    // Non-fatal remarks gathered while reading headers (e.g. missing volume).
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The archive comment as UTF-8 text with "\n" line breaks, empty when
    // there is none or it could not be read (checked against its checksum,
    // at most kMaxComment bytes). Not escaped: show it through displayText.
    const std::string& comment() const { return comment_; }
    // Why a comment the archive has is not shown (damaged, too large,
    // encrypted, an unsupported method); empty otherwise.
    const std::string& commentNote() const { return commentNote_; }
    static constexpr uint64_t kMaxComment = 256 << 10;

    // Decodes entry i into out and verifies its checksum. For a solid archive
    // the preceding entries of the solid run are decoded first when needed
    // (extracting in order is the fast path). Directories and links produce
    // nothing. Throws Error; the archive stays usable for other entries.
    void extract(size_t index, OutputSink& out, const ProgressCallback& progress = {});
    // Same, discarding the data.
    void test(size_t index, const ProgressCallback& progress = {});

private:
    Archive();
    void decodeInto(size_t index, OutputSink& out, const ProgressCallback& progress,
                    const std::string& password);
    void readComment();
    std::unique_ptr<VolumeSet> volumes_;
    std::unique_ptr<FormatBackend> backend_;
    std::vector<Entry> entries_;         // every entry, as the backend and solid runs see them
    std::vector<Entry> shown_;           // what entries() lists (no old versions unless asked)
    std::vector<size_t> shownToAll_;
    std::vector<std::string> warnings_;
    std::string comment_, commentNote_;
    Options opt_;
    std::unique_ptr<Decoder> decoder_;   // kept between entries of a solid run
    size_t nextSolid_ = SIZE_MAX;        // entry the kept decoder can continue with
    std::string lastPassword_;
    bool haveLastPassword_ = false;
    bool passwordRejectedEarly_ = false; // the last BadPassword came before any output
    uint64_t offset_ = 0;
};

// Human-readable name of a kind, for listings and messages.
const char* kindName(EntryKind k);
const char* errorKindName(ErrorKind k);

} // namespace rar
