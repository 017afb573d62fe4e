// Reader of RAR 1.4 archives ("RE~^"): a 7-byte main header, then 21-byte
// file headers, each followed by its name and its data. No header checksums
// and no end block: a damaged header shows as sizes or names that do not fit.
#include "rar/common/byte_reader.hpp"
#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/source.hpp"
#include "rar/common/text.hpp"
#include "rar/common/time.hpp"
#include "rar/crypto/crypt_legacy.hpp"
#include "rar/format/backend.hpp"
#include "rar/format/signature.hpp"
#include "rar/io/streams.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

namespace {

// Two sets of bits for two different bytes, the main header's and a file header's, so values
// repeat: 0x01 is a volume in one and a continued file in the other.
enum : uint8_t {
    kMainVolume = 0x01,
    kMainComment = 0x02,
    kMainSolid = 0x08,

    kFileSplitBefore = 0x01,
    kFileSplitAfter = 0x02,
    kFileEncrypted = 0x04,
};

constexpr unsigned kFileHeader = 21;

class Rar14Backend final : public FormatBackend {
  public:
    // Keeps references: the volumes and the options must outlive the reader.
    Rar14Backend(VolumeSet& v, uint64_t start, const Options& o) : vols_(v), start_(start), opt_(o) {}
    int format() const override { return 14; }
    bool solidArchive() const override { return solid_; }
    bool multiVolume() const override { return volume_; }
    bool headersEncrypted() const override { return false; }
    const CommentSource& comment() const override { return comment_; }
    std::string commentText(const std::string& raw) const override { return legacyName(raw, HostOs::MsDos); }
    std::vector<Entry> readEntries(std::vector<Warning>& warnings) override;
    PackedStream openPacked(const Entry& e, const std::string* password) override;

