// Reader of the RAR 1.5-4.x container: block headers, file headers with
// Unicode names and extended times, encrypted headers, volumes. RAR 1.4
// archives go through it too, their headers rewritten as RAR 1.5 ones.
#include <algorithm>
#include <cstring>

#include "rar/common/byte_reader.hpp"
#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/options.hpp"
#include "rar/common/source.hpp"
#include "rar/common/text.hpp"
#include "rar/common/time.hpp"
#include "rar/common/utf.hpp"
#include "rar/crypto/crypt_legacy.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/crypto/rar3_kdf.hpp"
#include "rar/format/backend.hpp"
#include "rar/format/signature.hpp"
#include "rar/io/streams.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

namespace {

enum : uint8_t {
    kMarkHead = 0x72,
    kMainHead = 0x73,
    kFileHead = 0x74,
    kCommentHead = 0x75,
    kServiceHead = 0x7a,
    kEndHead = 0x7b,
    // RAR 2.0's authenticity block and the later signature block: their
    // writers left the header checksum unset.
    kOldAuthHead = 0x76,
    kSignHead = 0x79,
};

enum : uint16_t {
    kMainVolume = 0x0001,
    kMainComment = 0x0002,
    kMainSolid = 0x0008,
    kMainEncryptedHeaders = 0x0080,

    kFileSplitBefore = 0x0001,
    kFileSplitAfter = 0x0002,
    kFileEncrypted = 0x0004,
    kFileSolid = 0x0010,
    kFileDictMask = 0x00e0,
    kFileLarge = 0x0100,
    kFileUnicode = 0x0200,
    kFileSalt = 0x0400,
    kFileVersion = 0x0800,
    kFileExtTime = 0x1000,
    kLongBlock = 0x8000,

