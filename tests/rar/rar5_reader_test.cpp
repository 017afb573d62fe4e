// The RAR 5 header reader and key derivation: what the headers of real
// archives say, passwords, volumes, and damaged headers.
#include "rar/archive.hpp"
#include "rar/common/byte_reader.hpp"
#include "rar/common/crc32.hpp"
#include "rar/crypto/rar5_kdf.hpp"
#include "testutil.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) {
    return rartest::readAll(brevix::test::FixtureDir() / name);
}

// Takes the bytes by value, so a caller can pass an lvalue and go on using its own copy for the
// next case. The null argument means no volume provider: the archive has to be complete in this
// one source.
std::unique_ptr<rar::Archive> openBytes(Bytes bytes, rar::Options opt = {}) {
    return rar::Archive::open(rar::makeMemorySource(std::move(bytes)), nullptr, std::move(opt));
}

// The first source is used twice, as the archive to open and as the front of the provider's list.
// The volumes must therefore be passed in order, and the list must not be empty.
std::unique_ptr<rar::Archive> openVolumes(const std::vector<Bytes>& volumes, rar::Options opt = {}) {
    std::vector<std::shared_ptr<rar::ByteSource>> sources;
    for (const auto& v : volumes) sources.push_back(rar::makeMemorySource(v));
    auto first = sources.front();
    return rar::Archive::open(first, rar::makeListVolumeProvider(sources), std::move(opt));
}

// The reference points into the archive's own list, so the archive must outlive it. If several
// entries share the name, the first one wins. A missing name throws something other than
// rar::Error, so errorOf lets it through and the test fails instead of mistaking it for an
// expected error.
const rar::Entry& byName(const rar::Archive& a, const std::string& name) {
    for (const auto& e : a.entries())
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

rar::ErrorKind errorOf(const std::function<void()>& f) {
    try {
        // Only rar::Error is turned into a value. Any other exception leaves this function and
        // fails the calling test.
        f();
    } catch (const rar::Error& e) {
        return e.kind();
    }
    return rar::ErrorKind::Cancelled; // stands for "no error"
}

rar::Options withPasswords(std::vector<std::string> passwords) {
    rar::Options opt;
    // The attempt number indexes the list directly: with {"wrong", "junrar"}, attempt 0 gives
    // "wrong", attempt 1 gives "junrar", and attempt 2 returns false to say there is nothing left
    // to try. The list is captured by copy because the callback outlives this function's argument.
    opt.password = [passwords](const std::string&, int attempt, std::string& out) {
        if (size_t(attempt) >= passwords.size()) return false;
        out = passwords[size_t(attempt)];
        return true;
    };
    return opt;
}

class Discard : public rar::OutputSink {
  public:
    // The count keeps growing when one sink serves several extractions, so compare it before the
    // sink is used again.
    void write(const uint8_t*, size_t n) override { count += n; }
    uint64_t count = 0;
};

TEST(Rar5Reader, VariableLengthIntegers) {
    // Each byte carries seven bits, lowest group first, and its top bit says that another byte
    // follows. FF FF 03 is 127 + (127 << 7) + (3 << 14) = 65535. Nine bytes hold 63 bits, so a
    // tenth may add just one more: 01 is accepted there and 02 is not.
    const struct {
        Bytes bytes;
        uint64_t value;
    } good[] = {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x80, 0x01}, 128},
        {{0xFF, 0xFF, 0x03}, 65535},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, UINT64_MAX},
    };
    for (const auto& c : good) {
        rar::ByteReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(r.vint(), c.value);
        // Nothing may be left over: a reader that got the value right but stopped early would
        // misplace each field after it.
        EXPECT_EQ(r.left(), 0u);
    }
    // The eleven-byte case encodes plain zero, so it fails for its length and not for its value.
    const Bytes bad[] = {
        {0x80, 0x80},                                                       // runs off the end
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},       // above 64 bits
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, // eleven bytes
    };
    for (const auto& b : bad) {
        rar::ByteReader r(b.data(), b.size());
        EXPECT_THROW(r.vint(), rar::Error);
    }
}

