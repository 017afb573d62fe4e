// RAR 5.0 archive headers: main, file, service, archive encryption and end of
// archive, across volumes, optionally with every header encrypted.
#include "rar/common/byte_reader.hpp"
#include "rar/common/crc32.hpp"
#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/options.hpp"
#include "rar/common/source.hpp"
#include "rar/common/stream.hpp"
#include "rar/common/text.hpp"
#include "rar/common/time.hpp"
#include "rar/common/utf.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/crypto/rar5_kdf.hpp"
#include "rar/format/backend.hpp"
#include "rar/format/signature.hpp"
#include "rar/io/streams.hpp"
#include "rar/io/volume_set.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace rar {
namespace {

// Lists the entries of a RAR 5 archive and opens their packed data. readEntries walks the volumes
// in order: readHeader fetches, decrypts and verifies one header at a time, and a parser chosen by
// its type turns it into archive flags, a header key or an Entry. Parts of a file split across
// volumes are joined into one Entry with several segments, while partCrypt_ keeps the encryption
// parameters of each part under Entry::index. openPacked relies on that state, so readEntries has
// to run first. Header and file passwords both pass through keysFor, which caches derived keys.
constexpr uint64_t kMaxHeaderSize = 2 * 1024 * 1024;

enum HeaderType : uint64_t { kMainHeader = 1, kFileHeader = 2, kServiceHeader = 3, kCryptHeader = 4, kEndHeader = 5 };

// Flags shared by every header.
constexpr uint64_t kHasExtra = 0x01;
constexpr uint64_t kHasData = 0x02;
// Seen from one part of a file: the first part has only kSplitAfter, a middle part has both flags,
// the last has only kSplitBefore, and an unsplit file has neither.
constexpr uint64_t kSplitBefore = 0x08;
constexpr uint64_t kSplitAfter = 0x10;

// Main header.
constexpr uint64_t kArcVolume = 0x01;
constexpr uint64_t kArcVolumeNumber = 0x02;
constexpr uint64_t kArcSolid = 0x04;

// File header.
constexpr uint64_t kFileDirectory = 0x01;
constexpr uint64_t kFileUnixTime = 0x02;
constexpr uint64_t kFileCrc32 = 0x04;
constexpr uint64_t kFileSizeUnknown = 0x08;

// Extra records of file and service headers.
enum ExtraType : uint64_t {
    kExtraCrypt = 1,
    kExtraHash = 2,
    kExtraTime = 3,
    kExtraVersion = 4,
    kExtraRedirect = 5,
    kExtraOwner = 6
};

constexpr uint64_t kEndMoreVolumes = 0x01;

// bodyStart and extraStart index into raw, and readHeader ensures bodyStart <= extraStart <=
// raw.size(), so the parsers can subtract them without wrapping.
struct Header {
    std::vector<uint8_t> raw; // from the size field to the end of the header
    size_t bodyStart = 0;     // first byte after the common fields
    size_t extraStart = 0;    // start of the extra area (== raw.size() when none)
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t dataOffset = 0; // absolute, in the volume
    uint64_t dataSize = 0;
    uint64_t next = 0; // where the following header starts
};

// Reads the 12-byte check record and the remaining parameters common to the
// archive encryption header and the file encryption record.
struct CryptRecord {
    unsigned kdfLog2 = 0;
    std::array<uint8_t, 16> salt{};
    bool hasCheck = false;
    std::array<uint8_t, 8> check{};
};

// A damaged check record is not an error: hasCheck stays false and the password is then not tested
// against it. The 12 bytes are consumed either way, so the reader ends up behind the record.
void readCheck(ByteReader& r, uint64_t flags, CryptRecord& c) {
    if (flags & 0x01) {
        const uint8_t* rec = r.bytes(12);
        if (rar5::checkRecordIntact(rec)) {
            c.hasCheck = true;
            std::memcpy(c.check.data(), rec, 8);
        }
    }
}

// Presents several streams as one, in the order given. A part that returns 0 counts as finished
// and is not read again, so 0 reaches the caller only after the last part. A read may return less
// than n at a border between parts, because it does not go on into the next one.
class ChainStream final : public InputStream {
  public:
    explicit ChainStream(std::vector<std::unique_ptr<InputStream>> parts) : parts_(std::move(parts)) {}
    size_t read(uint8_t* dst, size_t n) override {
        while (i_ < parts_.size()) {
            size_t got = parts_[i_]->read(dst, n);
            if (got > 0) return got;
            ++i_;
        }
        return 0;
    }

