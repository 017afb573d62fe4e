// The library's own behaviour: crypto known answers, CRC32, name safety,
// SFX offsets, volume naming, passwords, limits, solid random access.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "rar/archive.hpp"
#include "rar/common/crc32.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/extract/extract.hpp"
#include "rar/format/signature.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

// Checks the archive library against published crypto vectors, fixture archives and in-memory
// copies of those archives with single bytes changed. Small helpers convert hex, collect extracted
// bytes in a sink and supply passwords through a callback. Several tests open the same archive
// twice and use one copy as the reference, so that neither the order of extraction nor earlier
// entries may alter a result. Failures arrive as rar::Error, and the tests tell them apart by
// kind.
std::vector<uint8_t> unhex(const std::string& h) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}
// Accepts any range of bytes, so digests and vectors can share it. The high half of a byte comes
// first: 0xa9 gives d[10] and d[9], "a9".
template <class C> std::string hexOf(const C& c) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : c) {
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}
std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

fs::path fixture(const std::string& name) {
    return brevix::test::FixtureDir() / name;
}

// Appends each piece it is given, so the data ends up whole however the decoder splits its output.
// Nothing resets it, hence a fresh sink for each entry.
class VectorSink : public rar::OutputSink {
  public:
    void write(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
    std::vector<uint8_t> data;
};

// The callback keeps its own copy of the list, so it stays valid after this function returns.
// Attempts count from 0: with {"nope", "junrar"}, attempt 1 supplies "junrar" and attempt 2
// returns false, meaning there is nothing more to offer.
rar::Options withPasswords(std::vector<std::string> pws) {
    rar::Options o;
    o.password = [pws](const std::string&, int attempt, std::string& out) {
        if (size_t(attempt) >= pws.size()) return false;
        out = pws[size_t(attempt)];
        return true;
    };
    return o;
}

// ------------------------------------------------------------ crypto

TEST(Crypto, HashesMatchPublishedVectors) {
    auto abc = bytesOf("abc");
    EXPECT_EQ(hexOf(rar::crypto::sha1(abc.data(), abc.size())), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexOf(rar::crypto::sha256(abc.data(), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto key = bytesOf("Jefe"), msg = bytesOf("what do ya want for nothing?");
    EXPECT_EQ(hexOf(rar::crypto::hmacSha256(key.data(), key.size(), msg.data(), msg.size())),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // peek() must not disturb the running digest.
    rar::crypto::Sha1 h;
    h.update(abc.data(), 1);
    auto mid = h.peek();
    EXPECT_EQ(hexOf(mid), hexOf(rar::crypto::sha1(abc.data(), 1)));
    // The other two bytes complete "abc", so the final digest must equal the one computed in a
    // single call at the top.
    h.update(abc.data() + 1, 2);
    EXPECT_EQ(hexOf(h.finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Crypto, Pbkdf2MatchesPublishedVectorsAndCheckpoints) {
    auto pw = bytesOf("passwd"), salt = bytesOf("salt");
    // The last argument lists iteration counts, and the result holds one key for each of them, in
    // the same order.
    auto r = rar::crypto::pbkdf2HmacSha256(pw.data(), pw.size(), salt.data(), salt.size(), {1});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(hexOf(r[0]), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    auto pw2 = bytesOf("Password"), salt2 = bytesOf("NaCl");
    // Both counts come out of one call. The key at 80000 is compared with the published value, the
    // one at 16 with a separate run that stops there.
    auto chain = rar::crypto::pbkdf2HmacSha256(pw2.data(), pw2.size(), salt2.data(), salt2.size(), {16, 80000});
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(hexOf(chain[1]), "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
    auto at16 = rar::crypto::pbkdf2HmacSha256(pw2.data(), pw2.size(), salt2.data(), salt2.size(), {16});
    EXPECT_EQ(hexOf(chain[0]), hexOf(at16[0]));
}

TEST(Crypto, AesCbcDecryptsPublishedVectorsInPieces) {
    // The first key has 16 bytes and the second 32, so the key length passed to the constructor
    // has to select AES-128 or AES-256. Each ciphertext is two blocks long.
    struct Case {
        const char *key, *ct, *pt;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"},
    };
    auto iv = unhex("000102030405060708090a0b0c0d0e0f");
    for (const auto& c : cases) {
        auto key = unhex(c.key), ct = unhex(c.ct);
        rar::crypto::AesCbcDecryptor d(key.data(), key.size(), iv.data());
        std::vector<uint8_t> out(ct.size());
        d.decrypt(ct.data(), out.data(), 16); // the chain must carry over between calls
        // CBC combines this block with the ciphertext of the one before. If the decryptor went
        // back to the IV, the first half of out would be right and the second half wrong.
        d.decrypt(ct.data() + 16, out.data() + 16, 16);
        EXPECT_EQ(hexOf(out), c.pt) << c.key;
    }
}

TEST(Crc32, KnownValueAndContinuation) {
    auto s = bytesOf("123456789");
    EXPECT_EQ(rar::crc32(s.data(), s.size()), 0xCBF43926u);
    // The result for the first four bytes is passed in as the starting value for the other five,
    // and must lead to the same CRC as all nine at once.
    uint32_t part = rar::crc32(s.data(), 4);
    EXPECT_EQ(rar::crc32(s.data() + 4, 5, part), 0xCBF43926u);
}

// ------------------------------------------------------------ names

TEST(Safety, UnsafeNamesAreRefused) {
    // Refused are rooted paths, drive letters, network shares, stream names, control characters
    // and steps to a parent. Windows drops trailing dots and blanks, so ". ." and "..." are no
    // ordinary names. Device names stay reserved with an extension, as in "nul.txt", but "console"
    // is just a longer word, and a name may begin with two dots if letters follow.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"a.txt", true},
        {"dir/sub/a.txt", true},
        {"./a.txt", true},
        {"dir\\a.txt", true},
        {"..\u00e9t\u00e9/x", true},
        {"/etc/passwd", false},
        {"\\Windows\\x", false},
        {"C:/x", false},
        {"C:x", false},
        {"\\\\server\\share\\x", false},
        {"//server/share/x", false},
        {"\\\\?\\C:\\x", false},
        {"../x", false},
        {"a/../../x", false},
        {"a\\..\\x", false},
        {"..", false},
        {"a/. ./x", false},
        {"a/.../x", false},
        {"CON", false},
        {"dir/nul.txt", false},
        {"com1", false},
        {"LPT9.log", false},
        {"aux .c", false},
        {"console", true},
        {"file.txt:stream", false},
        {"a\x01b", false},
        {"", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        // An empty string means the name is accepted; otherwise it holds the reason, which the
        // message prints.
        std::string why = rar::FolderExtractor::checkName(c.name, &parts);
        EXPECT_EQ(why.empty(), c.ok) << "'" << c.name << "': " << why;
    }
}

TEST(Safety, LinkTargetsStayInsideTheDestination) {
    // A target counts from the folder that holds the link. "../../a.txt" from "d/e/l" climbs two
    // levels and lands at the destination's top, but from "d/l" it climbs out. In "x/../../../a"
    // the step into x makes up for only one of the three climbs.
    struct Case {
        const char *link, *target;
        bool ok;
    } cases[] = {
        {"l", "a.txt", true},
        {"d/l", "../a.txt", true},
        {"d/e/l", "../../a.txt", true},
        {"l", "../a.txt", false},
        {"d/l", "../../a.txt", false},
        {"d/l", "x/../../../a", false},
        {"l", "/etc/passwd", false},
        {"l", "C:\\Windows", false},
        {"l", "\\\\server\\share", false},
        {"l", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rar::FolderExtractor::checkLinkTarget(c.link, c.target).empty(), c.ok)
            << c.link << " -> " << c.target;
}

// ------------------------------------------------------------ locating the archive

std::vector<std::string> names(rar::Archive& a) {
    // Keeps the archive's own order, so two lists are equal only if the entries also come in the
    // same sequence.
    std::vector<std::string> n;
    for (const auto& e : a.entries()) n.push_back(e.name);
    return n;
}

TEST(Locate, ArchiveBehindAnSfxImageIsFound) {
    for (const char* f : {"test_read_format_rar.rar", "test_read_format_rar5_stored.rar"}) {
        auto plain = rar::Archive::openFile(rartest::utf8(fixture(f)), {});
        // A stub image larger than one scan chunk, containing decoy markers
        // without a valid header behind them.
        std::vector<uint8_t> img(70000, 0x90);
        // The string literals add a NUL of their own, so the copies below take exactly 7 and 8
        // bytes, the lengths of the two signatures.
        const char decoy4[] = "Rar!\x1a\x07\x00";
        const char decoy5[] = "Rar!\x1a\x07\x01\x00";
        std::memcpy(img.data() + 100, decoy4, 7);
        // The marker fills bytes 65533 to 65540, three before 65536 and five from there on, so a
        // scan that looks at each chunk by itself never sees it whole.
        std::memcpy(img.data() + 65533, decoy5, 8); // across the scan chunk border
        auto arcBytes = rartest::readAll(fixture(f));
        std::vector<uint8_t> sfx = img;
        sfx.insert(sfx.end(), arcBytes.begin(), arcBytes.end());
        auto a = rar::Archive::open(rar::makeMemorySource(sfx), nullptr, {});
        // 70000 here: the search has to pass both decoys and stop at the first marker that has an
        // archive behind it.
        EXPECT_EQ(a->archiveOffset(), img.size()) << f;
        EXPECT_EQ(names(*a), names(*plain)) << f;
        VectorSink s1, s2;
        a->extract(0, s1);
        plain->extract(0, s2);
        EXPECT_EQ(s1.data, s2.data);
        // The same through a window that starts at the archive.
        auto w = rar::Archive::open(rar::makeOffsetSource(rar::makeMemorySource(sfx), img.size()), nullptr, {});
        // The offset is relative to the source that was handed in, so a window that already skips
        // the stub reports 0.
        EXPECT_EQ(w->archiveOffset(), 0u);
        EXPECT_EQ(names(*w), names(*plain));
    }
}

TEST(Locate, DataWithoutArchiveIsRejected) {
    std::vector<uint8_t> junk(5000, 'x');
    try {
        rar::Archive::open(rar::makeMemorySource(junk), nullptr, {});
        FAIL() << "opened junk";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::NotArchive);
    }
}

TEST(Locate, SignaturesAreRecognisedExactly) {
    using rar::Signature;
    // Here available is how many bytes the function may look at, which can be fewer than the
    // vector holds. A signature that is cut off must not match.
    struct Case {
        std::vector<uint8_t> bytes;
        size_t available;
        Signature expected;
    };
    // The eighth byte is deliberately not part of the RAR 4 signature: seven bytes are enough for
    // a match, and what follows has no influence.
    const std::vector<uint8_t> v4 = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00, 0xff};
    const std::vector<uint8_t> v5 = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00};
    std::vector<Case> cases = {
        {v4, 8, Signature::Rar4},
        {v4, 7, Signature::Rar4},
        {v4, 6, Signature::None},
        {v5, 8, Signature::Rar5},
        {v5, 7, Signature::None}, // the last byte of a RAR 5 signature is not there
        {{0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x01}, 8, Signature::None},
        {{0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x02, 0x00}, 8, Signature::None},
    };
    // Any other byte in the shared part spoils both.
    for (size_t k = 0; k < 6; ++k) {
        for (const auto* base : {&v4, &v5}) {
            std::vector<uint8_t> b = *base;
            // Flips one bit, which for letters changes only the case: 0x52 "R" becomes 0x72 "r".
            // The loops add 12 cases, six positions in each of the two signatures.
            b[k] ^= 0x20;
            cases.push_back({b, 8, Signature::None});
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(rar::signatureAt(c.bytes.data(), c.available), c.expected)
            << testing::PrintToString(c.bytes) << " with " << c.available << " bytes";
    }
}

// ------------------------------------------------------------ volumes

TEST(Volumes, OldStyleNamesAreFollowed) {
    brevix::test::TempFolder dir("vol");
    const char* ext[] = {".rar", ".r00", ".r01", ".r02", ".r03", ".r04"};
    for (int i = 0; i < 6; ++i)
        fs::copy_file(fixture("test_rar_multivolume_multiple_files.part" + std::to_string(i + 1) + ".rar"),
                      dir.Path() / (std::string("set") + ext[i]));
    auto a = rar::Archive::openFile(rartest::utf8(dir.Path() / "set.rar"), {});
    ASSERT_EQ(a->entries().size(), 2u);
    EXPECT_TRUE(a->warnings().empty());
    for (size_t i = 0; i < a->entries().size(); ++i) {
        VectorSink s;
        a->extract(i, s);
        EXPECT_EQ(rartest::sha256Hex(s.data), "ee16390e87152d7dec632ae2b37566da6135966e46b5166e6f40a1c827fa61ad");
    }
}

TEST(Volumes, MissingVolumeIsReportedNotFatal) {
    brevix::test::TempFolder dir("vol");
    for (int i = 1; i <= 3; ++i) {
        std::string n = "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar";
        fs::copy_file(fixture(n), dir.Path() / n);
    }
    auto a = rar::Archive::openFile(rartest::utf8(dir.Path() / "test_read_format_rar5_multiarchive.part01.rar"), {});
    EXPECT_FALSE(a->warnings().empty());
    bool someFailed = false;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            a->test(i);
        } catch (const rar::Error& e) {
            someFailed = true;
            EXPECT_EQ(e.kind(), rar::ErrorKind::Truncated) << e.what();
        }
    }
    EXPECT_TRUE(someFailed);
}

// ------------------------------------------------------------ passwords, limits, solid

TEST(Passwords, WrongPasswordFailsOnlyItsEntry) {
    auto a = rar::Archive::openFile(rartest::utf8(fixture("test_read_format_rar5_encrypted.rar")),
                                    withPasswords({"password"}));
    // Outcomes are gathered by name and compared as one table, so a mismatch shows the results of
    // all entries together.
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            a->test(i);
            result[a->entries()[i].name] = "ok";
        } catch (const rar::Error& e) {
            result[a->entries()[i].name] = rar::errorKindName(e.kind());
        }
    }
    std::map<std::string, std::string> expected = {
        {"a.txt", "ok"}, {"b.txt", "ok"}, {"c.txt", "ok"}, {"d.txt", rar::errorKindName(rar::ErrorKind::BadPassword)}};
    EXPECT_EQ(result, expected);
}

TEST(Passwords, EncryptedHeadersNeedTheRightPassword) {
    for (const char* f : {"junrar_rar4-encrypted-junrar.rar", "junrar_rar5unpack_m3-enc-hp.rar"}) {
        std::string p = rartest::utf8(fixture(f));
        // Turns the result of opening into text, so that success and each kind of error can be
        // compared the same way. Since the headers themselves are encrypted, the password is
        // already needed here and not only at extraction.
        auto kindOf = [&](rar::Options o) {
            try {
                rar::Archive::openFile(p, std::move(o));
                return std::string("opened");
            } catch (const rar::Error& e) {
                return std::string(rar::errorKindName(e.kind()));
            }
        };
        // Without a callback the error is NeedPassword. Once a password has been offered and was
        // wrong it is BadPassword, and a wrong first attempt must not prevent a right second one.
        EXPECT_EQ(kindOf({}), rar::errorKindName(rar::ErrorKind::NeedPassword)) << f;
        EXPECT_EQ(kindOf(withPasswords({"nope"})), rar::errorKindName(rar::ErrorKind::BadPassword)) << f;
        EXPECT_EQ(kindOf(withPasswords({"nope", "junrar"})), "opened") << f;
    }
}

TEST(Limits, DictionaryLargerThanTheCapIsRefused) {
    rar::Options o;
    o.maxDictionary = 1 << 20;
    auto a = rar::Archive::openFile(rartest::utf8(fixture("junrar_rar5unpack_m3-plain-32m.rar")), o);
    try {
        a->test(0);
        FAIL() << "a 32 MiB dictionary passed a 1 MiB cap";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Limit) << e.what();
    }
}

TEST(Solid, EntriesCanBeExtractedOutOfOrder) {
    for (const char* f : {"test_read_format_rar5_solid.rar", "junrar_rar4-solid.rar"}) {
        auto seq = rar::Archive::openFile(rartest::utf8(fixture(f)), {});
        // The reference: each entry extracted once, front to back, the order in which a solid run
        // is packed.
        std::vector<std::vector<uint8_t>> inOrder;
        for (size_t i = 0; i < seq->entries().size(); ++i) {
            VectorSink s;
            seq->extract(i, s);
            inOrder.push_back(s.data);
        }
        auto rnd = rar::Archive::openFile(rartest::utf8(fixture(f)), {});
        size_t n = rnd->entries().size();
        ASSERT_GE(n, 3u);
        // Starting with the last entry makes the decoder work through those before it, and entry 0
        // then sends it back to the start. The middle entry comes twice to cover a repeat right
        // after itself. With three entries the order is 2, 0, 1, 1.
        for (size_t i : {n - 1, size_t(0), n / 2, n / 2}) {
            VectorSink s;
            rnd->extract(i, s);
            EXPECT_EQ(s.data, inOrder[i]) << f << " entry " << i;
        }
    }
}

// Counts the bytes read through it, so a test can tell how much an entry re-read.
class CountingSource : public rar::ByteSource {
  public:
    explicit CountingSource(std::vector<uint8_t> b) : inner_(rar::makeMemorySource(std::move(b))) {}
    uint64_t size() const override { return inner_->size(); }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        const size_t got = inner_->readAt(offset, dst, n);
        // Adds what was really delivered, not what was asked for, so a short read at the end of
        // the data is not counted too high.
        read += got;
        return got;
    }
    uint64_t read = 0;

  private:
    std::shared_ptr<rar::ByteSource> inner_;
};

// A damaged entry of a solid run (a decoder error, not only a checksum)
// fails the later entries of the run at once, each with its own message,
// instead of replaying the run from its start for each of them.
TEST(Solid, ADamagedEntryFailsTheRestOfItsRunAtOnce) {
    for (const char* f : {"test_read_format_rar5_solid.rar", "junrar_rar4-solid.rar"}) {
        const std::vector<uint8_t> good = rartest::readAll(fixture(f));
        auto orig = rar::Archive::open(rar::makeMemorySource(good), nullptr, {});
        const size_t n = orig->entries().size();
        ASSERT_GE(n, 3u) << f;
        // Gives the place of entry 1's packed data within the archive, which is the range of bytes
        // the loop changes one at a time.
        const rar::DataSegment seg = orig->entries()[1].segments.at(0);
        // The first change of entry 1's data that the decoder itself notices.
        bool found = false;
        for (uint64_t at = seg.offset; at < seg.offset + seg.size && !found; ++at) {
            // A fresh copy for each position, so one changed byte is under test and earlier
            // changes do not add up.
            std::vector<uint8_t> bad = good;
            bad[size_t(at)] ^= 0x5a;
            // The test keeps its own pointer to the source the archive reads from, so it can look
            // at the byte count between calls.
            auto src = std::make_shared<CountingSource>(bad);
            auto a = rar::Archive::open(src, nullptr, {});
            // Lies before the changed byte, so it must pass; an error here would escape and fail
            // the test.
            a->test(0);
            try {
                a->test(1);
                // The change had no visible effect, so the next byte is tried.
                continue;
            } catch (const rar::Error& e) {
                // With a mere checksum mismatch the decoder went through to the end of the entry
                // and the run is not broken, so this position does not serve.
                if (e.kind() == rar::ErrorKind::Checksum) continue;
            }
            found = true;
            SCOPED_TRACE(std::string(f) + ": byte " + std::to_string(at) + " changed");
            for (size_t i = 2; i < n; ++i) {
                const uint64_t before = src->read;
                try {
                    a->test(i);
                    ADD_FAILURE() << "entry " << i << " passed after the run broke";
                } catch (const rar::Error& e) {
                    // The later entries have not been decoded, so a checksum error would be a
                    // false claim about them. The message has to name entry 1, where the damage
                    // is.
                    EXPECT_NE(e.kind(), rar::ErrorKind::Checksum) << e.what();
                    EXPECT_NE(std::string(e.what()).find(a->entries()[1].name), std::string::npos)
                        << "entry " << i << ": " << e.what();
                }
                // An unchanged count proves that the error came from what the archive remembers
                // about the run.
                EXPECT_EQ(src->read, before) << "entry " << i << " read the archive again";
            }
            // Entries before the damage still decode; a fresh start of the run
            // after them is fine too.
            a->test(0);
        }
        // If no position broke the decoder, none of the checks above would have run and the test
        // would pass without showing anything.
        EXPECT_TRUE(found) << f;
    }
}

// An earlier entry's checksum mismatch leaves the decoder in step: a later
// entry extracted first still decodes, and the mismatch is reported against
// the entry it belongs to.
TEST(Solid, AnEarlierChecksumMismatchStaysWithItsEntry) {
    std::vector<uint8_t> bytes = rartest::readAll(fixture("junrar_rar4-solid.rar"));
    std::vector<std::vector<uint8_t>> want;
    uint32_t crc1 = 0;
    {
        auto a = rar::Archive::open(rar::makeMemorySource(bytes), nullptr, {});
        ASSERT_GE(a->entries().size(), 3u);
        // Taken from the intact archive, to serve as the search pattern for the header below.
        crc1 = a->entries()[1].crc32;
        for (size_t i = 0; i < a->entries().size(); ++i) {
            VectorSink s;
            a->extract(i, s);
            want.push_back(s.data);
        }
    }
    // Entry 1's stored CRC (16 bytes into its RAR 4 file header) changed, the
    // header's own checksum made to match.
    size_t at = SIZE_MAX;
    // The CRC is stored low byte first. It lies 16 bytes into the header, so the search starts at
    // 16, and bytes[i - 14] is the header's third byte, its type, where 0x74 marks a file. For a
    // header at 20, the CRC is at 36 and the type at 22.
    for (size_t i = 16; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == uint8_t(crc1) && bytes[i + 1] == uint8_t(crc1 >> 8) && bytes[i + 2] == uint8_t(crc1 >> 16) &&
            bytes[i + 3] == uint8_t(crc1 >> 24) && bytes[i - 14] == 0x74) {
            // With two matches it would be unclear which header belongs to entry 1, so the test
            // stops before it changes one.
            ASSERT_EQ(at, SIZE_MAX) << "the CRC appears twice";
            at = i;
        }
    ASSERT_NE(at, SIZE_MAX);
    // One bit is enough: the packed data stays intact and decodes as before, but no longer agrees
    // with the stored value.
    bytes[at] ^= 1;
    // The header's size is in its bytes 5 and 6, low byte first: 0x34 and 0x01 give 0x134, or 308.
    const size_t head = at - 16, headSize = size_t(bytes[head + 5] | bytes[head + 6] << 8);
    // The header checksum covers everything after its own two bytes, and only the low 16 bits of
    // the CRC are stored. It has to be computed after the CRC field was changed, or the header
    // would be rejected before any entry is reached.
    const uint32_t hc = rar::crc32(bytes.data() + head + 2, headSize - 2);
    bytes[head] = uint8_t(hc);
    bytes[head + 1] = uint8_t(hc >> 8);

    auto a = rar::Archive::open(rar::makeMemorySource(bytes), nullptr, {});
    const size_t n = a->entries().size();
    // The last entry is reached by decoding past entry 1, and entry 2 then needs the run started
    // again. Both must come out right although entry 1 does not match its CRC.
    for (size_t i : {n - 1, size_t(2)}) {
        VectorSink s;
        a->extract(i, s);
        EXPECT_EQ(s.data, want[i]) << "entry " << i;
    }
    try {
        a->test(1);
        ADD_FAILURE() << "entry 1 passed with a changed CRC";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Checksum) << e.what();
    }
}

// Decoders of one archive hand their window and model memory on without
// clearing it: what an earlier entry left there must never show in a later
// one, also where damaged data reaches back before the entry's start. Each
// change of the last entry's data decodes the same (bytes and error) after
// the other entries as in an archive opened for it alone.
TEST(Memory, AnEntryNeverSeesWhatAnEarlierOneLeft) {
    const std::string next = "next/";
    for (std::string f : {"sharpcompress_Rar.rar", "test_read_format_rar_compress_best.rar",
                          "junrar_BoatModernEnglish-audio-text-unpack30.rar", "next/sharpcompress_Rar15.rar",
                          "test_read_format_rar5_win32.rar"}) {
        const std::vector<uint8_t> good = rartest::readAll(fixture(f));
        auto orig = rar::Archive::open(rar::makeMemorySource(good), nullptr, {});
        std::vector<size_t> packed;
        // Chosen are entries that are compressed, not empty and stored in one piece: stored ones
        // use no decoder, and a single segment lets an offset within the entry be turned directly
        // into a file position.
        for (size_t i = 0; i < orig->entries().size(); ++i)
            if (orig->entries()[i].method != 0 && orig->entries()[i].unpackedSize > 0 &&
                orig->entries()[i].segments.size() == 1)
                packed.push_back(i);
        // One entry to damage and at least one other to fill the memory before it.
        ASSERT_GE(packed.size(), 2u) << f;
        // In a solid archive a later entry is meant to build on earlier ones, so the comparison
        // would make no sense.
        ASSERT_FALSE(orig->isSolid()) << f;
        const size_t last = packed.back();
        const rar::DataSegment seg = orig->entries()[last].segments[0];
        // Returns the outcome as text together with the bytes written up to then, so that partial
        // output before an error is compared as well.
        auto result = [&](rar::Archive& a) {
            VectorSink s;
            std::string r;
            try {
                a.extract(last, s);
                r = "ok";
            } catch (const rar::Error& e) {
                r = std::string(rar::errorKindName(e.kind())) + ": " + e.what();
            }
            return std::make_pair(r, s.data);
        };
        int differentResults = 0;
        // The first 14 rounds change the first 14 bytes of the data; the other six are spread over
        // it in eighths. For 8000 bytes they fall at 1000, 2000 and so on up to 6000.
        for (uint64_t k = 0; k < 20; ++k) {
            std::vector<uint8_t> bad = good;
            // Most at the start, where damaged tables send matches back past it.
            const uint64_t at = seg.offset + (k < 14 ? k : (k - 13) * seg.size / 8);
            // The mask runs from 0x21 to 0x47 and is never zero, so each round really changes its
            // byte.
            bad[size_t(at)] ^= uint8_t(0x21 + 2 * k);
            auto alone = rar::Archive::open(rar::makeMemorySource(bad), nullptr, {});
            const auto want = result(*alone);
            auto after = rar::Archive::open(rar::makeMemorySource(bad), nullptr, {});
            for (size_t i : packed) {
                if (i == last) continue;
                try {
                    // The result does not matter here; the call is made for what it leaves behind
                    // in the shared memory.
                    after->test(i);
                } catch (const rar::Error&) {
                }
            }
            const auto got = result(*after);
            EXPECT_EQ(got.first, want.first) << f << ": byte " << at;
            // Compared inside EXPECT_TRUE, so a failure prints the position and not two complete
            // buffers.
            EXPECT_TRUE(got.second == want.second) << f << ": byte " << at << " decodes differently";
            if (want.first != "ok") ++differentResults;
        }
        // If all changes decoded without an error, the damaged cases this test is about would not
        // have occurred.
        EXPECT_GT(differentResults, 0) << f << ": no change was noticed";
    }
}

TEST(Progress, ReportsAndCancels) {
    auto a = rar::Archive::openFile(rartest::utf8(fixture("junrar_rar5unpack_m3-plain-32m.rar")), {});
    uint64_t last = 0;
    try {
        a->test(0, [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(total, a->entries()[0].unpackedSize);
            EXPECT_GE(done, last);
            last = done;
            // Returning false asks for the cancellation, so it happens at the first report of 8
            // MiB or more.
            return done < (8u << 20);
        });
        FAIL() << "not cancelled";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Cancelled);
    }
    // The callback stores the amount before it decides, so last is the report that cancelled. It
    // must have reached the limit and still be short of the full size, or the entry was simply
    // decoded to its end.
    EXPECT_GE(last, 8u << 20);
    EXPECT_LT(last, a->entries()[0].unpackedSize);
    a->test(0); // still usable afterwards
}

} // namespace

