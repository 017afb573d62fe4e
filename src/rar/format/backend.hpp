#pragma once
// Internal: what a format reader (RAR 1.4, the RAR 1.5-4.x container, RAR 5.0)
// implements.
// Not part of the public API.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/wipe.hpp"
#include "rar/common/options.hpp"
#include "rar/common/stream.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

// The computed checksums of an entry's unpacked data.
struct Digest {
    uint32_t crc32 = 0;
    bool hasBlake2 = false;
    std::array<uint8_t, 32> blake2sp{};
};

// An entry's packed data ready for a decoder: joined across volumes and decrypted.
struct PackedStream {
    std::unique_ptr<InputStream> data;
    // RAR 5 encrypted entries with hashMac set store their checksums keyed
    // with this (rar5::macCrc32, rar5::macBlake2): the archive keys the
    // computed ones the same way before comparing.
    std::optional<std::array<uint8_t, 32>> hashKey;

    PackedStream() = default;
    PackedStream(PackedStream&&) = default;
    PackedStream& operator=(PackedStream&&) = default;
    ~PackedStream() {
        if (hashKey) crypto::wipe(hashKey->data(), hashKey->size());
    }
};

// Where an archive comment is and how it is packed, as its reader found it.
struct CommentSource {
    bool present = false;
    // Sizes, method, unpack version, dictionary, checksum, host and, when the
    // packed bytes are in the archive's data area, their segments.
    Entry packed;
    // RAR 1.5-2.0 keep the packed comment inside a header.
    std::vector<uint8_t> inHeader;
    bool crc16 = false;  // packed.crc32 holds only the low 16 bits of the CRC32
    std::string problem; // why it cannot be read, found while reading headers

    void clear(); // back to no comment
};

class FormatBackend {
  public:
    virtual ~FormatBackend() = default;
    virtual int format() const = 0;
    // Reads every header of every volume. Called once, right after construction.
    // May ask opt.password("") for encrypted headers. Non-fatal problems go to warnings.
    virtual std::vector<Entry> readEntries(std::vector<Warning>& warnings) = 0;
    // password is nullptr for entries that are not encrypted. Throws
    // Error(BadPassword) when a password check value proves it wrong.
    virtual PackedStream openPacked(const Entry& e, const std::string* password) = 0;
    virtual bool solidArchive() const = 0;
    virtual bool multiVolume() const = 0;
    virtual bool headersEncrypted() const = 0;
    // The archive comment found by readEntries, if any.
    virtual const CommentSource& comment() const = 0;
    // The comment's unpacked bytes as UTF-8 text (the format says which
    // character set they are in).
    virtual std::string commentText(const std::string& raw) const = 0;
};

// Adds a warning about volume (counted from 1) to warnings. In text, '#'
// stands for the volume's number and '@' for arg; named: arg is also the
// entry the warning names. One out-of-line call instead of the string joins
// and the Warning built at every place a reader warns.
void addWarning(std::vector<Warning>& warnings, Warning::Kind kind, unsigned volume, const char* text,
                std::string_view arg = {}, bool named = false);

// archiveOffset: where the signature starts in volume 0. Each reader validates
// the later volumes' signatures itself. tablePadding: volume 0 ends where a
// signed self-extractor's certificate table begins, at a multiple of eight
// bytes, so that fewer than eight zeros after the last block align the table
// (an archive without an end block is followed by them directly).
std::unique_ptr<FormatBackend> makeRar4Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt,
                                               bool tablePadding = false);
std::unique_ptr<FormatBackend> makeRar5Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt);
// RAR 1.4 ("RE~^"): a 7-byte main header, 21-byte file headers, no end block;
// read by the RAR 1.5-4.x reader, its headers taken as the RAR 1.5 ones they match.
std::unique_ptr<FormatBackend> makeRar14Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt,
                                                bool tablePadding = false);

} // namespace rar
