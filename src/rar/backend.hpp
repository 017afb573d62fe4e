#pragma once
// Internal: what a format reader (RAR 1.5-4.x container, RAR 5.0) implements,
// and the shared helpers it builds on. Not part of the public API.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.hpp"

namespace rar {

// The volumes of one archive, opened lazily and kept open.
class VolumeSet {
public:
    VolumeSet(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more);
    // nullptr when the volume does not exist.
    ByteSource* volume(unsigned index);
    // Reads exactly n bytes or throws Error(Truncated).
    void readExact(unsigned volume, uint64_t offset, uint8_t* dst, size_t n);

private:
    std::vector<std::shared_ptr<ByteSource>> open_;
    std::vector<bool> tried_;
    std::unique_ptr<VolumeProvider> more_;
};

// The computed checksums of an entry's unpacked data.
struct Digest {
    uint32_t crc32 = 0;
    bool hasBlake2 = false;
    std::array<uint8_t, 32> blake2sp{};
};

// An entry's packed data ready for a decoder: joined across volumes and decrypted.
struct PackedStream {
    std::unique_ptr<InputStream> data;
    // Compares computed checksums with the stored ones. Empty: the archive
    // compares Entry::crc32 / Entry::blake2sp itself. RAR 5 encrypted entries
    // with hashMac set install a function that keys the computed values first.
    std::function<bool(const Entry&, const Digest&)> matches;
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
};

class FormatBackend {
public:
    virtual ~FormatBackend() = default;
    virtual int format() const = 0;
    // Reads every header of every volume. Called once, right after construction.
    // May ask opt.password("") for encrypted headers. Non-fatal problems go to warnings.
    virtual std::vector<Entry> readEntries(std::vector<std::string>& warnings) = 0;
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

// archiveOffset: where the signature starts in volume 0. Each reader validates
// the later volumes' signatures itself.
std::unique_ptr<FormatBackend> makeRar4Backend(VolumeSet& vols, uint64_t archiveOffset,
                                               const Options& opt);
std::unique_ptr<FormatBackend> makeRar5Backend(VolumeSet& vols, uint64_t archiveOffset,
                                               const Options& opt);

// ---------------------------------------------------------------- helpers

enum class Signature { None, Rar4, Rar5 };
// Which signature starts at p, given n readable bytes there: RAR 4 takes 7
// bytes ("Rar!" 1A 07 00), RAR 5 takes 8 ("Rar!" 1A 07 01 00).
Signature signatureAt(const uint8_t* p, size_t n);
// Scans src from 0 up to maxScan for the first RAR signature; sets offset.
// startRejected, when given, tells whether src starts with a signature whose
// first header did not check out (a damaged archive rather than none).
Signature findSignature(ByteSource& src, uint64_t maxScan, uint64_t& offset, bool* startRejected = nullptr);
// Whether a RAR 1.4 archive (its own, older signature) starts at p.
bool rar14SignatureAt(const uint8_t* p, size_t n);
// The checksum of a RAR 1.5-4.x block header of n bytes (n >= 7). RAR 1.5-2.0
// embed a comment in a main or file header, and the checksum then covers only
// the fields before it: accepted where the header's comment flag is set and a
// comment block fills the rest of the header.
bool rar4HeaderChecksumOk(const uint8_t* head, size_t n);

// Reads the segments one after another.
std::unique_ptr<InputStream> makeSegmentStream(VolumeSet& vols, std::vector<DataSegment> segs);
// AES-CBC decryption of a whole stream (length a multiple of 16; a trailing
// partial block is dropped). keyLen is 16 or 32.
std::unique_ptr<InputStream> makeAesCbcStream(std::unique_ptr<InputStream> in, const uint8_t* key,
                                              size_t keyLen, const uint8_t iv[16]);

// CRC32 (IEEE, reflected, as zip/RAR use). Pass the previous value to continue.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t prev = 0);

// Incremental hash, implemented for BLAKE2sp in rar5_blake2sp.cpp.
class Hasher {
public:
    virtual ~Hasher() = default;
    virtual void update(const uint8_t* data, size_t n) = 0;
    virtual std::array<uint8_t, 32> finish() = 0;
};
std::unique_ptr<Hasher> makeBlake2sp();

// RAR 3/4 key derivation (AES-128 key and IV from password and 8-byte salt;
// salt may be nullptr for archives that store none). Costs 2^18 SHA-1 rounds.
void rar3DeriveKey(const std::string& passwordUtf8, const uint8_t salt[8], uint8_t key[16],
                   uint8_t iv[16]);

// UTF-8 <-> UTF-16 helpers (invalid input replaced with U+FFFD).
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);

// A filesystem path from a UTF-8 string (UTF-16 on Windows).
std::filesystem::path pathFromUtf8(const std::string& s);
// s with A-Z turned into a-z, the way entry names are compared.
std::string asciiLower(std::string s);

// DOS date/time (as stored in RAR 4 headers) to 100-ns ticks since 1601.
int64_t dosTimeToTicks(uint32_t dos);
// Unix seconds (and nanoseconds) to 100-ns ticks since 1601.
int64_t unixTimeToTicks(int64_t seconds, uint32_t nanoseconds = 0);

// Little-endian readers over a bounded buffer; throw Error(Corrupt/Truncated)
// instead of reading past the end.
class ByteReader {
public:
    ByteReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t pos() const { return pos_; }
    size_t left() const { return n_ - pos_; }
    void seek(size_t pos);
    void skip(size_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // RAR 5 variable-length integer (7 bits per byte, at most 10 bytes).
    uint64_t vint();
    const uint8_t* bytes(size_t n);

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

} // namespace rar