// One naming rule for rarx and the self-extractors.
TEST(Volumes, NamesOfLaterVolumes) {
    // The index counts from the first volume, which is 0. In numbered names it is added to the
    // number: part01 and 9 give part10. The width is kept as a minimum, so 99 grows to 100, and
    // the ending becomes .rar even after .exe. Only the file name is examined, so "d.part1/x" does
    // not count as numbered.
    struct Case {
        const char* first;
        unsigned index;
        const char* name;
    } cases[] = {
        {"dir/x.part1.rar", 1, "dir/x.part2.rar"},
        {"dir/x.part01.exe", 9, "dir/x.part10.rar"},
        {"x.PART9.rar", 1, "x.PART10.rar"},
        {"x.part001.rar", 0, "x.part001.rar"},
        {"x.rar", 1, "x.r00"},
        {"x.exe", 100, "x.r99"},
        {"x.rar", 101, "x.s00"},
        {"x.rar", 900, "x.z99"},
        {"x.rar", 901, ""},
        {"d.part1/x", 1, "d.part1/x.r00"},
        {"noext", 2, "noext.r01"},
        // Numbered without "part": from 0 or 1, any width.
        {"dir/NAME.000.rar", 1, "dir/NAME.001.rar"},
        {"NAME.000.rar", 10, "NAME.010.rar"},
        {"NAME.0.rar", 12, "NAME.12.rar"},
        {"NAME.1.rar", 1, "NAME.2.rar"},
        {"NAME.99.rar", 1, "NAME.100.rar"},
        {"NAME.00000000000000000000.rar", 3, "NAME.00000000000000000003.rar"},
        {"x.part00.rar", 1, "x.part01.rar"},
        {"d.1/x.rar", 1, "d.1/x.r00"},
        {".000.rar", 1, ".000.r00"},
        {"x.000", 1, "x.r00"},
    };
    // Names without a number take the old scheme: index less one, its hundreds moving the letter
    // on from r and the rest giving two digits. 101 leaves 100, hence .s00; 900 leaves 899, hence
    // .z99. After z there is no letter left, and 901 yields an empty string.
    for (const auto& c : cases) EXPECT_EQ(rar::volumeName(c.first, c.index), c.name) << c.first << " " << c.index;
}