  private:
    VolumeSet& vols_;
    uint64_t start_;
    const Options& opt_;
    bool solid_ = false, volume_ = false;
    CommentSource comment_;
};

// Walks the file headers volume by volume and joins the parts of a split file into one entry with
// several segments. Damage after the first entry ends the list with a warning; before it, the
// error goes to the caller.
std::vector<Entry> Rar14Backend::readEntries(std::vector<Warning>& warnings) {
    std::vector<Entry> entries;
    // An index and not a pointer, since entries moves its elements as it grows; -1 when none
    // waits.
    long pending = -1; // an entry waiting for its next part in the next volume
    // Needs pending >= 0, as it uses it as an index, and sets it back to -1, so an entry is
    // reported once.
    const auto incomplete = [&](Warning::Kind kind, unsigned vol, const std::string& text) {
        entries[size_t(pending)].splitIncomplete = true;
        warnings.push_back({kind, entries[size_t(pending)].name, vol, text});
        pending = -1;
    };
    for (unsigned vol = 0;; ++vol) {
        ByteSource* src = vols_.volume(vol);
        // Holds for volume 0 only; in a later volume the signature search finds the start.
        uint64_t pos = start_;
        if (!src) {
            if (vol == 0) throwError(ErrorKind::Io, "no archive");
            if (pending >= 0)
                incomplete(Warning::VolumeMissing, vol + 1,
                           "volume " + decimalText(vol + 1) + " is missing; " + entries[size_t(pending)].name +
                               " is incomplete");
            break;
        }
        if (vol > 0 && findSignature(*src, 1 << 20, pos) != Signature::Rar14) {
            warnings.push_back(
                {Warning::NotVolume, {}, vol + 1, "volume " + decimalText(vol + 1) + " is not a RAR volume"});
            // pending stays set, so the check after the loop adds the warning that names the
            // entry.
            if (pending >= 0) entries[size_t(pending)].splitIncomplete = true;
            break;
        }
        const uint64_t size = src->size();
        uint8_t h[kFileHeader];
        vols_.readExact(vol, pos, h, 7); // checked by the signature search
        if (vol == 0) {
            // The flags of the first volume stand for the whole set; those of later volumes are
            // not looked at.
            solid_ = (h[6] & kMainSolid) != 0;
            volume_ = (h[6] & kMainVolume) != 0;
            if (h[6] & kMainComment) {
                // Kept inside the main header; its packed form is not read.
                comment_.present = true;
                comment_.problem = "RAR 1.4 comments are not read";
            }
        }
        // The size, low byte first, counts from the signature: 07 00 puts the first file header 7
        // bytes after it.
        pos += h[4] | (h[5] << 8);
        // Starts anew in each volume, so one without file headers ends the walk.
        bool lastSplitAfter = false;
        try {
            while (pos < size) {
                // Made now, because pos has moved on by the time some errors could use it.
                const std::string at = " at offset " + decimalText(pos);
                if (size - pos < kFileHeader) throwError(ErrorKind::Truncated, "file header cut off" + at);
                vols_.readExact(vol, pos, h, kFileHeader);
                ByteReader r(h, kFileHeader);
                // The reads below must keep this order, which is the layout of the header:
                // 4+4+2+2+4 bytes and five single ones make 21.
                const uint32_t packed = r.u32();
                Entry e;
                e.unpackedSize = r.u32();
                e.crc32 = r.u16();
                const unsigned headSize = r.u16();
                e.mtime = {true, dosTimeToTicks(r.u32())};
                e.attributes = r.u8();
                const uint8_t flags = r.u8();
                const uint8_t version = r.u8();
                const uint8_t nameSize = r.u8();
                const uint8_t method = r.u8();
                // A name of 8 bytes needs a header of at least 29. This also makes pos move
                // forward with each header, so the loop ends.
                if (nameSize == 0 || headSize < kFileHeader + nameSize || method > 5)
                    throwError(ErrorKind::Corrupt, "damaged file header" + at);
                // Keeps dataPos within the volume, without which the subtraction for have would
                // wrap around.
                if (headSize > size - pos) throwError(ErrorKind::Truncated, "file header cut off" + at);
                std::string name(nameSize, '\0');
                vols_.readExact(vol, pos + kFileHeader, reinterpret_cast<uint8_t*>(name.data()), nameSize);
                for (char& c : name)
                    if (c == '\\') c = '/';
                e.name = legacyName(name, HostOs::MsDos);
                e.hostOs = HostOs::MsDos;
                e.hasCrc32 = true;
                // The field crc32 carries a 16-bit checksum here, and this flag marks it as such.
                e.checksum14 = true;
                e.format = 14;
                // The data of version 2 headers is packed as RAR 1.5 packs it.
                e.unpackVersion = version == 2 ? 15 : version;
                e.method = method;
                e.dictionarySize = 64 << 10;
                e.encrypted = (flags & kFileEncrypted) != 0;
                // 0x10 is the folder bit of the DOS attributes.
                if (e.attributes & 0x10) e.kind = EntryKind::Directory;
                const uint64_t dataPos = pos + headSize;
                const uint64_t have = size - dataPos;
                // Cut to what the volume holds: with 1000 bytes announced and 300 left, the
                // segment has 300, pos lands on the end and the loop stops.
                e.segments.push_back({vol, dataPos, packed > have ? have : packed});
                e.packedSize = e.segments.back().size;
                pos = dataPos + e.packedSize;
                if (packed > have) {
                    warnings.push_back({Warning::EntryIncomplete, e.name, vol + 1,
                                        "the archive is cut short: " + e.name + " is incomplete"});
                    e.splitIncomplete = e.cutShort = true;
                }
                // Set before any of the branches below, so that even a skipped part leads on to
                // the next volume.
                lastSplitAfter = (flags & kFileSplitAfter) != 0;
                // A part joins the waiting entry only under the same name; otherwise it is taken
                // as one whose start is missing.
                if ((flags & kFileSplitBefore) && pending >= 0 && entries[size_t(pending)].name == e.name) {
                    Entry& p = entries[size_t(pending)];
                    p.segments.push_back(e.segments.back());
                    p.packedSize += e.packedSize;
                    p.crc32 = e.crc32; // the whole file's, in the last part
                    p.splitIncomplete = p.splitIncomplete || e.splitIncomplete;
                    p.cutShort = p.cutShort || e.cutShort;
                    // A middle part, split on both sides, leaves the entry waiting for more.
                    if (!lastSplitAfter) pending = -1;
                    continue;
                }
                if (flags & kFileSplitBefore) {
                    warnings.push_back({Warning::PartSkipped, e.name, vol + 1,
                                        e.name + ": starts in an earlier volume that was not given; skipped"});
                    continue;
                }
                // A new file begins while another still waits, so the rest of that one will not
                // come.
                if (pending >= 0)
                    incomplete(Warning::EntryIncomplete, vol + 1,
                               entries[size_t(pending)].name + ": continuation missing");
                // Refused is not among the kinds the catch below keeps going on, so the whole
                // listing fails. Continued parts add no entry and do not count.
                if (entries.size() >= opt_.maxEntries) throwError(ErrorKind::Refused, "too many entries");
                // In a solid archive every file after the first continues the decoder.
                e.solid = solid_ && !entries.empty() && e.kind == EntryKind::File;
                // Taken before push_back, so it is the entry's own position in the list.
                e.index = entries.size();
                entries.push_back(std::move(e));
                if (lastSplitAfter) pending = long(entries.size() - 1);
            }
        } catch (const Error& err) {
            // The entries before a damaged header are kept; the rest is said to be missing.
            if ((err.kind() != ErrorKind::Corrupt && err.kind() != ErrorKind::Truncated) || entries.empty()) throw;
            warnings.push_back(
                {err.kind() == ErrorKind::Truncated ? Warning::NoEndMarker : Warning::HeadersDamaged,
                 {},
                 vol + 1,
                 "volume " + decimalText(vol + 1) + ": " + err.what() + "; the entries after it are not listed"});
            // No warning of its own: the one above already says that the volume is damaged.
            // Clearing pending keeps the check after the loop quiet.
            if (pending >= 0) entries[size_t(pending)].splitIncomplete = true;
            pending = -1;
            break;
        }
        // The next volume is asked for only when the last file header of this one says that its
        // data goes on there.
        if (!volume_ || !lastSplitAfter) break;
    }
    if (pending >= 0)
        incomplete(Warning::EntryIncomplete, 0, entries[size_t(pending)].name + ": its last part is missing");
    return entries;
}

// The segments are joined first and decrypted as one stream, so the cipher's state runs on across
// volumes. hashKey stays empty, as nothing here keys the checksum.
PackedStream Rar14Backend::openPacked(const Entry& e, const std::string* password) {
    PackedStream ps;
    ps.data = makeSegmentStream(vols_, e.segments);
    if (e.encrypted) {
        // Version 2 headers were given 15 by readEntries(), so they pass; other versions are
        // refused before a password is asked for.
        if (e.unpackVersion != 15) throwError(ErrorKind::Unsupported, "encryption of RAR versions before 1.4");
        if (!password) throwError(ErrorKind::NeedPassword, "a password is needed");
        ps.data = makeRar13CryptStream(std::move(ps.data), *password);
    }
    return ps;
}

} // namespace

std::unique_ptr<FormatBackend> makeRar14Backend(VolumeSet& vols, uint64_t archiveOffset, const Options& opt) {
    return std::make_unique<Rar14Backend>(vols, archiveOffset, opt);
}

} // namespace rar