  private:
    std::vector<std::unique_ptr<InputStream>> parts_;
    size_t i_ = 0;
};

class Rar5Backend final : public FormatBackend {
  public:
    // Both vols and opt are kept as references, so they must outlive the backend.
    Rar5Backend(VolumeSet& vols, uint64_t offset, const Options& opt) : vols_(vols), offset_(offset), opt_(opt) {}
    // Overwrites the secrets the object holds before their memory is released: the header
    // password, the header key, and the password and keys of each cache slot.
    ~Rar5Backend() override {
        if (headerPassword_) crypto::wipe(*headerPassword_);
        dropHeaderKey();
        for (CachedKeys& c : keyCache_) {
            crypto::wipe(c.password);
            crypto::wipe(&c.keys, sizeof c.keys);
        }
    }

    int format() const override { return 5; }
    std::vector<Entry> readEntries(std::vector<Warning>& warnings) override;
    PackedStream openPacked(const Entry& e, const std::string* password) override;
    // This and the other archive properties below hold their defaults until readEntries has gone
    // through the headers.
    bool solidArchive() const override { return solid_; }
    bool multiVolume() const override { return multiVolume_; }
    bool headersEncrypted() const override { return headersEncrypted_; }
    const CommentSource& comment() const override { return comment_; }
    std::string commentText(const std::string& raw) const override { return utf16ToUtf8(utf8ToUtf16(raw)); }

  private:
    bool readHeader(unsigned volume, uint64_t pos, Header& h);
    void readCryptHeader(const Header& h);
    void readMainHeader(const Header& h);
    Entry readFileHeader(const Header& h, unsigned volume, CryptParams& partCrypt);
    void readExtra(const Header& h, Entry& e, CryptParams& partCrypt);
    rar5::Keys keysFor(const std::string& password, const std::array<uint8_t, 16>& salt, unsigned kdfLog2);
    // An empty headerKey_ also tells readHeader that headers are stored in clear. The bytes are
    // wiped first because reset() alone would leave them in memory. headerPassword_ stays, so that
    // the next volume can derive its key without asking again.
    void dropHeaderKey() {
        if (headerKey_) crypto::wipe(headerKey_->data(), headerKey_->size());
        headerKey_.reset();
    }

    VolumeSet& vols_;
    uint64_t offset_;
    const Options& opt_; // the archive's own
    bool solid_ = false;
    bool multiVolume_ = false;
    bool headersEncrypted_ = false;

    // Header decryption for the volume being read.
    std::optional<std::array<uint8_t, 32>> headerKey_;
    std::optional<std::string> headerPassword_;
    // Decides what a checksum mismatch means: a wrong password while the key is unproven, damage
    // once a check value or an earlier header has confirmed it.
    bool headerKeyProven_ = false;

    // Each volume's part of an encrypted entry has its own salt and IV: per
    // entry, one for each segment (none for an entry that is not encrypted).
    std::vector<std::vector<CryptParams>> partCrypt_;