TEST(Rar5Reader, RedirectionsVersionsAndUnicodeNames) {
    auto links = openBytes(fixture("test_read_format_rar5_symlink.rar"));
    EXPECT_EQ(byName(*links, "symlink.txt").kind, rar::EntryKind::Symlink);
    EXPECT_EQ(byName(*links, "symlink.txt").linkTarget, "file.txt");
    EXPECT_EQ(byName(*links, "dirlink").linkTarget, "dir");
    EXPECT_TRUE(byName(*links, "dirlink").linkTargetIsDirectory);
    EXPECT_EQ(byName(*links, "dir").kind, rar::EntryKind::Directory);
    EXPECT_EQ(byName(*links, "file.txt").hostOs, rar::HostOs::Unix);

    auto unicode = openBytes(fixture("test_read_format_rar5_unicode.rar"));
    const auto& hard = byName(*unicode, "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt");
    EXPECT_EQ(hard.kind, rar::EntryKind::HardLink);
    EXPECT_EQ(hard.linkTarget, "👋🌎.txt");
    EXPECT_EQ(byName(*unicode, "𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt").kind, rar::EntryKind::Symlink);

    // An older version of a file is listed with its version number, when asked for.
    rar::Options all;
    all.includeVersions = true;
    auto versions = openBytes(fixture("test_read_format_rar5_extra_field_version.rar"), all);
    EXPECT_EQ(versions->entries().size(), 2u);
    // The version number becomes part of the listed name after a semicolon, which keeps the two
    // entries apart; the current file has version 0 and its plain name.
    EXPECT_EQ(byName(*versions, "bin/2to3;1").fileVersion, 1u);
    EXPECT_EQ(byName(*versions, "bin/2to3").fileVersion, 0u);
    auto latest = openBytes(fixture("test_read_format_rar5_extra_field_version.rar"));
    ASSERT_EQ(latest->entries().size(), 1u);
    EXPECT_EQ(latest->entries()[0].name, "bin/2to3");
}

TEST(Rar5Reader, WindowsAttributesAndTimes) {
    auto a = openBytes(fixture("test_read_format_rar5_win32.rar"));
    const auto& dir = byName(*a, "testdir");
    EXPECT_EQ(dir.kind, rar::EntryKind::Directory);
    // In Windows attributes 0x10 marks a directory and 0x01 a read-only file.
    EXPECT_EQ(dir.attributes & 0x10, 0x10u);
    const auto& readOnly = byName(*a, "test2.bin");
    EXPECT_EQ(readOnly.hostOs, rar::HostOs::Windows);
    EXPECT_EQ(readOnly.attributes & 0x01, 0x01u);
    EXPECT_EQ(byName(*a, "test3.bin").attributes & 0x01, 0u);
    // 2018-10-02 05:05:15 UTC according to lsar; stored as a FILETIME.
    const auto& t = byName(*a, "test.bin").mtime;
    ASSERT_TRUE(t.present);
    // A FILETIME counts 100 ns ticks from 1601. Dividing by 10,000,000 gives whole seconds, and
    // 11644473600 is the number of seconds from 1601 to 1970.
    EXPECT_EQ(t.ticks / 10000000 - 11644473600LL, 1538456715LL);
    EXPECT_EQ(byName(*a, "test.bin").method, 3);
    EXPECT_EQ(byName(*a, "test.bin").dictionarySize, 128u * 1024);
}

TEST(Rar5Reader, KeyDerivationMatchesPbkdf2) {
    // Reference values: Python hashlib.pbkdf2_hmac("sha256", b"secret", bytes(range(16)), n)
    // at n = 32, 48 and 64, the last folded to 8 bytes; hmac over the CRC and digest.
    uint8_t salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = uint8_t(i);
    // The last argument is an exponent: 5 means 1 << 5 = 32 rounds for the key. The hash key comes
    // 16 rounds later, at 48, and the check value another 16 later, at 64.
    rar::rar5::Keys k = rar::rar5::deriveKeys("secret", salt, 5);
    EXPECT_EQ(hex(k.key.data(), 32), "2f289652e81171cf95326de8ad9ddb5cdebd1bbfb1202a687eca0c9bae76ccbd");
    EXPECT_EQ(hex(k.hashKey.data(), 32), "d55a02d78cc428b78508cee09a016bf16696d2edb5d00fe1497653abb73af665");
    EXPECT_EQ(hex(k.check.data(), 8), "5810c940926f39ca");

    EXPECT_EQ(rar::rar5::macCrc32(k.hashKey, 0x12345678), 0x61f42815u);
    std::array<uint8_t, 32> digest;
    for (int i = 0; i < 32; ++i) digest[size_t(i)] = uint8_t(i);
    auto mac = rar::rar5::macBlake2(k.hashKey, digest);
    EXPECT_EQ(hex(mac.data(), 32), "b7f0603006e000cbba60bf17fc2cc05a3866d0964975432dec2279d73f0e80c5");

    // The first eight bytes are the check value derived above and the last four guard them.
    // Flipping one bit of the guard is enough to make the record count as damaged, so it can't be
    // used to judge a password.
    uint8_t record[12] = {0x58, 0x10, 0xc9, 0x40, 0x92, 0x6f, 0x39, 0xca, 0x5e, 0xd2, 0xc9, 0x65};
    EXPECT_TRUE(rar::rar5::checkRecordIntact(record));
    record[11] ^= 1;
    EXPECT_FALSE(rar::rar5::checkRecordIntact(record));

    // An exponent of 40 would ask for 2^40 rounds, so it has to be refused before the derivation
    // starts.
    EXPECT_EQ(errorOf([&] { rar::rar5::deriveKeys("x", salt, 40); }), rar::ErrorKind::Unsupported);
}