    kEndNextVolume = 0x0001,
    kEndDataCrc = 0x0002,
    kEndVolumeNumber = 0x0008,
};

HostOs hostFromByte(uint8_t b) {
    switch (b) {
    case 0: return HostOs::MsDos;
    case 1: return HostOs::Os2;
    case 2: return HostOs::Windows;
    case 3: return HostOs::Unix;
    case 4: return HostOs::MacOs;
    case 5: return HostOs::BeOs;
    default: return HostOs::Unknown;
    }
}

// A name without the Unicode form is in the character set of the system that
// wrote it: the OEM code page on DOS, OS/2 and Windows (CP437, as nothing in
// the archive names another), and on Unix and the others the locale's, which
// is UTF-8 today and was mostly Latin-1 before.
std::string legacyName(const std::string& raw, HostOs host) {
    if (host != HostOs::MsDos && host != HostOs::Os2 && host != HostOs::Windows) {
        if (validUtf8(raw)) return raw;
        std::u16string u;
        for (char c : raw) u.push_back(char16_t(uint8_t(c)));
        return utf16ToUtf8(u);
    }
    static const char16_t cp437[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::u16string u;
    for (char c : raw) {
        uint8_t b = uint8_t(c);
        u.push_back(b < 0x80 ? char16_t(b) : cp437[b - 0x80]);
    }
    return utf16ToUtf8(u);
}

// The compact Unicode name encoding: a high byte shared by runs of
// characters, 2-bit opcodes, and runs copied from the ASCII name. An opcode
// whose bytes are missing means the header is damaged.
std::string decodeUnicodeName(const uint8_t* name, size_t asciiLen, const uint8_t* enc, size_t encLen, HostOs host) {
    std::u16string out;
    size_t pos = 0;
    if (encLen == 0) return legacyName(std::string(reinterpret_cast<const char*>(name), asciiLen), host);
    const auto cutShort = [] {
        return Error(ErrorKind::Corrupt, "damaged file header: its Unicode name is cut short");
    };
    uint8_t high = enc[pos++];
    unsigned flags = 0, flagBits = 0;
    const size_t maxLen = 0x10000;
    while (pos < encLen && out.size() < maxLen) {
        if (flagBits == 0) {
            flags = enc[pos++];
            flagBits = 8;
        }
        switch (flags >> 6) {
        case 0:
            if (pos >= encLen) throw cutShort();
            out.push_back(enc[pos++]);
            break;
        case 1:
            if (pos >= encLen) throw cutShort();
            out.push_back(char16_t(enc[pos++] | (high << 8)));
            break;
        case 2:
            if (pos + 1 >= encLen) throw cutShort();
            out.push_back(char16_t(enc[pos] | (enc[pos + 1] << 8)));
            pos += 2;
            break;
        case 3: {
            if (pos >= encLen) throw cutShort();
            unsigned len = enc[pos++];
            if (len & 0x80) {
                if (pos >= encLen) throw cutShort();
                uint8_t corr = enc[pos++];
                for (len = (len & 0x7f) + 2; len > 0 && out.size() < asciiLen; --len)
                    out.push_back(char16_t(((name[out.size()] + corr) & 0xff) | (high << 8)));
            } else {
                for (len += 2; len > 0 && out.size() < asciiLen; --len) out.push_back(name[out.size()]);
            }
            break;
        }
        }
        flags = (flags << 2) & 0xff;
        flagBits -= 2;
    }
    return utf16ToUtf8(out);
}

// The blocks whose writers left the checksum unset pass without one, unless
// the checksum is right for the header under another type: then it is a
// header whose type byte was damaged.
bool uncheckedBlockIntact(std::vector<uint8_t>& head) {
    const uint8_t own = head[2];
    if (own != kOldAuthHead && own != kSignHead) return false;
    static constexpr uint8_t kChecked[] = {kMainHead, kFileHead, kCommentHead, 0x77, 0x78, kServiceHead, kEndHead};
    bool other = false;
    for (uint8_t type : kChecked) {
        head[2] = type;
        other = other || rar4HeaderChecksumOk(head.data(), head.size());
    }
    head[2] = own;
    return !other;
}

struct Block {
    uint64_t pos = 0; // start of the block (of its salt when headers are encrypted)
    uint8_t type = 0;
    uint16_t flags = 0;
    std::vector<uint8_t> head; // decrypted header bytes, HEAD_SIZE long
    uint64_t dataPos = 0;
    uint64_t dataSize = 0;
    uint64_t next = 0;
};

struct SaltKey {
    std::string password;
    std::array<uint8_t, 8> salt{};
    std::array<uint8_t, 16> key{}, iv{};
};

class Rar4Backend : public FormatBackend {
  public:
    Rar4Backend(VolumeSet& v, uint64_t start, const Options& o, bool rar14, bool tablePadding)
        : vols_(v), start_(start), opt_(o), rar14_(rar14), tablePadding_(tablePadding) {}
    ~Rar4Backend() override {
        crypto::wipe(headerPassword_);
        forgetKeys();
    }
    int format() const override { return rar14_ ? 14 : 4; }
    bool solidArchive() const override { return solid_; }
    bool multiVolume() const override { return volume_; }
    bool headersEncrypted() const override { return encHeaders_; }
    const CommentSource& comment() const override { return comment_; }
    std::string commentText(const std::string& raw) const override { return legacyName(raw, comment_.packed.hostOs); }

    std::vector<Entry> readEntries(std::vector<Warning>& warnings) override;
    PackedStream openPacked(const Entry& e, const std::string* password) override;

  private:
    // What the walk over the volumes has listed so far.
    struct Listing {
        std::vector<Entry> entries;
        long pending;        // entry waiting for its continuation in the next volume
        bool lastSplitAfter; // the volume's last file block goes on in the next
        std::vector<Warning>& warnings;
    };
    uint64_t readMainHeader(unsigned vol, uint64_t pos);
    bool readVolumeBlocks(unsigned vol, uint64_t pos, const ByteSource& src, Listing& list);
    void addFilePart(const Block& b, unsigned vol, const ByteSource& src, Listing& list);
    void findComment(const Block& b, unsigned vol);
    bool readBlock(unsigned vol, uint64_t pos, Block& b, bool main = false);
    uint64_t readRar14Header(unsigned vol, uint64_t pos, std::vector<uint8_t>& head, bool main);
    void parseFile(const Block& b, unsigned vol, Entry& e, std::array<uint8_t, 8>& salt, bool& hasSalt);
    void oldComment(const std::vector<uint8_t>& head, size_t at);
    void serviceComment(const Block& b, unsigned vol);
    const SaltKey& keyFor(const std::string& pw, const uint8_t* salt);
    void forgetKeys();
    void askHeaderPassword(unsigned vol, uint64_t pos);

    VolumeSet& vols_;
    uint64_t start_;
    const Options& opt_;
    bool rar14_;
    bool tablePadding_; // volume 0 ends at an aligned certificate table (see makeRar4Backend)
    bool solid_ = false, volume_ = false, encHeaders_ = false;
    std::string headerPassword_;
    bool haveHeaderPassword_ = false;
    // Keys derived so far (a few: one per salt); the newest at the back.
    std::vector<SaltKey> keys_;
    // Per entry: the salt of its first part, which keys the whole entry.
    struct FirstSalt {
        std::array<uint8_t, 8> bytes;
        bool present;
    };
    std::vector<FirstSalt> salts_;
    CommentSource comment_;
};

// A RAR 1.5-2.0 comment block at head[at]: its own 7-byte header, the
// unpacked size, unpack version, method and the low 16 bits of the text's
// CRC32, then the packed text up to the end of the block.
void Rar4Backend::oldComment(const std::vector<uint8_t>& head, size_t at) {
    comment_.clear();
    comment_.present = true;
    comment_.crc16 = true;
    Entry& e = comment_.packed;
    e.format = 4;
    e.hostOs = HostOs::MsDos; // these versions ran on DOS and OS/2 and wrote the OEM code page
    const size_t size = head.size() - at >= 7 ? size_t(head[at + 5] | (head[at + 6] << 8)) : 0;
    if (head.size() - at < 13 || head[at + 2] != kCommentHead || size < 13 || size > head.size() - at) {
        comment_.problem = "its header is damaged";
        return;
    }
    ByteReader r(head.data() + at, size);
    r.seek(7);
    e.unpackedSize = r.u16();
    e.unpackVersion = r.u8();
    const uint8_t method = r.u8();
    e.method = method >= 0x30 && method <= 0x35 ? method - 0x30 : 0x100 + method;
    e.crc32 = r.u16();
    e.dictionarySize = 64 << 10; // the size field has 16 bits: the smallest window holds it all
    comment_.inHeader.assign(head.begin() + ptrdiff_t(at + 13), head.begin() + ptrdiff_t(at + size));
    e.packedSize = comment_.inHeader.size();
}

// A RAR 3.x comment: a service header named CMT whose data is the text,
// stored or packed like a file.
void Rar4Backend::serviceComment(const Block& b, unsigned vol) {
    comment_.clear();
    comment_.present = true;
    try {
        std::array<uint8_t, 8> salt{};
        bool hasSalt = false;
        parseFile(b, vol, comment_.packed, salt, hasSalt);
        if (b.flags & (kFileSplitBefore | kFileSplitAfter)) comment_.problem = "it is split across volumes";
        if (b.dataPos + b.dataSize > vols_.volume(vol)->size()) comment_.problem = "the archive is cut short";
    } catch (const Error& err) {
        comment_.problem = err.what();
    }
}

const SaltKey& Rar4Backend::keyFor(const std::string& pw, const uint8_t* salt) {
    std::array<uint8_t, 8> s{};
    if (salt) std::memcpy(s.data(), salt, 8);
    for (const SaltKey& k : keys_)
        if (k.salt == s && k.password == pw) return k;
    if (keys_.size() > 64) forgetKeys();
    keys_.reserve(65); // never moved: a move would leave copies of passwords unwiped
    SaltKey& k = keys_.emplace_back();
    k.password = pw;
    k.salt = s;
    rar3DeriveKey(pw, salt, k.key.data(), k.iv.data());
    return k;
}

void Rar4Backend::forgetKeys() {
    for (SaltKey& k : keys_) {
        crypto::wipe(k.password);
        crypto::wipe(k.key.data(), k.key.size());
        crypto::wipe(k.iv.data(), k.iv.size());
    }
    keys_.clear();
}

// A RAR 1.4 header at pos as the RAR 1.5 header it matches (no checksum):
// the main header is 7 bytes after the signature (a comment may follow it),
// a file header 21 bytes (packed and unpacked size, the data's 16-bit
// checksum, header size, DOS time, attributes, flags, version, name length,
// method) and the name. Returns where the data starts.
uint64_t Rar4Backend::readRar14Header(unsigned vol, uint64_t pos, std::vector<uint8_t>& head, bool main) {
    uint8_t h[21];
    vols_.readExact(vol, pos, h, main ? 7 : 21);
    if (main) {
        // Volume, comment and solid flags sit where RAR 1.5 has them.
        head.resize(7); // empty before: the block is new
        head[2] = kMainHead;
        head[3] = h[6] & (kMainVolume | kMainComment | kMainSolid);
        return pos + (h[4] | (h[5] << 8));
    }
    const unsigned headSize = h[10] | (h[11] << 8), nameSize = h[19];
    if (nameSize == 0 || headSize < 21 + nameSize || h[20] > 5)
        throwError(ErrorKind::Corrupt, "damaged RAR 1.4 file header");
    head.resize(32 + nameSize);
    head[2] = kFileHead;
    head[3] = h[17] & (kFileSplitBefore | kFileSplitAfter | kFileEncrypted);
    std::memcpy(&head[7], h, 8); // packed and unpacked size; host 0: DOS
    head[16] = h[8];             // the checksum in the CRC field's low half
    head[17] = h[9];
    std::memcpy(&head[20], h + 12, 4);  // time
    head[24] = h[18] == 2 ? 15 : h[18]; // packed as RAR 1.5 packs
    head[25] = uint8_t(0x30 + h[20]);
    head[26] = uint8_t(nameSize);
    head[28] = h[16];
    vols_.readExact(vol, pos + 21, head.data() + 32, nameSize);
    return pos + headSize;
}

// Reads the block at pos. Returns false at a clean end of the volume.
// main: the main header (only RAR 1.4 needs telling).
bool Rar4Backend::readBlock(unsigned vol, uint64_t pos, Block& b, bool main) {
    ByteSource* src = vols_.volume(vol);
    uint64_t size = src->size();
    b = Block{};
    b.pos = pos;
    if (pos >= size) return false;
    if (vol == 0 && tablePadding_ && size - pos < 8) {
        // The zeros a signing tool wrote to align the certificate table.
        uint8_t pad[8] = {};
        vols_.readExact(vol, pos, pad, size_t(size - pos));
        if (loadLe64(pad) == 0) return false;
    }
    uint64_t headPos = pos;
    if (encHeaders_) {
        if (size - pos < 8 + 16) throwError(ErrorKind::Truncated, "encrypted header cut off");
        uint8_t salt[8];
        vols_.readExact(vol, pos, salt, 8);
        const SaltKey& k = keyFor(headerPassword_, salt);
        uint8_t first[16];
        vols_.readExact(vol, pos + 8, first, 16);
        crypto::AesCbcDecryptor d(k.key.data(), 16, k.iv.data());
        uint8_t plain[16];
        d.decrypt(first, plain, 16);
        unsigned headSize = plain[5] | (plain[6] << 8);
        if (headSize < 7) throwError(ErrorKind::Corrupt, "header too small");
        size_t padded = (headSize + 15) & ~size_t(15);
        std::vector<uint8_t>& buf = b.head;
        buf.resize(padded);
        std::memcpy(buf.data(), plain, 16);
        if (padded > 16) {
            vols_.readExact(vol, pos + 24, buf.data() + 16, padded - 16);
            d.decrypt(buf.data() + 16, buf.data() + 16, padded - 16);
        }
        buf.resize(headSize);
        headPos = pos + 8 + padded; // where the data starts
    } else if (rar14_) {
        headPos = readRar14Header(vol, pos, b.head, main);
    } else {
        // Bytes that do not make a whole header: the archive is cut in one
        // (after an end block nothing is read).
        if (size - pos < 7)
            throwError(ErrorKind::Truncated, "the archive ends in a block header at offset ", decimalText(pos), "");
        uint8_t h[7];
        vols_.readExact(vol, pos, h, 7);
        unsigned headSize = h[5] | (h[6] << 8);
        if (headSize < 7) throwError(ErrorKind::Corrupt, "header too small at offset ", decimalText(pos), "");
        b.head.resize(headSize);
        vols_.readExact(vol, pos, b.head.data(), headSize);
        headPos = pos + headSize;
    }
    b.type = b.head[2];
    b.flags = uint16_t(b.head[3] | (b.head[4] << 8));
    b.dataPos = headPos;
    uint64_t add = 0;
    if ((b.flags & kLongBlock) || b.type == kFileHead || b.type == kServiceHead) {
        if (b.head.size() < 11) throwError(ErrorKind::Corrupt, "header too small for its data size");
        ByteReader r(b.head.data(), b.head.size());
        r.seek(7);
        add = r.u32();
        if ((b.type == kFileHead || b.type == kServiceHead) && (b.flags & kFileLarge)) {
            if (b.head.size() < 7 + 25 + 8) throwError(ErrorKind::Corrupt, "header too small");
            r.seek(7 + 25);
            add |= uint64_t(r.u32()) << 32;
        }
    }
    b.dataSize = add;
    if (add > size - std::min(size, b.dataPos)) {
        // Data running past the end of the volume: a truncated archive.
        b.next = size;
    } else {
        b.next = b.dataPos + add;
    }
    // Header checksums, whatever the block's type: over the whole header after
    // the CRC field (or up to an embedded comment). An unknown type is skipped
    // only when its header checks out, so a damaged type byte is damage.
    if (!rar14_ && !rar4HeaderChecksumOk(b.head.data(), b.head.size())) {
        if (encHeaders_) throwError(ErrorKind::BadPassword, "wrong password for the encrypted headers");
        if (!uncheckedBlockIntact(b.head))
            throwError(ErrorKind::Corrupt,
                       b.type == kFileHead ? "file header checksum mismatch at offset "
                                           : "block header checksum mismatch at offset ",
                       decimalText(pos), "");
    }
    if (b.type == kEndHead &&
        b.head.size() < 7u + ((b.flags & kEndDataCrc) ? 4 : 0) + ((b.flags & kEndVolumeNumber) ? 2 : 0))
        throwError(ErrorKind::Corrupt, "damaged end-of-archive header at offset ", decimalText(pos), "");
    return true;
}

void Rar4Backend::askHeaderPassword(unsigned vol, uint64_t pos) {
    // Too short for a salt and one block whatever the key: cut, not a wrong password.
    const uint64_t size = vols_.volume(vol)->size();
    if (pos < size && size - pos < 8 + 16) throwError(ErrorKind::Truncated, "encrypted header cut off");
    for (int attempt = 0;; ++attempt) {
        std::string pw;
        crypto::WipeOnExit wipePw(pw);
        if (!opt_.password || !opt_.password("", attempt, pw)) {
            throwError(attempt == 0 ? ErrorKind::NeedPassword : ErrorKind::BadPassword,
                       attempt == 0 ? "the archive headers are encrypted: a password is needed"
                                    : "wrong password for the encrypted headers");
        }
        crypto::wipe(headerPassword_);
        headerPassword_ = pw;
        haveHeaderPassword_ = true;
        Block b;
        try {
            readBlock(vol, pos, b);
            return;
        } catch (const Error& e) {
            // A wrong key yields garbage sizes as often as a bad checksum.
            if (e.kind() != ErrorKind::BadPassword && e.kind() != ErrorKind::Corrupt &&
                e.kind() != ErrorKind::Truncated)
                throw;
        }
        if (attempt >= 100) throwError(ErrorKind::BadPassword, "wrong password for the encrypted headers");
    }
}

void Rar4Backend::parseFile(const Block& b, unsigned vol, Entry& e, std::array<uint8_t, 8>& salt, bool& hasSalt) {
    ByteReader r(b.head.data(), b.head.size());
    r.seek(7);
    uint32_t packLow = r.u32();
    uint32_t unpLow = r.u32();
    uint8_t host = r.u8();
    uint32_t fileCrc = r.u32();
    uint32_t ftime = r.u32();
    uint8_t unpVer = r.u8();
    uint8_t method = r.u8();
    uint16_t nameSize = r.u16();
    uint32_t attr = r.u32();
    uint64_t unp = unpLow;
    (void)packLow;
    e.unpackedSizeKnown = true;
    if (b.flags & kFileLarge) {
        r.u32(); // high pack size, taken in readBlock
        unp |= uint64_t(r.u32()) << 32;
    } else if (unpLow == 0xffffffffu) {
        e.unpackedSizeKnown = false;
    }
    const uint8_t* name = r.bytes(nameSize);
    const HostOs hostOs = hostFromByte(host);
    std::string fname;
    if (b.flags & kFileUnicode) {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(name, 0, nameSize));
        if (zero) {
            size_t asciiLen = size_t(zero - name);
            fname = decodeUnicodeName(name, asciiLen, zero + 1, nameSize - asciiLen - 1, hostOs);
        } else {
            fname = std::string(reinterpret_cast<const char*>(name), nameSize);
            if (!validUtf8(fname)) fname = legacyName(fname, hostOs);
        }
    } else {
        fname = legacyName(std::string(reinterpret_cast<const char*>(name), nameSize), hostOs);
    }
    hasSalt = false;
    if (b.flags & kFileSalt) {
        std::memcpy(salt.data(), r.bytes(8), 8);
        hasSalt = true;
    }
    e.mtime = {true, dosTimeToTicks(ftime)};
    if ((b.flags & kFileExtTime) && r.left() >= 2) {
        uint16_t tf = r.u16();
        Time* slots[4] = {&e.mtime, &e.ctime, &e.atime, nullptr};
        for (int i = 0; i < 4; ++i) {
            unsigned mode = (tf >> ((3 - i) * 4)) & 15;
            if (!(mode & 8)) continue;
            int64_t base = e.mtime.ticks;
            if (i != 0) base = dosTimeToTicks(r.u32());
            unsigned count = mode & 3;
            uint32_t rem = 0;
            for (unsigned j = 0; j < count; ++j) rem |= uint32_t(r.u8()) << ((j + 3 - count) * 8);
            int64_t t = base + rem + ((mode & 4) ? 10000000 : 0);
            if (slots[i]) *slots[i] = {true, t};
        }
    }

    e.hostOs = hostOs;
    // The container always separates folders with a backslash, whatever the host.
    std::replace(fname.begin(), fname.end(), '\\', '/');
    e.name = std::move(fname);
    if (b.flags & kFileVersion) {
        // An older copy is stored as NAME;N; the latest one keeps its plain name.
        const std::string& n = e.name;
        size_t semi = n.rfind(';');
        if (semi != std::string::npos && semi + 1 < n.size() && n.size() - semi <= 10 &&
            n.find_first_not_of("0123456789", semi + 1) == std::string::npos) {
            unsigned version = 0; // at most nine digits: no overflow
            for (size_t i = semi + 1; i < n.size(); ++i) version = version * 10 + unsigned(n[i] - '0');
            e.fileVersion = version;
        }
    }
    e.unpackedSize = unp;
    e.attributes = attr;
    e.crc32 = fileCrc;
    e.hasCrc32 = true;
    e.format = 4;
    e.unpackVersion = unpVer;
    e.method = method >= 0x30 && method <= 0x35 ? method - 0x30 : 0x100 + method;
    unsigned dictBits = (b.flags & kFileDictMask) >> 5;
    e.dictionarySize = dictBits == 7 ? 0 : (uint64_t(64) << 10) << dictBits;
    e.encrypted = (b.flags & kFileEncrypted) != 0;
    e.solid = (b.flags & kFileSolid) != 0;
    e.kind = EntryKind::File;
    bool dosLike = e.hostOs == HostOs::MsDos || e.hostOs == HostOs::Os2 || e.hostOs == HostOs::Windows;
    if (dictBits == 7 || (dosLike && (attr & 0x10))) e.kind = EntryKind::Directory;
    if (e.hostOs == HostOs::Unix || e.hostOs == HostOs::BeOs) {
        if ((attr & 0xF000) == 0x4000) e.kind = EntryKind::Directory;
        if ((attr & 0xF000) == 0xA000) e.kind = EntryKind::Symlink;
    }
    if (e.kind == EntryKind::Directory) e.solid = false;
    if (e.encrypted) e.crypt.scheme = 3;
    if (hasSalt) std::memcpy(e.crypt.salt.data(), salt.data(), 8);
    e.segments.push_back({vol, b.dataPos, b.dataSize});
    e.packedSize = b.dataSize;
    if (rar14_) {
        e.format = 14;
        e.checksum14 = true;
    }
}

// The main header (never encrypted): the archive's flags from the first
// volume, and whether this volume's other headers are encrypted. Returns where
// the next block starts.
uint64_t Rar4Backend::readMainHeader(unsigned vol, uint64_t pos) {
    encHeaders_ = false;
    Block mb;
    if (!readBlock(vol, pos, mb, true) || mb.type != kMainHead)
        throwError(ErrorKind::Corrupt, "missing main archive header");
    if (vol == 0) {
        solid_ = (mb.flags & kMainSolid) != 0;
        volume_ = (mb.flags & kMainVolume) != 0;
        // RAR 1.5-2.0 put the archive comment inside the main header;
        // later versions set the same flag for a comment kept elsewhere.
        if ((mb.flags & kMainComment) && mb.head.size() >= 13 + 7 && mb.head[13 + 2] == kCommentHead)
            oldComment(mb.head, 13);
        if (rar14_ && (mb.flags & kMainComment)) {
            // Kept after the main header; its packed form is not read.
            comment_.present = true;
            comment_.problem = "RAR 1.4 comments are not read";
        }
    }
    encHeaders_ = (mb.flags & kMainEncryptedHeaders) != 0;
    return mb.next;
}

// A file block: a new entry, or the next part of the one split across
// volumes (pending, the entry waiting for its continuation).
void Rar4Backend::addFilePart(const Block& b, unsigned vol, const ByteSource& src, Listing& list) {
    Entry e;
    std::array<uint8_t, 8> salt{};
    bool hasSalt = false;
    parseFile(b, vol, e, salt, hasSalt);
    if (b.next == src.size() && b.dataPos + b.dataSize > src.size()) {
        e.segments.back().size = src.size() - std::min(src.size(), b.dataPos);
        addWarning(list.warnings, Warning::EntryIncomplete, vol + 1, "the archive is cut short: @ is incomplete",
                   e.name, true);
        e.splitIncomplete = true;
        e.cutShort = true;
    }
    list.lastSplitAfter = (b.flags & kFileSplitAfter) != 0;
    if ((b.flags & kFileSplitBefore) && list.pending >= 0 && list.entries[size_t(list.pending)].name == e.name) {
        Entry& p = list.entries[size_t(list.pending)];
        p.segments.push_back(e.segments.back());
        p.packedSize += e.packedSize;
        // The checksum of the whole file is in the last part.
        p.crc32 = e.crc32;
        p.splitIncomplete = p.splitIncomplete || e.splitIncomplete;
        p.cutShort = p.cutShort || e.cutShort;
        if (!list.lastSplitAfter) list.pending = -1;
        return;
    }
    if (b.flags & kFileSplitBefore) {
        addWarning(list.warnings, Warning::PartSkipped, vol + 1,
                   "@: starts in an earlier volume that was not given; skipped", e.name, true);
        return;
    }
    if (list.pending >= 0) {
        list.entries[size_t(list.pending)].splitIncomplete = true;
        addWarning(list.warnings, Warning::EntryIncomplete, vol + 1, "@: continuation missing",
                   list.entries[size_t(list.pending)].name, true);
        list.pending = -1;
    }
    if (list.entries.size() >= opt_.maxEntries) throwError(ErrorKind::Refused, "too many entries");
    e.index = list.entries.size();
    // In a solid RAR 1.4 archive every file after the first continues the decoder.
    if (rar14_) e.solid = solid_ && !list.entries.empty() && e.kind == EntryKind::File;
    list.entries.push_back(std::move(e));
    salts_.push_back({salt, hasSalt});
    if (list.lastSplitAfter) list.pending = long(list.entries.size() - 1);
}

// The archive comment of the first volume, in a comment block (RAR 1.5-2.0)
// or a service block named CMT (later versions).
void Rar4Backend::findComment(const Block& b, unsigned vol) {
    if (vol != 0 || comment_.present) return;
    const size_t nameAt = 32 + ((b.flags & kFileLarge) ? 8 : 0);
    if (b.type == kCommentHead)
        oldComment(b.head, 0);
    else if (b.type == kServiceHead && b.head.size() >= nameAt + 3 && b.head[26] == 3 && b.head[27] == 0 &&
             std::memcmp(b.head.data() + nameAt, "CMT", 3) == 0)
        serviceComment(b, vol);
}

// The blocks of one volume after its main header. Returns whether the archive
// goes on in the next volume.
bool Rar4Backend::readVolumeBlocks(unsigned vol, uint64_t pos, const ByteSource& src, Listing& list) {
    // The end-of-archive block is optional in this container (RAR 1.5-2.0
    // wrote none, later versions leave it out on request): a volume whose
    // last block is whole and which ends right after it is whole. One cut
    // exactly between two blocks cannot be told from it.
    bool sawEnd = false, nextVolume = false;
    list.lastSplitAfter = false;
    Block b;
    while (readBlock(vol, pos, b)) {
        if (b.next <= pos) throwError(ErrorKind::Corrupt, "header loop");
        if (b.type == kEndHead) {
            sawEnd = true;
            nextVolume = (b.flags & kEndNextVolume) != 0;
            break;
        }
        if (b.type == kFileHead) addFilePart(b, vol, src, list);
        findComment(b, vol);
        // Other blocks (recovery records, service data) are skipped; one
        // whose data runs past the end is where the archive was cut.
        if (b.type != kFileHead && b.dataPos + b.dataSize > src.size())
            addWarning(list.warnings, Warning::NoEndMarker, vol + 1, "volume # ends in a block's data");
        pos = b.next;
    }
    return volume_ && (sawEnd ? nextVolume : list.lastSplitAfter);
}

std::vector<Entry> Rar4Backend::readEntries(std::vector<Warning>& warnings) {
    Listing list{{}, -1, false, warnings};
    for (unsigned vol = 0;; ++vol) {
        ByteSource* src = vols_.volume(vol);
        if (!src) {
            if (vol == 0) throwError(ErrorKind::Io, "no archive");
            if (list.pending >= 0) {
                list.entries[size_t(list.pending)].splitIncomplete = true;
                addWarning(warnings, Warning::VolumeMissing, vol + 1, "volume # is missing; @ is incomplete",
                           list.entries[size_t(list.pending)].name, true);
            }
            break;
        }
        uint64_t sig = start_;
        if (vol > 0) {
            if (findSignature(*src, 1 << 20, sig) != (rar14_ ? Signature::Rar14 : Signature::Rar4)) {
                addWarning(warnings, Warning::NotVolume, vol + 1, "volume # is not a RAR volume");
                if (list.pending >= 0) list.entries[size_t(list.pending)].splitIncomplete = true;
                break;
            }
        }
        const uint64_t pos = readMainHeader(vol, rar14_ ? sig : sig + 7);
        if (encHeaders_ && !haveHeaderPassword_) askHeaderPassword(vol, pos);
        bool more = false;
        try {
            more = readVolumeBlocks(vol, pos, *src, list);
        } catch (const Error& err) {
            // A damaged header after the first entries: those are kept, the
            // rest is said to be missing (as the RAR 5 reader does).
            if ((err.kind() != ErrorKind::Corrupt && err.kind() != ErrorKind::Truncated) || list.entries.empty()) throw;
            addWarning(warnings, err.kind() == ErrorKind::Truncated ? Warning::NoEndMarker : Warning::HeadersDamaged,
                       vol + 1, "volume #: @; the entries after it are not listed", err.what());
            if (list.pending >= 0) list.entries[size_t(list.pending)].splitIncomplete = true;
            list.pending = -1;
            break;
        }
        if (!more) break;
    }
    if (list.pending >= 0) {
        list.entries[size_t(list.pending)].splitIncomplete = true;
        addWarning(warnings, Warning::EntryIncomplete, 0, "@: its last part is missing",
                   list.entries[size_t(list.pending)].name, true);
    }
    return std::move(list.entries);
}

PackedStream Rar4Backend::openPacked(const Entry& e, const std::string* password) {
    if (e.encrypted) {
        if (e.unpackVersion < 29 && e.unpackVersion != 15 && e.unpackVersion != 20 && e.unpackVersion != 26)
            throwError(ErrorKind::Unsupported, "encryption of RAR versions before 1.5 is not supported");
        if (!password) throwError(ErrorKind::NeedPassword, "a password is needed");
    }
    PackedStream ps;
    ps.data = makeSegmentStream(vols_, e.segments);
    if (!e.encrypted) return ps;
    // The older ciphers run on across the parts of a split entry, as AES does.
    if (rar14_) {
        ps.data = makeRar13CryptStream(std::move(ps.data), *password);
    } else if (e.unpackVersion == 15) {
        ps.data = makeRar15CryptStream(std::move(ps.data), *password);
    } else if (e.unpackVersion < 29) {
        ps.data = makeBlockDecryptStream(std::move(ps.data), makeRar20Decryptor(*password));
    } else {
        // The parts of a split entry are one CBC stream, keyed by the first
        // part's salt: the cipher does not restart at a volume boundary, and a
        // part's size need not be a multiple of the block size.
        const FirstSalt& salt = salts_.at(e.index);
        const SaltKey& k = keyFor(*password, salt.present ? salt.bytes.data() : nullptr);
        ps.data = makeAesCbcStream(std::move(ps.data), k.key.data(), 16, k.iv.data());
    }
    return ps;
}

} // namespace

std::unique_ptr<FormatBackend> makeRar4Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt,
                                               bool tablePadding) {
    return std::make_unique<Rar4Backend>(vols, archiveOffset, opt, false, tablePadding);
}

std::unique_ptr<FormatBackend> makeRar14Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt,
                                                bool tablePadding) {
    return std::make_unique<Rar4Backend>(vols, archiveOffset, opt, true, tablePadding);
}

} // namespace rar