    // The last few derivations (every entry may have its own salt), replaced
    // in turn; in place, so that no copy of a password is left unwiped.
    struct CachedKeys {
        bool used = false;
        std::string password;
        std::array<uint8_t, 16> salt{};
        unsigned kdfLog2 = 0;
        rar5::Keys keys;
    };
    std::array<CachedKeys, 8> keyCache_;
    size_t nextCacheSlot_ = 0;
    CommentSource comment_;
};

// Looks for a derivation with the same password, salt and cost before running the key derivation.
// All three must match, since each of them changes the result.
rar5::Keys Rar5Backend::keysFor(const std::string& password, const std::array<uint8_t, 16>& salt, unsigned kdfLog2) {
    for (const auto& c : keyCache_)
        if (c.used && c.kdfLog2 == kdfLog2 && c.salt == salt && c.password == password) return c.keys;
    const rar5::Keys k = rar5::deriveKeys(password, salt.data(), kdfLog2);
    CachedKeys& slot = keyCache_[nextCacheSlot_];
    // Slots are reused in a ring: after slot 7 comes slot 0, so the ninth different derivation
    // replaces the first.
    nextCacheSlot_ = (nextCacheSlot_ + 1) % keyCache_.size();
    // Wiped before the assignment, which might otherwise release the old buffer or leave the tail
    // of a longer password behind.
    crypto::wipe(slot.password);
    slot.used = true;
    slot.password = password;
    slot.salt = salt;
    slot.kdfLog2 = kdfLog2;
    slot.keys = k;
    return k;
}

// Returns false when the volume ends before another header.
bool Rar5Backend::readHeader(unsigned volume, uint64_t pos, Header& h) {
    // Works in two steps, because the header's length is inside the header: a short first read
    // yields the size field, then the rest is fetched, decrypted and checked. h is meaningful only
    // when true is returned; damage and truncation are thrown as errors.
    ByteSource* src = vols_.volume(volume);
    const uint64_t size = src->size();
    uint8_t first[16];
    std::optional<crypto::AesCbcDecryptor> aes;
    uint64_t headerStart = pos;
    size_t firstLen;
    if (headerKey_) {
        if (pos >= size) return false;
        // The smallest encrypted header is a 16-byte IV followed by one 16-byte AES block.
        if (size - pos < 32) throwError(ErrorKind::Truncated, "RAR5: encrypted header cut short");
        uint8_t iv[16];
        vols_.readExact(volume, pos, iv, 16);
        headerStart = pos + 16;
        vols_.readExact(volume, headerStart, first, 16);
        aes.emplace(headerKey_->data(), 32, iv);
        // Decrypts just the first block to learn the size. The same aes object goes on with the
        // remaining blocks below, so the CBC chain carries over from this call.
        aes->decrypt(first, first, 16);
        firstLen = 16;
    } else {
        if (pos >= size) return false;
        // Four bytes of CRC and up to three of the size field. Three bytes with 7 value bits each
        // reach 2097151, just below kMaxHeaderSize. A volume may end sooner, but at least one size
        // byte must be there.
        firstLen = size_t(std::min<uint64_t>(7, size - pos));
        if (firstLen < 5) throwError(ErrorKind::Truncated, "RAR5: header cut short");
        vols_.readExact(volume, pos, first, firstLen);
    }
    ByteReader sr(first + 4, firstLen - 4);
    uint64_t headerSize = sr.vint();
    size_t sizeLen = sr.pos();
    // Checked before the buffer is sized, so that a damaged size field cannot cause a huge
    // allocation.
    if (headerSize == 0 || headerSize > kMaxHeaderSize) throwError(ErrorKind::Corrupt, "RAR5: implausible header size");
    // The size counts the bytes after the size field itself. With a one-byte size field saying 40,
    // total is 4 + 1 + 40 = 45.
    size_t total = 4 + sizeLen + size_t(headerSize);
    // Encrypted headers fill whole AES blocks: a total of 45 takes up 48 bytes, the last 3 being
    // padding.
    size_t stored = headerKey_ ? (total + 15) & ~size_t(15) : total;
    // Keeps stored - firstLen from wrapping below. In a clear header with a size of 1, total is 6
    // although 7 bytes have been read already.
    if (stored < firstLen) throwError(ErrorKind::Corrupt, "RAR5: header shorter than its own fields");
    // This also guarantees that dataOffset lies within the volume, which the subtraction in the
    // data size check depends on.
    if (headerStart + stored > size) throwError(ErrorKind::Truncated, "RAR5: header cut short");
    std::vector<uint8_t>& buf = h.raw;
    buf.resize(stored);
    std::memcpy(buf.data(), first, firstLen);
    vols_.readExact(volume, headerStart + firstLen, buf.data() + firstLen, stored - firstLen);
    if (aes) aes->decrypt(buf.data() + firstLen, buf.data() + firstLen, stored - firstLen);

    // The checksum covers the size field up to the end of the header, but neither the CRC itself
    // nor the padding, hence total rather than stored.
    if (crc32(buf.data() + 4, total - 4) != loadLe32(buf.data())) {
        // Without a check value, the first header is what proves the password.
        if (headerKey_ && !headerKeyProven_)
            throwError(ErrorKind::BadPassword, "RAR5: wrong password for the archive headers");
        throwError(ErrorKind::Corrupt, "RAR5: header checksum mismatch");
    }
    if (headerKey_) headerKeyProven_ = true;
    // From the size field on: the CRC and the encryption padding go.
    buf.resize(total);
    // From here on, offsets count from the size field, which is what bodyStart and extraStart
    // refer to.
    buf.erase(buf.begin(), buf.begin() + 4);
    ByteReader r(h.raw.data(), h.raw.size());
    r.vint(); // size, already known
    h.type = r.vint();
    h.flags = r.vint();
    uint64_t extraSize = (h.flags & kHasExtra) ? r.vint() : 0;
    h.dataSize = (h.flags & kHasData) ? r.vint() : 0;
    h.bodyStart = r.pos();
    if (extraSize > h.raw.size() - h.bodyStart)
        throwError(ErrorKind::Corrupt, "RAR5: extra area larger than its header");
    // The extra area is the tail of the header, so its start is found by counting back from the
    // end. Fields between the known body and the extra area are thereby tolerated.
    h.extraStart = h.raw.size() - size_t(extraSize);
    h.dataOffset = headerStart + stored;
    // Compared by subtraction, because dataOffset + dataSize could wrap around for a huge dataSize
    // and pass as small.
    if (h.dataSize > size - h.dataOffset)
        throwError(ErrorKind::Truncated, "RAR5: data area runs past the end of the volume");
    // Lies beyond pos in every case, as a header takes up at least some bytes, so the loop in
    // readEntries moves forward.
    h.next = h.dataOffset + h.dataSize;
    return true;
}

// Finds the key for the headers that follow in this volume. This header itself is read in clear,
// since readEntries drops the previous volume's key first. On return headerKey_ is set, which
// switches readHeader to decryption.
void Rar5Backend::readCryptHeader(const Header& h) {
    ByteReader r(h.raw.data() + h.bodyStart, h.raw.size() - h.bodyStart);
    if (r.vint() != 0) throwError(ErrorKind::Unsupported, "RAR5: unknown header encryption version");
    uint64_t flags = r.vint();
    CryptRecord c;
    c.kdfLog2 = r.u8();
    std::memcpy(c.salt.data(), r.bytes(16), 16);
    readCheck(r, flags, c);
    headersEncrypted_ = true;

    // The password that opened an earlier volume is tried first.
    if (headerPassword_) {
        rar5::Keys k = keysFor(*headerPassword_, c.salt, c.kdfLog2);
        // Without a check value the password can't be judged here; it is accepted for now, and the
        // checksum of the next header decides.
        if (!c.hasCheck || k.check == c.check) {
            headerKey_ = k.key;
            headerKeyProven_ = c.hasCheck;
            return;
        }
    }
    if (!opt_.password) throwError(ErrorKind::NeedPassword, "the archive headers are encrypted");
    // Asks again with a rising attempt number until a password fits or the callback returns false.
    // Giving up at attempt 0 is reported as NeedPassword, later as BadPassword. There is no limit
    // here, so the callback has to end the loop.
    for (int attempt = 0;; ++attempt) {
        std::string pw;
        crypto::WipeOnExit wipePw(pw);
        if (!opt_.password("", attempt, pw))
            throwError(attempt == 0 ? ErrorKind::NeedPassword : ErrorKind::BadPassword,
                       attempt == 0 ? "the archive headers are encrypted" : "wrong password for the archive headers");
        rar5::Keys k = keysFor(pw, c.salt, c.kdfLog2);
        if (!c.hasCheck || k.check == c.check) {
            headerKey_ = k.key;
            headerKeyProven_ = c.hasCheck;
            if (headerPassword_) crypto::wipe(*headerPassword_);
            // Kept only after it passed, for use on the following volumes, each of which may have
            // its own salt.
            headerPassword_ = pw;
            return;
        }
    }
}

void Rar5Backend::readMainHeader(const Header& h) {
    ByteReader r(h.raw.data() + h.bodyStart, h.extraStart - h.bodyStart);
    uint64_t flags = r.vint();
    // The stored volume number is only read past; the order of volumes comes from the loop in
    // readEntries.
    if (flags & kArcVolumeNumber) r.vint();
    // The flags are only ever set, so one main header that has them is enough for the whole
    // archive.
    if (flags & kArcVolume) multiVolume_ = true;
    if (flags & kArcSolid) solid_ = true;
    // The extra area holds the locator (quick open and recovery offsets) and
    // archive metadata; nothing here depends on either.
}

// Builds the Entry for a single header, thus for one part of a split file; readEntries joins the
// parts. partCrypt receives this part's encryption parameters and is left untouched when there is
// no encryption record. Service headers share the layout and come through here too.
Entry Rar5Backend::readFileHeader(const Header& h, unsigned volume, CryptParams& partCrypt) {
    ByteReader r(h.raw.data() + h.bodyStart, h.extraStart - h.bodyStart);
    Entry e;
    e.format = 5;
    uint64_t fileFlags = r.vint();
    e.unpackedSize = r.vint();
    e.unpackedSizeKnown = !(fileFlags & kFileSizeUnknown);
    e.attributes = uint32_t(r.vint());
    if (fileFlags & kFileUnixTime) {
        e.mtime.present = true;
        e.mtime.ticks = unixTimeToTicks(r.u32());
    }
    if (fileFlags & kFileCrc32) {
        e.hasCrc32 = true;
        e.crc32 = r.u32();
    }
    uint64_t info = r.vint();
    uint64_t host = r.vint();
    uint64_t nameLen = r.vint();
    if (nameLen > r.left()) throwError(ErrorKind::Corrupt, "RAR5: file name longer than its header");
    const uint8_t* name = r.bytes(size_t(nameLen));
    e.name.assign(reinterpret_cast<const char*>(name), size_t(nameLen));

    e.kind = (fileFlags & kFileDirectory) ? EntryKind::Directory : EntryKind::File;
    e.hostOs = host == 0 ? HostOs::Windows : host == 1 ? HostOs::Unix : HostOs::Unknown;
    // info packs several fields. For example 0x1580 gives algorithm 0, not solid, method 3 and
    // dictBits 5, which makes a dictionary of 128 KiB << 5 = 4 MiB.
    unsigned algorithm = unsigned(info & 0x3F);
    e.solid = (info & 0x40) != 0;
    e.method = int((info >> 7) & 7);
    // Algorithm 0 becomes 50 and 1 becomes 70; 2 becomes 90, which openPacked refuses for
    // compressed data by its limit of 70.
    e.unpackVersion = algorithm == 0 ? 50 : algorithm == 1 ? 70 : 50 + 20 * int(algorithm);
    // 128 KiB << N, plus N/32 fractions of it in the newer layout.
    unsigned dictBits = unsigned((info >> 10) & (algorithm == 0 ? 0x0F : 0x1F));
    unsigned fraction = algorithm == 0 ? 0 : unsigned((info >> 15) & 0x1F);
    // The shift is capped at 30 because the five-bit field can hold 31.
    uint64_t dict = uint64_t(0x20000) << std::min(dictBits, 30u);
    // With algorithm 1, dictBits 15 and fraction 8, dict is 4 GiB and the result 4 GiB + 8 * 128
    // MiB = 5 GiB.
    e.dictionarySize = dict + dict / 32 * fraction;
    e.segments.push_back({volume, h.dataOffset, h.dataSize});
    e.packedSize = h.dataSize;

    // Comes after the fixed fields because its records override some of them: a time record
    // replaces mtime, and a redirect replaces the kind.
    readExtra(h, e, partCrypt);
    // Puts version 3 of "a.txt" in the list as "a.txt;3". Each part of a split file gets its
    // suffix here, before readEntries compares the names.
    if (e.fileVersion != 0) e.name += ";" + decimalText(e.fileVersion);
    return e;
}

// Walks the records in the extra area. Each one is parsed by its own reader limited to the
// record's size, so bytes a record has beyond the known fields are skipped and a short record
// cannot run into its neighbour.
void Rar5Backend::readExtra(const Header& h, Entry& e, CryptParams& partCrypt) {
    ByteReader area(h.raw.data() + h.extraStart, h.raw.size() - h.extraStart);
    while (area.left() > 0) {
        uint64_t recordSize = area.vint();
        if (recordSize == 0 || recordSize > area.left())
            throwError(ErrorKind::Corrupt, "RAR5: extra record larger than its area");
        const uint8_t* p = area.bytes(size_t(recordSize));
        ByteReader r(p, size_t(recordSize));
        uint64_t type = r.vint();
        switch (type) {
        case kExtraCrypt: {
            if (r.vint() != 0) throwError(ErrorKind::Unsupported, "RAR5: unknown encryption version");
            uint64_t flags = r.vint();
            CryptRecord c;
            c.kdfLog2 = r.u8();
            std::memcpy(c.salt.data(), r.bytes(16), 16);
            CryptParams& cp = partCrypt;
            cp.scheme = 5;
            cp.kdfLog2 = c.kdfLog2;
            cp.salt = c.salt;
            std::memcpy(cp.iv.data(), r.bytes(16), 16);
            readCheck(r, flags, c);
            cp.hasCheck = c.hasCheck;
            cp.check = c.check;
            // Tells openPacked to hand out the hash key, since the stored checksums then depend on
            // the password.
            cp.hashMac = (flags & 0x02) != 0;
            e.encrypted = true;
            e.crypt = cp;
            break;
        }
        case kExtraHash:
            if (r.vint() == 0) { // BLAKE2sp
                e.hasBlake2 = true;
                std::memcpy(e.blake2sp.data(), r.bytes(32), 32);
            }
            break;
        case kExtraTime: {
            uint64_t flags = r.vint();
            const bool unixFormat = flags & 0x01;
            Time* times[3] = {&e.mtime, &e.ctime, &e.atime};
            bool present[3] = {(flags & 0x02) != 0, (flags & 0x04) != 0, (flags & 0x08) != 0};
            // Kept until the second loop, because the fractions come only after all the seconds.
            // With mtime and atime present the order is mtime, atime, then their two nanosecond
            // values.
            int64_t seconds[3] = {};
            for (int i = 0; i < 3; ++i) {
                if (!present[i]) continue;
                times[i]->present = true;
                if (unixFormat) {
                    seconds[i] = int64_t(r.u32());
                    times[i]->ticks = unixTimeToTicks(seconds[i]);
                } else {
                    times[i]->ticks = int64_t(r.u64());
                }
            }
            if (unixFormat && (flags & 0x10)) {
                for (int i = 0; i < 3; ++i)
                    if (present[i]) times[i]->ticks = unixTimeToTicks(seconds[i], r.u32() & 0x3FFFFFFF);
            }
            break;
        }
        case kExtraVersion:
            r.vint(); // flags, none defined
            // Clamped rather than cut: 0x100000000 cut to 32 bits would become 0, which stands for
            // an entry without a version.
            e.fileVersion = unsigned(std::min<uint64_t>(r.vint(), 0xFFFFFFFFu));
            break;
        case kExtraRedirect: {
            uint64_t kind = r.vint();
            uint64_t flags = r.vint();
            size_t len = size_t(r.vint());
            if (len > r.left()) throwError(ErrorKind::Corrupt, "RAR5: link target longer than its record");
            e.linkTarget.assign(reinterpret_cast<const char*>(r.bytes(len)), len);
            e.linkTargetIsDirectory = (flags & 0x01) != 0;
            switch (kind) {
            case 1:
            case 2: e.kind = EntryKind::Symlink; break;
            case 3: e.kind = EntryKind::Junction; break;
            case 4: e.kind = EntryKind::HardLink; break;
            case 5: e.kind = EntryKind::FileCopy; break;
            default: e.linkTarget.clear(); break; // unknown: keep the entry as it is
            }
            break;
        }
        default: break; // owner, service data and future records carry nothing we use
        }
    }
}

// Entries appear in header order. Damage after the first entry ends the listing with a warning and
// keeps what was found. Meant to run once per backend: partCrypt_ is appended to and never
// cleared, so its positions match Entry::index only on the first run.
std::vector<Entry> Rar5Backend::readEntries(std::vector<Warning>& warnings) {
    std::vector<Entry> entries;
    bool continuing = false; // the last entry goes on in the next volume
    for (unsigned volume = 0;; ++volume) {
        ByteSource* src = vols_.volume(volume);
        if (!src) {
            warnings.push_back(
                {Warning::VolumeMissing, {}, volume + 1, "volume " + decimalText(volume + 1) + " is missing"});
            if (continuing) entries.back().splitIncomplete = true;
            break;
        }
        // In the first volume the caller has already located the signature. Later ones are
        // expected to have it at 0, and are searched for it only when it is not there.
        uint64_t pos = offset_;
        if (volume > 0) {
            uint8_t sig[8] = {};
            if (src->readAt(0, sig, 8) != 8 || signatureAt(sig, 8) != Signature::Rar5) {
                if (findSignature(*src, opt_.maxSfxScan, pos) != Signature::Rar5) {
                    warnings.push_back({Warning::NotVolume,
                                        {},
                                        volume + 1,
                                        "volume " + decimalText(volume + 1) + " is not a RAR 5 volume"});
                    if (continuing) entries.back().splitIncomplete = true;
                    break;
                }
            } else {
                pos = 0;
            }
        }
        // Steps over the 8-byte signature to the first header.
        pos += 8;
        // Each volume starts with clear headers and its own encryption header; with the old key
        // still set, readHeader would try to decrypt that one.
        dropHeaderKey();
        bool moreVolumes = false;
        bool ended = false;
        try {
            Header h;
            while (readHeader(volume, pos, h)) {
                // Advanced before the header is handled, so that the continue below moves on to
                // the next header instead of reading this one again.
                pos = h.next;
                if (h.type == kCryptHeader) {
                    readCryptHeader(h);
                } else if (h.type == kMainHeader) {
                    readMainHeader(h);
                } else if (h.type == kFileHeader) {
                    CryptParams part;
                    Entry e = readFileHeader(h, volume, part);
                    if (h.flags & kSplitBefore) {
                        // A part is joined only to the last entry, and only while that entry is
                        // open and has the same name. When an earlier volume was left out, for
                        // instance, the file's remaining parts are skipped with a warning.
                        if (!continuing || entries.empty() || entries.back().name != e.name) {
                            warnings.push_back({Warning::PartSkipped, e.name, volume + 1,
                                                "part of \"" + e.name + "\" without its beginning, skipped"});
                            continue;
                        }
                        Entry& whole = entries.back();
                        // Segments are added in volume order, which is the order openPacked reads
                        // them in.
                        whole.segments.push_back(e.segments.front());
                        whole.packedSize += e.packedSize;
                        if (!(h.flags & kSplitAfter)) {
                            // The last part's header carries the checksums of the whole file.
                            whole.hasCrc32 = e.hasCrc32;
                            whole.crc32 = e.crc32;
                            whole.hasBlake2 = e.hasBlake2;
                            whole.blake2sp = e.blake2sp;
                        }
                        // Keeps one set of parameters per segment, even if this part had no
                        // encryption record; openPacked then reports that part.
                        if (whole.encrypted) partCrypt_[whole.index].push_back(part);
                    } else {
                        // A new file has begun although the previous one was still waiting for its
                        // next part.
                        if (continuing) entries.back().splitIncomplete = true;
                        if (entries.size() >= opt_.maxEntries)
                            throwError(ErrorKind::Refused, "RAR5: more entries than allowed");
                        // The index equals the position in both entries and partCrypt_, which is
                        // why partCrypt_ gets an element for unencrypted entries too.
                        e.index = entries.size();
                        partCrypt_.emplace_back();
                        if (e.encrypted) partCrypt_.back().push_back(part);
                        entries.push_back(std::move(e));
                    }
                    continuing = (h.flags & kSplitAfter) != 0;
                } else if (h.type == kEndHeader) {
                    ByteReader r(h.raw.data() + h.bodyStart, h.extraStart - h.bodyStart);
                    // Only this flag leads to another volume. If the end header is absent,
                    // moreVolumes stays false and the listing stops here, even with an entry still
                    // open.
                    moreVolumes = (r.vint() & kEndMoreVolumes) != 0;
                    ended = true;
                    break;
                } else if (h.type == kServiceHeader && volume == 0 && !comment_.present) {
                    // Service headers (quick open data, recovery records, NTFS
                    // streams and ACLs) are not entries; one named CMT holds
                    // the archive comment, laid out like a file.
                    comment_.present = true;
                    // Has its own handler so that an unreadable service header costs only the
                    // comment; in the outer one it would end the listing or fail the whole call.
                    try {
                        CryptParams part;
                        comment_.packed = readFileHeader(h, volume, part);
                        if (comment_.packed.name != "CMT")
                            comment_.clear();
                        else if (h.flags & (kSplitBefore | kSplitAfter))
                            comment_.problem = "it is split across volumes";
                    } catch (const Error&) {
                        comment_.clear(); // not one we can read: skipped as before
                    }
                }
            }
        } catch (const Error& err) {
            // Rethrows what a partial list would hide: password trouble, a refusal, an unsupported
            // format or a read error. Damage in the first volume before any entry is thrown as
            // well, as there is nothing to list.
            if (err.kind() == ErrorKind::NeedPassword || err.kind() == ErrorKind::BadPassword ||
                err.kind() == ErrorKind::Refused || err.kind() == ErrorKind::Unsupported ||
                err.kind() == ErrorKind::Io || (volume == 0 && entries.empty()))
                throw;
            // Cut short, or damaged: the entries after it are missing either way.
            warnings.push_back({err.kind() == ErrorKind::Truncated ? Warning::NoEndMarker : Warning::HeadersDamaged,
                                {},
                                volume + 1,
                                std::string("volume ") + decimalText(volume + 1) + ": " + err.what() +
                                    "; the entries after it are not listed"});
            if (continuing) entries.back().splitIncomplete = true;
            break;
        }
        if (!ended)
            warnings.push_back({Warning::NoEndMarker,
                                {},
                                volume + 1,
                                "volume " + decimalText(volume + 1) + " has no end-of-archive header"});
        if (!moreVolumes) {
            if (continuing) {
                entries.back().splitIncomplete = true;
                // Warnings count volumes from 1, so volume + 2 is the one after the current: with
                // index 0 it names volume 2.
                warnings.push_back({Warning::EntryIncomplete, entries.back().name, volume + 2,
                                    "\"" + entries.back().name + "\" continues in a volume that is not there"});
            }
            break;
        }
    }
    return entries;
}

// Returns the packed bytes, decrypted if need be but still compressed. password may be null for an
// entry that is not encrypted.
PackedStream Rar5Backend::openPacked(const Entry& e, const std::string* password) {
    // Only the 5.0 and 7.0 algorithms and levels 0-5 are defined; the decoder
    // cannot tell the others apart, so refuse them here.
    if (e.method > 5 || (e.method != 0 && e.unpackVersion > 70))
        throwError(ErrorKind::Unsupported, "\"" + e.name + "\": unknown RAR 5 compression version");
    PackedStream ps;
    if (!e.encrypted) {
        ps.data = makeSegmentStream(vols_, e.segments);
        return ps;
    }
    if (!password) throwError(ErrorKind::NeedPassword, "\"" + e.name + "\" is encrypted");
    // Without one record per part, every part goes by the entry's own.
    const std::vector<CryptParams>* parts = e.index < partCrypt_.size() ? &partCrypt_[e.index] : nullptr;
    // Selecting by i is valid only when there is exactly one record per segment.
    if (parts && parts->size() != e.segments.size()) parts = nullptr;

    std::vector<std::unique_ptr<InputStream>> streams;
    std::array<uint8_t, 32> hashKey{};
    crypto::WipeBytesOnExit wipeHashKey(hashKey.data(), hashKey.size());
    for (size_t i = 0; i < e.segments.size(); ++i) {
        const CryptParams& cp = parts ? (*parts)[i] : e.crypt;
        if (cp.scheme != 5) throwError(ErrorKind::Corrupt, "RAR5: part of an encrypted entry without encryption data");
        // Parts that share a salt and cost are served from the cache after the first derivation.
        rar5::Keys k = keysFor(*password, cp.salt, cp.kdfLog2);
        if (cp.hasCheck && k.check != cp.check)
            throwError(ErrorKind::BadPassword, "wrong password for \"" + e.name + "\"");
        // The first part's hash key serves the whole entry, matching e.crypt, which also comes
        // from the first part.
        if (i == 0) hashKey = k.hashKey;
        // Each part is a CBC stream of its own with its own IV, so the segments must be decrypted
        // separately and joined only afterwards.
        streams.push_back(makeAesCbcStream(makeSegmentStream(vols_, {e.segments[i]}), k.key.data(), 32, cp.iv.data()));
    }
    ps.data = streams.size() == 1 ? std::move(streams.front()) : std::make_unique<ChainStream>(std::move(streams));
    if (e.crypt.hashMac) ps.hashKey = hashKey;
    return ps;
}

} // namespace

// archiveOffset is where the signature begins in the first volume, not where the first header
// does; readEntries adds the signature's length itself.
std::unique_ptr<FormatBackend> makeRar5Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt) {
    return std::make_unique<Rar5Backend>(vols, archiveOffset, opt);
}

} // namespace rar