TEST(Rar5Reader, EncryptedHeadersNeedTheRightPassword) {
    const Bytes bytes = fixture("junrar_rar5unpack_m3-enc-hp.rar");
    // With encrypted headers even the entry list needs the key, so opening fails, not extraction.
    // Having no password at all and having run out of wrong ones are reported as different errors.
    EXPECT_EQ(errorOf([&] { openBytes(bytes); }), rar::ErrorKind::NeedPassword);
    EXPECT_EQ(errorOf([&] { openBytes(bytes, withPasswords({"wrong"})); }), rar::ErrorKind::BadPassword);
    // Once the check value has accepted the password, a bad header is damage.
    Bytes damaged = bytes;
    // The changed byte has to lie behind the password check data; a change within that data would
    // test something else.
    damaged[120] ^= 0x01;
    EXPECT_EQ(errorOf([&] { openBytes(damaged, withPasswords({"junrar"})); }), rar::ErrorKind::Corrupt);

    auto a = openBytes(bytes, withPasswords({"wrong", "junrar"}));
    EXPECT_TRUE(a->headersEncrypted());
    ASSERT_EQ(a->entries().size(), 1u);
    const auto& e = a->entries()[0];
    EXPECT_EQ(e.name, "med.bin");
    EXPECT_TRUE(e.encrypted);
    EXPECT_EQ(e.crypt.scheme, 5);
    Discard out;
    a->extract(0, out);
    EXPECT_EQ(out.count, 307200u);
}

TEST(Rar5Reader, EachEncryptedFileChecksItsOwnPassword) {
    auto a = openBytes(fixture("test_read_format_rar5_encrypted.rar"), withPasswords({"password"}));
    EXPECT_FALSE(a->headersEncrypted());
    EXPECT_FALSE(byName(*a, "a.txt").encrypted);
    const auto& b = byName(*a, "b.txt");
    EXPECT_TRUE(b.encrypted);
    EXPECT_TRUE(b.crypt.hasCheck);
    // Its checksum is stored keyed: reading it back shows the key applied.
    EXPECT_TRUE(b.crypt.hashMac);
    EXPECT_TRUE(b.hasCrc32);
    Discard out;
    a->extract(b.index, out);
    EXPECT_EQ(out.count, b.unpackedSize);
    // d.txt was stored with "password2".
    EXPECT_EQ(errorOf([&] { a->extract(byName(*a, "d.txt").index, out); }), rar::ErrorKind::BadPassword);
    // The failure on d.txt must not spoil the open archive: this entry still extracts, and an
    // exception here would fail the test.
    a->extract(byName(*a, "c.txt").index, out);
}

TEST(Rar5Reader, EntriesSpanVolumes) {
    std::vector<Bytes> volumes;
    for (int i = 1; i <= 8; ++i)
        volumes.push_back(fixture("test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar"));
    auto all = openVolumes(volumes);
    EXPECT_TRUE(all->isMultiVolume());
    ASSERT_EQ(all->entries().size(), 2u);
    uint64_t segments = 0;
    for (const auto& e : all->entries()) {
        EXPECT_FALSE(e.splitIncomplete);
        segments += e.segments.size();
    }
    EXPECT_GE(segments, 8u); // every volume holds a part
    EXPECT_TRUE(all->warnings().empty());

    // Without the last volume the entry that ends there is incomplete, and says so.
    volumes.pop_back();
    // Opening still succeeds with seven volumes; the gap shows as a warning and a flag on the
    // entry, and becomes an error when that entry is extracted.
    auto partial = openVolumes(volumes);
    EXPECT_FALSE(partial->warnings().empty());
    const auto& last = partial->entries().back();
    EXPECT_TRUE(last.splitIncomplete);
    Discard out;
    EXPECT_EQ(errorOf([&] { partial->extract(last.index, out); }), rar::ErrorKind::Truncated);
}

// Rewrites the compression information of the first file header (and the
// header's CRC), as an archiver from the future might have written it.
Bytes withCompressionInfo(Bytes archive, uint64_t (*change)(uint64_t)) {
    // The first header follows the 8-byte RAR 5 signature.
    size_t pos = 8;
    // Walks header by header until it meets a file header (type 2), so the archive must contain
    // one. Each header is a 4-byte CRC, a variable-length size, and then that many bytes beginning
    // with the type.
    for (;;) {
        rar::ByteReader r(archive.data() + pos + 4, archive.size() - pos - 4);
        uint64_t size = r.vint();
        // The size field doesn't count itself, so the counted bytes begin right after it.
        size_t start = pos + 4 + r.pos();
        uint64_t type = r.vint();
        uint64_t flags = r.vint();
        // Bit 1 announces the size of the extra area. The value isn't needed, but it must be read
        // to reach the next field.
        if (flags & 1) r.vint();
        uint64_t dataSize = (flags & 2) ? r.vint() : 0;
        if (type == 2) {
            uint64_t fileFlags = r.vint();
            r.vint(); // unpacked size
            r.vint(); // attributes
            // Both optional fields, the time and the CRC32, take four bytes. File flags of 6 have
            // both bits set and skip 8.
            r.skip(((fileFlags & 2) ? 4 : 0) + ((fileFlags & 4) ? 4 : 0));
            size_t at = r.pos();
            uint64_t info = r.vint();
            EXPECT_EQ(r.pos() - at, 2u); // the new value keeps the field's length
            uint64_t changed = change(info);
            uint8_t* p = archive.data() + pos + 4 + at;
            // Always writes two bytes, so nothing behind the field moves and the header size stays
            // valid. The value must be below 1 << 14: 300 becomes AC 02. The continuation bit is
            // set even when the second byte is zero.
            p[0] = uint8_t(0x80 | (changed & 0x7F));
            p[1] = uint8_t(changed >> 7);
            // The CRC covers the size field and the header body but not its own four bytes.
            // Without recomputing it, the reader would report a damaged header and never reach the
            // changed field.
            uint32_t crc = rar::crc32(archive.data() + pos + 4, start - pos - 4 + size_t(size));
            for (int i = 0; i < 4; ++i) archive[pos + size_t(i)] = uint8_t(crc >> (8 * i));
            return archive;
        }
        // The data area isn't part of the header size, so it is added separately to land on the
        // next header.
        pos = start + size_t(size) + size_t(dataSize);
    }
}

TEST(Rar5Reader, UnknownCompressionVersionsAreRefused) {
    Bytes original = fixture("test_read_format_rar5_compressed.rar");
    using Change = uint64_t (*)(uint64_t);
    // The low six bits hold the algorithm version, so they are cleared before 2 is put in. The
    // level sits in bits 7 to 9, where OR with 7 gives 7 whatever was there.
    const Change changes[] = {
        [](uint64_t v) { return (v & ~uint64_t(0x3F)) | 2; }, // algorithm 2
        [](uint64_t v) { return v | (uint64_t(7) << 7); },    // level 7
    };
    for (Change change : changes) {
        auto a = openBytes(withCompressionInfo(original, change));
        // The entry is still listed; only extracting it is refused.
        ASSERT_EQ(a->entries().size(), 1u);
        Discard out;
        EXPECT_EQ(errorOf([&] { a->extract(0, out); }), rar::ErrorKind::Unsupported);
    }
    // The untouched archive still extracts, so the rewrite itself is sound.
    auto same = openBytes(withCompressionInfo(original, [](uint64_t v) { return v; }));
    Discard out;
    same->extract(0, out);
    EXPECT_EQ(out.count, 1200u);
}

TEST(Rar5Reader, DamagedHeaders) {
    // The file header of the only entry: the archive cannot be read at all.
    Bytes stored = fixture("test_read_format_rar5_stored.rar");
    Bytes broken = stored;
    // The CRC is left as it was, so the flipped bit makes the header fail its check.
    broken[40] ^= 0x20;
    EXPECT_EQ(errorOf([&] { openBytes(broken); }), rar::ErrorKind::Corrupt);

    // A later header: the entries before it stay available, with a warning.
    Bytes win = fixture("test_read_format_rar5_win32.rar");
    auto intact = openBytes(win);
    // The intact archive supplies the position: a header ends where its entry's data begins, so
    // five bytes before the data is still inside the header.
    const auto& third = intact->entries().at(2);
    Bytes damaged = win;
    damaged[size_t(third.segments.front().offset) - 5] ^= 0x01; // inside its header
    auto a = openBytes(damaged);
    // The entries at index 0 and 1 precede the damaged header and survive.
    EXPECT_EQ(a->entries().size(), 2u);
    EXPECT_FALSE(a->warnings().empty());

    // Cut inside the data of the last entry.
    Bytes cut(win.begin(), win.begin() + long(intact->entries().back().segments.front().offset + 10));
    auto shortened = openBytes(cut);
    EXPECT_LT(shortened->entries().size(), intact->entries().size());
    EXPECT_FALSE(shortened->warnings().empty());
}

} // namespace
