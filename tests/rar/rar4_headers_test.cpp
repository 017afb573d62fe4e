// RAR 1.5-4.x headers made by hand: embedded comments, names without the
// Unicode form, damaged and cut-short archives, older formats, volume sets
// under numbered names; solid RAR 1.5 streams and the older ciphers.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "rar/archive.hpp"
#include "rar/common/crc32.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A block: CRC16, type, flags, size, then body. The checksum covers the
// header after its own field, or only its first crcEnd bytes when given.
Bytes block(uint8_t type, uint16_t flags, const Bytes& body, size_t crcEnd = 0) {
    Bytes h = {0, 0, type};
    put16(h, flags);
    put16(h, unsigned(7 + body.size()));
    h.insert(h.end(), body.begin(), body.end());
    const size_t end = crcEnd ? crcEnd : h.size();
    const uint32_t crc = rar::crc32(h.data() + 2, end - 2);
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    return h;
}

Bytes signature() {
    return {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
}

Bytes mainHead(uint16_t flags = 0) {
    return block(0x73, flags, Bytes(6, 0));
}

struct File {
    Bytes name;
    Bytes data;
    uint8_t host = 0;   // 0 DOS, 2 Windows, 3 Unix
    uint16_t flags = 0; // besides the long-block flag
    uint32_t crcOf = 0; // CRC32 of the whole file when data is only a part
    uint32_t unpacked = UINT32_MAX;
    Bytes afterName; // embedded comment block
    bool shortCrc = false;
    uint8_t unpVer = 20;   // made for RAR 2.0
    uint8_t method = 0x30; // stored
};

File fileOf(Bytes name, Bytes data) {
    File f;
    f.name = std::move(name);
    f.data = std::move(data);
    return f;
}

Bytes fileBlock(const File& f) {
    Bytes body;
    put32(body, uint32_t(f.data.size()));
    put32(body, f.unpacked == UINT32_MAX ? uint32_t(f.data.size()) : f.unpacked);
    body.push_back(f.host);
    put32(body, f.crcOf ? f.crcOf : rar::crc32(f.data.data(), f.data.size()));
    put32(body, 0x5a6b1234); // a DOS time
    body.push_back(f.unpVer);
    body.push_back(f.method);
    put16(body, unsigned(f.name.size()));
    put32(body, f.host == 3 ? 0100644 : 0x20);
    body.insert(body.end(), f.name.begin(), f.name.end());
    const size_t fixedEnd = 7 + body.size();
    body.insert(body.end(), f.afterName.begin(), f.afterName.end());
    Bytes b = block(0x74, uint16_t(0x8000 | f.flags), body, f.shortCrc ? fixedEnd : 0);
    b.insert(b.end(), f.data.begin(), f.data.end());
    return b;
}

Bytes archive(const std::vector<File>& files, uint16_t mainFlags = 0, const Bytes& mainComment = {},
              uint16_t endFlags = 0) {
    Bytes a = signature();
    if (mainComment.empty()) {
        Bytes m = mainHead(mainFlags);
        a.insert(a.end(), m.begin(), m.end());
    } else {
        Bytes body(6, 0);
        body.insert(body.end(), mainComment.begin(), mainComment.end());
        Bytes m = block(0x73, mainFlags, body, 13);
        a.insert(a.end(), m.begin(), m.end());
    }
    for (const File& f : files) {
        Bytes b = fileBlock(f);
        a.insert(a.end(), b.begin(), b.end());
    }
    Bytes end = block(0x7b, endFlags, {});
    a.insert(a.end(), end.begin(), end.end());
    return a;
}

// A stored comment block as RAR 1.5-2.0 embed it in a header.
Bytes commentBlock(const std::string& text) {
    Bytes body;
    put16(body, unsigned(text.size()));
    body.push_back(15);
    body.push_back(0x30);
    put16(body, rar::crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()) & 0xffff);
    body.insert(body.end(), text.begin(), text.end());
    return block(0x75, 0, body);
}

class VectorSink : public rar::OutputSink {
  public:
    void write(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
    Bytes data;
};

std::unique_ptr<rar::Archive> openBytes(const Bytes& b) {
    return rar::Archive::open(rar::makeMemorySource(b), nullptr, {});
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

#ifndef _WIN32
// What rarx prints on stderr, and its exit code.
std::pair<int, std::string> rarx(const std::string& args, const fs::path& dir) {
    const fs::path err = dir / "stderr.txt";
    int rc = rartest::runCommand(rartest::shellQuote(RARX_EXE) + " " + args + " >/dev/null 2>" +
                                 rartest::shellQuote(rartest::utf8(err)));
    auto b = rartest::readAll(err);
    return {rc, std::string(b.begin(), b.end())};
}
#endif

// ------------------------------------------------------------ comments

TEST(Rar4Headers, EmbeddedCommentsAreAcceptedOnlyWhereFlagged) {
    File f = fileOf(bytesOf("NOTE.TXT"), bytesOf("hello"));
    f.afterName = commentBlock("a file comment");
    f.flags = 0x0008;
    f.shortCrc = true;
    struct Case {
        const char* what;
        uint16_t mainFlags;
        uint16_t fileFlags;
        bool opens;
    } cases[] = {
        {"both comments flagged", 0x0002, 0x0008, true},
        {"file comment not flagged", 0x0002, 0x0000, false},
        {"archive comment not flagged", 0x0000, 0x0008, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File g = f;
        g.flags = c.fileFlags;
        Bytes a = archive({g}, c.mainFlags, commentBlock("an archive comment"));
        try {
            auto arc = openBytes(a);
            EXPECT_TRUE(c.opens);
            ASSERT_EQ(arc->entries().size(), 1u);
            EXPECT_EQ(arc->entries()[0].name, "NOTE.TXT");
            VectorSink s;
            arc->extract(0, s);
            EXPECT_EQ(s.data, bytesOf("hello"));
        } catch (const rar::Error& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_EQ(e.kind(), rar::ErrorKind::Corrupt) << e.what();
        }
    }
}

// A RAR 3.x service header named CMT holding the archive comment: the
// layout of a file header, the text (stored or packed) as its data.
Bytes commentService(const Bytes& data, uint32_t unpacked, uint32_t crc, uint8_t host, uint8_t unpVer = 29,
                     uint8_t method = 0x30) {
    Bytes body;
    put32(body, uint32_t(data.size()));
    put32(body, unpacked);
    body.push_back(host);
    put32(body, crc);
    put32(body, 0x5a6b1234);
    body.push_back(unpVer);
    body.push_back(method);
    put16(body, 3);
    put32(body, 0);
    for (char c : std::string("CMT")) body.push_back(uint8_t(c));
    Bytes b = block(0x7a, 0x8000, body);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

uint32_t crcOf(const std::string& s) {
    return rar::crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// An archive with one file, and `extra` (comment blocks) between the main header and the file.
Bytes withBlocks(const Bytes& extra, uint16_t mainFlags = 0, const Bytes& inMain = {}) {
    Bytes a = archive({fileOf(bytesOf("a.txt"), bytesOf("the file"))}, mainFlags, inMain);
    const size_t afterMain = 7 + (a[7 + 5] | (a[7 + 6] << 8));
    a.insert(a.begin() + ptrdiff_t(afterMain), extra.begin(), extra.end());
    return a;
}

// The packed comment of a real RAR 2.0 archive ("RARcomment", RAR 2.0 method).
Bytes packedComment20() {
    const auto f = rartest::readAll(brevix::test::FixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar");
    const size_t at = 7 + 13;
    const size_t size = f.at(at + 5) | (f.at(at + 6) << 8);
    return Bytes(f.begin() + ptrdiff_t(at + 13), f.begin() + ptrdiff_t(at + size));
}

TEST(Rar4Headers, ArchiveCommentsOfEveryKind) {
    const auto real = rar::Archive::openFile(
        rartest::utf8(brevix::test::FixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar"), {});
    EXPECT_EQ(real->comment(), "RARcomment");
    EXPECT_EQ(real->commentNote(), "");

    const std::string dosText = "line one\r\nl\x82ne two\r\n"; // CP437, DOS line ends
    const std::string dosShown = "line one\nl\xc3\xa9ne two\n";
    auto oldBlock = [](const std::string& text, uint16_t crc, uint8_t unpVer = 15, uint8_t method = 0x30,
                       const Bytes& packed = {}) {
        Bytes body;
        put16(body, unsigned(text.size()));
        body.push_back(unpVer);
        body.push_back(method);
        put16(body, crc);
        const Bytes data = packed.empty() ? bytesOf(text) : packed;
        body.insert(body.end(), data.begin(), data.end());
        return block(0x75, 0, body);
    };
    // RAR 3.x sets the main header's comment flag too, and may add a byte after
    // its fixed fields: the comment is still the CMT header's.
    Bytes rar3 = signature();
    for (const Bytes& b :
         {block(0x73, 0x0002 | 0x0200, {0, 0, 0, 0, 0, 0, 29}), commentService(bytesOf("three"), 5, crcOf("three"), 2),
          fileBlock(fileOf(bytesOf("a.txt"), bytesOf("the file"))), block(0x7b, 0, {})})
        rar3.insert(rar3.end(), b.begin(), b.end());
    Bytes big(300 << 10, 'x');
    Bytes cut = withBlocks(commentService(bytesOf("a comment"), 9, crcOf("a comment"), 3));
    cut.resize(cut.size() - 7 - (32 + 5 + 8) - 3); // no end block, no file, part of the comment
    struct Case {
        const char* what;
        Bytes archive;
        std::string comment; // expected text, empty: none
        const char* note;    // part of the note, or nullptr for none
    } cases[] = {
        {"in the main header, stored", withBlocks({}, 0x0002, oldBlock(dosText, crcOf(dosText) & 0xffff)), dosShown,
         nullptr},
        // Larger than any other first header may be.
        {"in the main header, 6000 bytes",
         withBlocks({}, 0x0002, oldBlock(std::string(6000, '-'), crcOf(std::string(6000, '-')) & 0xffff)),
         std::string(6000, '-'), nullptr},
        {"in the main header, damaged", withBlocks({}, 0x0002, oldBlock(dosText, ~crcOf(dosText) & 0xffff)), "",
         "checksum"},
        // Decoded by whatever decodes RAR 1.5 files; these bytes are RAR 2.0 data, never the text.
        {"in the main header, RAR 1.5 method",
         withBlocks({}, 0x0002, oldBlock("RARcomment", crcOf("RARcomment") & 0xffff, 15, 0x33, packedComment20())), "",
         ""},
        {"separate comment block", withBlocks(oldBlock(dosText, crcOf(dosText) & 0xffff)), dosShown, nullptr},
        {"CMT service header, DOS host",
         withBlocks(commentService(bytesOf(dosText), uint32_t(dosText.size()), crcOf(dosText), 0)), dosShown, nullptr},
        {"CMT service header, Unix host, UTF-8",
         withBlocks(commentService(bytesOf("caf\xc3\xa9\n"), 6, crcOf("caf\xc3\xa9\n"), 3)), "caf\xc3\xa9\n", nullptr},
        {"CMT service header, RAR 2.0 method",
         withBlocks(commentService(packedComment20(), 10, crcOf("RARcomment"), 2, 20, 0x33)), "RARcomment", nullptr},
        {"CMT service header, comment flag in the main header", rar3, "three", nullptr},
        {"CMT service header, damaged", withBlocks(commentService(bytesOf("a comment"), 9, crcOf("a commenT"), 3)), "",
         "checksum"},
        {"CMT service header, too large",
         withBlocks(commentService(big, uint32_t(big.size()), rar::crc32(big.data(), big.size()), 3)), "",
         "larger than 256 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto arc = openBytes(c.archive);
        EXPECT_EQ(arc->comment(), c.comment);
        if (c.note) {
            EXPECT_FALSE(arc->commentNote().empty());
            EXPECT_NE(arc->commentNote().find(c.note), std::string::npos) << arc->commentNote();
        } else {
            EXPECT_EQ(arc->commentNote(), "");
        }
        EXPECT_TRUE(arc->warnings().empty());
        // The archive reads as without a comment.
        ASSERT_EQ(arc->entries().size(), 1u);
        EXPECT_EQ(arc->entries()[0].name, "a.txt");
        VectorSink s;
        arc->extract(0, s);
        EXPECT_EQ(s.data, bytesOf("the file"));
    }
    // The comment itself cut short: the archive opens with a note.
    auto arc = openBytes(cut);
    EXPECT_EQ(arc->comment(), "");
    EXPECT_NE(arc->commentNote().find("cut short"), std::string::npos) << arc->commentNote();
}

#ifndef _WIN32
// rarx l prints the comment before the listing, indented, with control
// characters and bidirectional overrides escaped and its line breaks kept.
TEST(Rar4Headers, RarxListsTheComment) {
    brevix::test::TempFolder dir("rar4cmt");
    const std::string text = "first line\r\nsecond\x1b[31m line\r\n\xe2\x80\xae"
                             "evil.exe\r\n";
    writeFile(dir.Path() / "c.rar", withBlocks(commentService(bytesOf(text), uint32_t(text.size()), crcOf(text), 3)));
    Bytes damaged = withBlocks(commentService(bytesOf("a comment"), 9, 1234, 3));
    writeFile(dir.Path() / "d.rar", damaged);
    struct Case {
        fs::path archive;
        std::string comment; // what stdout holds before the column titles
        const char* note;
        const char* entry; // listed after the titles
    } cases[] = {
        {dir.Path() / "c.rar", "comment:\n  first line\n  second\\x1b[31m line\n  \\u202eevil.exe\n", nullptr, "a.txt"},
        {brevix::test::FixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar", "comment:\n  RARcomment\n", nullptr,
         "FILE2.TXT"},
        {dir.Path() / "d.rar", "", "rarx: note: the archive comment is not shown: its checksum does not match",
         "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rartest::utf8(c.archive));
        const fs::path out = dir.Path() / "out.txt", err = dir.Path() / "err.txt";
        const int rc = rartest::runCommand(
            rartest::shellQuote(RARX_EXE) + " l " + rartest::shellQuote(rartest::utf8(c.archive)) + " >" +
            rartest::shellQuote(rartest::utf8(out)) + " 2>" + rartest::shellQuote(rartest::utf8(err)));
        EXPECT_EQ(rc, 0);
        const auto o = rartest::readAll(out), e = rartest::readAll(err);
        const std::string stdoutText(o.begin(), o.end()), stderrText(e.begin(), e.end());
        const size_t firstLine = stdoutText.find('\n') + 1;
        const size_t titles = stdoutText.find("kind ");
        ASSERT_NE(titles, std::string::npos) << stdoutText;
        EXPECT_EQ(stdoutText.substr(firstLine, titles - firstLine), c.comment) << stdoutText;
        EXPECT_NE(stdoutText.find(c.entry, titles), std::string::npos) << stdoutText;
        if (c.note)
            EXPECT_NE(stderrText.find(c.note), std::string::npos) << stderrText;
        else
            EXPECT_EQ(stderrText, "");
    }
}
#endif

// ------------------------------------------------------------ names
// ------------------------------------------------------------ names

TEST(Rar4Headers, NamesWithoutUnicodeFollowTheirHost) {
    struct Case {
        uint8_t host;
        std::string raw;
        std::string name;
    } cases[] = {
        {3, "caf\xe9", "caf\xc3\xa9"},               // Unix, Latin-1
        {3, "caf\xc3\xa9", "caf\xc3\xa9"},           // Unix, UTF-8
        {3, "\xff\xfe", "\xc3\xbf\xc3\xbe"},         // Unix, not UTF-8
        {0, "caf\x82", "caf\xc3\xa9"},               // DOS, CP437
        {2, "\x8e\x99", "\xc3\x84\xc3\x96"},         // Windows, CP437
        {0, "\xc3\xa9", "\xe2\x94\x9c\xe2\x8c\x90"}, // DOS: CP437 even where UTF-8 would fit
        {3, "dir\\x.txt", "dir/x.txt"},
    };
    for (const Case& c : cases) {
        File f = fileOf(bytesOf(c.raw), bytesOf("x"));
        f.host = c.host;
        auto arc = openBytes(archive({f}));
        ASSERT_EQ(arc->entries().size(), 1u);
        EXPECT_EQ(arc->entries()[0].name, c.name) << "host " << int(c.host);
    }
}

// ------------------------------------------------------------ messages

TEST(Rar4Headers, MessagesSayWhatIsWrong) {
    brevix::test::TempFolder dir("rar4msg");
    Bytes good = archive({fileOf(bytesOf("a.txt"), Bytes(100, 'a'))});

    Bytes damagedMain = good;
    damagedMain[7 + 7] ^= 0x40; // inside the main header's reserved fields

    Bytes cut(good.begin(), good.end() - 7 - 50); // no end block, half the data

    File uni = fileOf(bytesOf("ab"), bytesOf("x"));
    uni.flags = 0x0200;
    // ASCII name, a zero, then the high byte, an opcode for a two-byte
    // character and only one of its bytes.
    uni.name = {'a', 'b', 0, 0x00, 0x80, 0x41};
    Bytes cutName = archive({uni});

    Bytes old = {0x52, 0x45, 0x7e, 0x5e, 0x07, 0x00, 0x00};
    old.resize(100, 0);

    struct Case {
        const char* what;
        Bytes bytes;
        rar::ErrorKind kind; // from opening, or from testing the entry
        bool atOpen;
        const char* says;
    } cases[] = {
        {"damaged first header", damagedMain, rar::ErrorKind::Corrupt, true, "header is damaged"},
        {"single archive cut short", cut, rar::ErrorKind::Truncated, false, "cut short"},
        {"Unicode name cut short", cutName, rar::ErrorKind::Corrupt, true, "damaged file header"},
        {"RAR 1.4 with a damaged first header", old, rar::ErrorKind::Corrupt, true, "header is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            auto arc = openBytes(c.bytes);
            EXPECT_FALSE(c.atOpen);
            ASSERT_EQ(arc->entries().size(), 1u);
            EXPECT_THROW(
                {
                    try {
                        arc->test(0);
                    } catch (const rar::Error& e) {
                        EXPECT_EQ(e.kind(), c.kind);
                        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
                        throw;
                    }
                },
                rar::Error);
        } catch (const rar::Error& e) {
            EXPECT_TRUE(c.atOpen) << e.what();
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
#ifndef _WIN32
        // The same through rarx, testing and extracting; never a word of
        // anything the archive is not.
        const fs::path file = dir.Path() / "a.rar";
        writeFile(file, c.bytes);
        for (const char* cmd : {"t", "x"}) {
            std::string args = std::string(cmd) + " " + rartest::shellQuote(rartest::utf8(file));
            if (cmd[0] == 'x') args += " " + rartest::shellQuote(rartest::utf8(dir.Path() / "out"));
            auto [rc, err] = rarx(args, dir.Path());
            EXPECT_EQ(rc, c.atOpen ? 2 : 1) << cmd;
            EXPECT_NE(err.find(c.says), std::string::npos) << cmd << ": " << err;
            EXPECT_EQ(err.find("not a RAR archive"), std::string::npos) << cmd << ": " << err;
            EXPECT_EQ(err.find("volume"), std::string::npos) << cmd << ": " << err;
        }
#endif
    }
}

// ------------------------------------------------------------ volumes

// A set named NAME.000.rar, NAME.001.rar, ...: the first entry spans the first
// two volumes, the second lives wholly in the third.
TEST(Rar4Headers, NumberedVolumesFromZeroAreFollowed) {
    brevix::test::TempFolder dir("rar4vol");
    Bytes whole(3000);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 7 + i / 251);
    const uint32_t crc = rar::crc32(whole.data(), whole.size());
    File first = fileOf(bytesOf("big.bin"), Bytes(whole.begin(), whole.begin() + 1000));
    first.flags = 0x0002;
    first.crcOf = crc;
    first.unpacked = uint32_t(whole.size());
    File rest = fileOf(bytesOf("big.bin"), Bytes(whole.begin() + 1000, whole.end()));
    rest.flags = 0x0001;
    rest.crcOf = crc;
    rest.unpacked = uint32_t(whole.size());
    File last = fileOf(bytesOf("last.txt"), bytesOf("in the third volume"));
    const uint16_t volume = 0x0001 | 0x0010;
    writeFile(dir.Path() / "NAME.000.rar", archive({first}, volume, {}, 0x0001));
    writeFile(dir.Path() / "NAME.001.rar", archive({rest}, volume, {}, 0x0001));
    writeFile(dir.Path() / "NAME.002.rar", archive({last}, volume));

    auto arc = rar::Archive::openFile(rartest::utf8(dir.Path() / "NAME.000.rar"), {});
    EXPECT_TRUE(arc->isMultiVolume());
    for (const auto& w : arc->warnings()) ADD_FAILURE() << w.text;
    ASSERT_EQ(arc->entries().size(), 2u);
    EXPECT_EQ(arc->entries()[0].name, "big.bin");
    EXPECT_EQ(arc->entries()[1].name, "last.txt");
    VectorSink a, b;
    arc->extract(0, a);
    arc->extract(1, b);
    EXPECT_EQ(a.data, whole);
    EXPECT_EQ(b.data, bytesOf("in the third volume"));
}

// Older copies kept by version keeping are NAME;N with the version flag. Only
// they are hidden by default: a ";N" without the flag, or a flagged name
// whose suffix is no number, is an ordinary name.
TEST(Rar4Headers, OldVersionsOnlyOnRequest) {
    struct Case {
        const char* name;
        uint16_t flags;
        bool old;
    };
    const Case cases[] = {
        {"a.txt;2", 0x0800, true}, {"a.txt;1", 0x0800, true},  {"a.txt", 0x0800, false},
        {"b.txt;1", 0, false},     {"c.txt;x", 0x0800, false}, {"d.txt;", 0x0800, false},
    };
    std::vector<File> files;
    for (const Case& c : cases) {
        File f = fileOf(bytesOf(c.name), bytesOf(std::string("data of ") + c.name));
        f.flags = c.flags;
        files.push_back(f);
    }
    const Bytes bytes = archive(files);
    for (bool include : {false, true}) {
        rar::Options opt;
        opt.includeVersions = include;
        auto arc = rar::Archive::open(rar::makeMemorySource(bytes), nullptr, opt);
        std::vector<std::string> want, got;
        for (const Case& c : cases)
            if (include || !c.old) want.push_back(c.name);
        for (size_t i = 0; i < arc->entries().size(); ++i) {
            const rar::Entry& e = arc->entries()[i];
            got.push_back(e.name);
            EXPECT_EQ(e.index, i);
            VectorSink out;
            arc->extract(i, out);
            EXPECT_EQ(out.data, bytesOf("data of " + e.name));
        }
        EXPECT_EQ(got, want) << "includeVersions=" << include;
    }
#ifndef _WIN32
    brevix::test::TempFolder dir("rar4ver");
    writeFile(dir.Path() / "v.rar", bytes);
    const std::string arc = rartest::shellQuote(rartest::utf8(dir.Path() / "v.rar"));
    for (bool include : {false, true}) {
        const fs::path dest = dir.Path() / (include ? "all" : "latest");
        auto [rc, err] = rarx(std::string(include ? "--versions " : "") + "x " + arc + " " +
                                  rartest::shellQuote(rartest::utf8(dest)),
                              dir.Path());
        EXPECT_EQ(rc, 0) << err;
        for (const Case& c : cases) EXPECT_EQ(fs::exists(dest / c.name), include || !c.old) << c.name;
    }
#endif
}

// ------------------------------------------------------------ RAR 1.5

// Writes RAR 1.5 streams made of literals only, keeping the same adaptive
// state a decoder keeps, so that a solid entry is right only when decoded
// with the state the entries before it left.
class Rar15LiteralWriter {
  public:
    Rar15LiteralWriter() {
        for (unsigned i = 0; i < 256; ++i) {
            lit_[i] = uint16_t(i << 8);
            flag_[i] = uint16_t(((256 - i) & 0xff) << 8);
        }
    }

    Bytes entry(const Bytes& data) {
        out_.clear();
        acc_ = 0;
        nacc_ = 0;
        flagsLeft_ = 0;
        literalMode_ = false;
        for (uint8_t b : data) {
            if (!literalMode_) {
                if (flagsLeft_ == 0) {
                    // A flags byte of all ones: eight literals follow.
                    unsigned r = find(flag_, 0xff);
                    putRank(kHf[2], r);
                    use(flag_, flagFirst_, r, 0);
                    flagsLeft_ = 8;
                }
                --flagsLeft_;
            }
            const unsigned r = find(lit_, b);
            const Code& code = avg_ > 0x75ff   ? kHf[4]
                               : avg_ > 0x5dff ? kHf[3]
                               : avg_ > 0x35ff ? kHf[2]
                               : avg_ > 0x0dff ? kHf[1]
                                               : kHf[0];
            if (literalMode_)
                putRank(code, r + 1); // rank 0 escapes; 256 is sent for the last rank
            else {
                putRank(code, r);
                if (run_++ >= 16 && flagsLeft_ == 0) literalMode_ = true;
            }
            avg_ += r;
            avg_ -= avg_ >> 8;
            litWeight_ += 16;
            if (litWeight_ > 0xff) litWeight_ = 0x90;
            use(lit_, litFirst_, r, 0xa2);
        }
        while (nacc_ % 8) putBits(0, 1);
        return out_;
    }

  private:
    struct Code {
        unsigned start;
        std::vector<unsigned> bounds, first;
    };
    static inline const Code kHf[5] = {
        {4,
         {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff},
         {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}},
        {5,
         {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff},
         {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}},
        {5,
         {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff},
         {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}},
        {6, {0x800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff}, {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}},
        {8, {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}},
    };

    void putBits(uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            acc_ = uint8_t((acc_ << 1) | ((v >> i) & 1));
            if (++nacc_ % 8 == 0) out_.push_back(acc_);
        }
    }
    void putRank(const Code& c, unsigned r) {
        uint32_t lo = 0;
        for (size_t i = 0; i < c.bounds.size(); ++i) {
            const unsigned len = c.start + unsigned(i);
            const uint32_t hi = c.bounds[i];
            const uint32_t count = (hi - lo) >> (16 - len);
            if (count && r >= c.first[len] && r < c.first[len] + count) {
                putBits((lo >> (16 - len)) + (r - c.first[len]), len);
                return;
            }
            lo = hi;
        }
        ADD_FAILURE() << "rank " << r << " has no code";
    }
    static unsigned find(const uint16_t* list, unsigned sym) {
        for (unsigned i = 0; i < 256; ++i)
            if ((list[i] >> 8) == sym) return i;
        return 0;
    }
    static void renumber(uint16_t* list, uint8_t* first) {
        for (unsigned i = 0; i < 256; ++i) list[i] = uint16_t((list[i] & 0xff00) | (7 - i / 32));
        std::fill(first, first + 256, uint8_t(0));
        for (unsigned c = 0; c < 7; ++c) first[c] = uint8_t((7 - c) * 32);
    }
    static void use(uint16_t* list, uint8_t* first, unsigned r, unsigned maxCount) {
        for (;;) {
            const uint16_t v = list[r];
            const unsigned dest = first[v & 0xff]++;
            const unsigned count = (v + 1u) & 0xff;
            if (maxCount ? count < maxCount : count != 0) {
                list[r] = list[dest];
                list[dest] = uint16_t(v + 1);
                return;
            }
            renumber(list, first);
        }
    }

    uint16_t lit_[256], flag_[256];
    uint8_t litFirst_[256] = {}, flagFirst_[256] = {};
    uint32_t avg_ = 0x3500, litWeight_ = 0x80;
    unsigned run_ = 0, flagsLeft_ = 0;
    bool literalMode_ = false;
    Bytes out_;
    uint8_t acc_ = 0;
    unsigned nacc_ = 0;
};

Bytes textOf(size_t n, unsigned seed) {
    Bytes b;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back(uint8_t("etaoin shrdlu\n"[(x >> 16) % 14] ^ ((x >> 28) == 0 ? 0x20 : 0)));
    }
    return b;
}

// Every entry of a solid archive goes on from the lists the one before left;
// in order, out of order (the run is replayed) and after a skipped entry.
TEST(Rar4Headers, SolidRar15EntriesContinueTheAdaptiveState) {
    const std::vector<Bytes> contents = {textOf(700, 1), textOf(3000, 2), textOf(40, 3), textOf(1500, 4)};
    Rar15LiteralWriter w;
    std::vector<File> files;
    for (size_t i = 0; i < contents.size(); ++i) {
        File f = fileOf(bytesOf("F" + std::to_string(i) + ".TXT"), w.entry(contents[i]));
        f.unpacked = uint32_t(contents[i].size());
        f.crcOf = rar::crc32(contents[i].data(), contents[i].size());
        f.unpVer = 15;
        f.method = 0x33;
        if (i > 0) f.flags = 0x0010;
        files.push_back(f);
    }
    const Bytes a = archive(files, 0x0008);
    const std::vector<std::vector<size_t>> orders = {{0, 1, 2, 3}, {3, 1}, {2, 0, 3}};
    for (const auto& order : orders) {
        auto arc = openBytes(a);
        ASSERT_EQ(arc->entries().size(), contents.size());
        for (size_t i : order) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_TRUE(arc->entries()[i].solid || i == 0);
            VectorSink s;
            arc->extract(i, s);
            EXPECT_EQ(s.data, contents[i]);
        }
    }
    // The same streams read as separate archives: only the first is whole on its own.
    for (size_t i = 0; i < files.size(); ++i) {
        File f = files[i];
        f.flags = 0;
        auto arc = openBytes(archive({f}));
        VectorSink s;
        bool ok = true;
        try {
            arc->extract(0, s);
        } catch (const rar::Error&) {
            ok = false;
        }
        EXPECT_EQ(ok && s.data == contents[i], i == 0) << "entry " << i;
    }
}

// With the older ciphers nothing checks the password before the data: a
// wrong one shows as a wrong password, reported as such, for both.
TEST(Rar4Headers, OlderCiphersTellAWrongPassword) {
    for (const char* fixture : {"next/junrar_rar15-password-compressed.rar", "next/junrar_rar20-password-stored.rar"}) {
        SCOPED_TRACE(fixture);
        struct Case {
            const char* password;
            bool right;
        } cases[] = {{"password", true}, {"Password", false}, {"", false}, {"password1", false}};
        for (const Case& c : cases) {
            rar::Options opt;
            opt.password = [&](const std::string&, int attempt, std::string& out) {
                out = c.password;
                return attempt == 0;
            };
            auto arc = rar::Archive::openFile(rartest::utf8(brevix::test::FixtureDir() / fixture), opt);
            ASSERT_EQ(arc->entries().size(), 1u);
            EXPECT_TRUE(arc->entries()[0].encrypted);
            VectorSink s;
            try {
                arc->extract(0, s);
                EXPECT_TRUE(c.right) << c.password;
                EXPECT_EQ(s.data.size(), 87u);
            } catch (const rar::Error& e) {
                EXPECT_FALSE(c.right) << e.what();
                EXPECT_EQ(e.kind(), rar::ErrorKind::BadPassword) << c.password << ": " << e.what();
            }
        }
    }
}

// What an archive reads as: whole (opened without a warning, every entry
// good) or not, with everything the reader said.
struct Outcome {
    bool whole = false;
    size_t entries = 0;
    std::string said;
};

Outcome readAll(const std::function<std::unique_ptr<rar::Archive>()>& open) {
    Outcome o;
    try {
        auto arc = open();
        o.whole = arc->warnings().empty();
        o.entries = arc->entries().size();
        for (const rar::Warning& w : arc->warnings()) o.said += w.text + "\n";
        for (size_t i = 0; i < o.entries; ++i) {
            try {
                arc->test(i);
            } catch (const rar::Error& e) {
                o.whole = false;
                o.said += std::string(e.what()) + "\n";
            }
        }
    } catch (const rar::Error& e) {
        o.said = e.what();
    }
    return o;
}

Outcome readAll(const Bytes& bytes) {
    return readAll([&] { return openBytes(bytes); });
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Three stored files; each later block starts at the offset it is given in starts.
struct Rar4Sample {
    std::vector<File> files;
    Bytes whole, noEnd;
    std::vector<size_t> starts; // the file headers, then the end block
};

Rar4Sample rar4Sample(uint8_t unpVer = 20, uint16_t fileFlags = 0, uint16_t mainFlags = 0) {
    Rar4Sample s;
    s.files = {fileOf(bytesOf("a.txt"), Bytes(100, 'a')), fileOf(bytesOf("b.txt"), Bytes(50, 'b')),
               fileOf(bytesOf("c.bin"), Bytes(30, 0))}; // zeros at the very end
    for (File& f : s.files) {
        f.unpVer = unpVer;
        f.flags = fileFlags;
    }
    s.whole = archive(s.files, mainFlags);
    s.noEnd.assign(s.whole.begin(), s.whole.end() - 7);
    size_t at = 7 + 13;
    for (const File& f : s.files) {
        s.starts.push_back(at);
        at += fileBlock(f).size();
    }
    s.starts.push_back(at);
    return s;
}

} // namespace

// The end-of-archive block is optional in the RAR 1.5-4.x container: an
// archive whose last block is whole and which ends right after it is whole,
// whatever made it and whatever its main header's flags. Every block header
// is checked, whatever its type; a header cut short or damaged, an end block
// among them, is damage.
TEST(Rar4Headers, CompleteArchivesAreCompleteDamagedOnesDamaged) {
    const Rar4Sample s = rar4Sample();
    const size_t second = s.starts[1], end = s.starts[3];
    const auto withType = [&](size_t at, uint8_t type) {
        Bytes b = s.whole;
        b[at + 2] = type;
        return b;
    };
    const auto inserted = [&](const Bytes& block) {
        Bytes b = s.noEnd;
        b.insert(b.begin() + ptrdiff_t(second), block.begin(), block.end());
        return b;
    };
    Bytes withData = block(0x78, 0x8000, {4, 0, 0, 0}); // an old recovery record with 4 bytes of data
    withData.insert(withData.end(), {1, 2, 3, 4});
    Bytes oldAuth = block(0x76, 0, {1, 2, 3, 4, 5});
    oldAuth[0] = oldAuth[1] = 0;                         // as RAR 2.0 wrote it
    Bytes cutRecord = block(0x78, 0x8000, {0, 1, 0, 0}); // 256 bytes of data, 10 there
    cutRecord.resize(cutRecord.size() + 10, 7);
    Bytes badEnd = s.whole;
    badEnd[end] ^= 0x01;
    Bytes endFlags = s.whole;
    endFlags[end + 3] ^= 0x02;
    struct Case {
        const char* what;
        Bytes bytes;
        bool whole;
        size_t entries;
        const char* says; // part of what the reader says when it is not whole
    } cases[] = {
        {"RAR 2.0 with an end block", s.whole, true, 3, ""},
        {"RAR 2.0 without one", s.noEnd, true, 3, ""},
        {"RAR 2.9 without one", rar4Sample(29).noEnd, true, 3, ""},
        {"Unicode names and precise times, without one", rar4Sample(29, 0x0200 | 0x1000).noEnd, true, 3, ""},
        {"new volume names and the first-volume flag, without one", rar4Sample(29, 0, 0x0010 | 0x0100).noEnd, true, 3,
         ""},
        {"an empty archive without one", joined({signature(), mainHead()}), true, 0, ""},
        {"bytes after the end block", joined({s.whole, {0x52, 0x61, 0, 0, 0}}), true, 3, ""},
        // The format's limit: nothing shows what was after the cut.
        {"cut exactly between two entries", Bytes(s.whole.begin(), s.whole.begin() + ptrdiff_t(second)), true, 1, ""},
        {"an unknown block with a valid checksum", inserted(block(0x7c, 0, {9, 9})), true, 3, ""},
        {"an old recovery record with its data", inserted(withData), true, 3, ""},
        {"an old authenticity block, written without a checksum", inserted(oldAuth), true, 3, ""},
        {"an unknown block with a wrong checksum",
         [&] {
             Bytes b = block(0x7c, 0, {9, 9});
             b[7] ^= 1;
             return inserted(b);
         }(),
         false, 1, "block header checksum mismatch"},
        {"a file header's type made unknown", withType(second, 0x7c), false, 1, "checksum mismatch"},
        {"... made a service header", withType(second, 0x7a), false, 1, "checksum mismatch"},
        {"... made a comment block", withType(second, 0x75), false, 1, "checksum mismatch"},
        {"... made an old recovery record", withType(second, 0x78), false, 1, "checksum mismatch"},
        {"... made an authenticity block", withType(second, 0x76), false, 1, "checksum mismatch"},
        {"... made a signature block", withType(second, 0x79), false, 1, "checksum mismatch"},
        {"... made an end block", withType(second, 0x7b), false, 1, "checksum mismatch"},
        {"the first file header's type made unknown", withType(s.starts[0], 0x7c), false, 0, "checksum mismatch"},
        {"a block's data cut short", joined({s.noEnd, cutRecord}), false, 3, "ends in a block's data"},
        {"the end block's checksum damaged", badEnd, false, 3, "checksum mismatch"},
        {"the end block's flags damaged", endFlags, false, 3, "checksum mismatch"},
        {"an end block too short for the fields its flags name", joined({s.noEnd, block(0x7b, 0x0002, {})}), false, 3,
         "damaged end-of-archive header"},
        {"an end block with its data checksum and volume number",
         joined({s.noEnd, block(0x7b, 0x0002 | 0x0008, {1, 2, 3, 4, 0, 0})}), true, 3, ""},
        {"a few bytes of a header after the last entry", Bytes(s.whole.begin(), s.whole.end() - 4), false, 3,
         "ends in a block header"},
        {"a few bytes of a header after the main header", joined({signature(), mainHead(), {1, 2, 3}}), false, 0,
         "ends in a block header"},
        // Cut whatever the password: none is asked for.
        {"encrypted headers cut after the main header", joined({signature(), mainHead(0x0080), Bytes(20, 1)}), false, 0,
         "encrypted header cut off"},
    };
#ifndef _WIN32
    brevix::test::TempFolder dir("rar4whole");
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = readAll(c.bytes);
        EXPECT_EQ(o.whole, c.whole) << o.said;
        EXPECT_EQ(o.entries, c.entries) << o.said;
        if (!c.whole) {
            EXPECT_NE(o.said.find(c.says), std::string::npos) << o.said;
        }
#ifndef _WIN32
        // rarx says so too: 1 for entries missing, 2 when nothing could be read.
        const fs::path file = dir.Path() / "a.rar";
        writeFile(file, c.bytes);
        auto [rc, err] = rarx("t " + rartest::shellQuote(rartest::utf8(file)), dir.Path());
        EXPECT_EQ(rc, c.whole ? 0 : c.entries ? 1 : 2) << err;
        if (!c.whole) {
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
#endif
    }
}

// A cut anywhere inside a header is damage, with or without an end block and
// in every header; a cut exactly at a block's start leaves the entries before
// it whole (the format's limit).
TEST(Rar4Headers, HeadersCutAtEveryLength) {
    for (uint8_t unpVer : {15, 20, 29}) {
        SCOPED_TRACE(int(unpVer));
        const Rar4Sample s = rar4Sample(unpVer);
        for (const Bytes* full : {&s.whole, &s.noEnd}) {
            std::vector<std::pair<size_t, size_t>> heads = {{7, 13}}; // the main header
            for (size_t i = 0; i < s.files.size(); ++i)
                heads.push_back({s.starts[i], fileBlock(s.files[i]).size() - s.files[i].data.size()});
            if (full == &s.whole) heads.push_back({s.starts[3], 7});
            for (size_t h = 0; h < heads.size(); ++h) {
                const auto [at, size] = heads[h];
                // The main header whole and nothing after it: the next header's start, below.
                for (size_t k = 0; k < size + (h > 0 ? 1 : 0); ++k) {
                    SCOPED_TRACE("header " + std::to_string(h) + " cut after " + std::to_string(k) + " bytes");
                    const Outcome o = readAll(Bytes(full->begin(), full->begin() + ptrdiff_t(at + k)));
                    // Whole only where the cut is at the block's start, after the main header or a whole entry.
                    const bool atStart = k == 0 && h > 0;
                    const bool allData = k == size && h == heads.size() - 1 && full == &s.whole;
                    EXPECT_EQ(o.whole, atStart || allData) << o.said;
                    if (atStart) {
                        EXPECT_EQ(o.entries, h - 1);
                    }
                }
            }
        }
    }
}

// A signed self-extractor: the signing tool appends the certificate table
// after the archive, aligned to eight bytes by zeros; the PE header's
// security entry says where it begins. The archive ends there, also one
// without an end block whose last file ends in zeros, read whole (rarx) or
// from where the program's image ends (the modules).
TEST(Rar4Headers, SignedProgramsEndTheirArchiveAtTheCertificateTable) {
    const size_t imageEnd = 64 + 24 + 240;
    // A PE32+ image without sections, then the archive; table: where the security entry points (0: none).
    const auto program = [&](const Bytes& arc, size_t padding, uint32_t table, uint8_t padByte = 0) {
        Bytes p(imageEnd, 0);
        p[0] = 'M';
        p[1] = 'Z';
        p[0x3c] = 64;
        p[64] = 'P';
        p[65] = 'E';
        p[64 + 4] = 0x64; // x86-64
        p[64 + 5] = 0x86;
        p[64 + 20] = 240; // the optional header's size
        p[64 + 24] = 0x0b;
        p[64 + 25] = 0x02;
        p[64 + 24 + 108] = 16; // data directories
        const size_t sec = 64 + 24 + 112 + 4 * 8;
        for (int i = 0; i < 4; ++i) {
            p[sec + size_t(i)] = uint8_t(table >> (8 * i));
            p[sec + 4 + size_t(i)] = uint8_t(table ? 24 >> (8 * i) : 0);
        }
        p.insert(p.end(), arc.begin(), arc.end());
        p.insert(p.end(), padding, padByte);
        // WIN_CERTIFICATE: length, revision 2.0, PKCS#7, and what it signs.
        const Bytes cert = {24, 0, 0, 0, 0, 0, 2, 2, 0x30, 0x82, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        p.insert(p.end(), cert.begin(), cert.end());
        return p;
    };
    for (size_t extra = 0; extra < 8; ++extra) {
        Rar4Sample s = rar4Sample();
        File& last = s.files.back();
        last.data.resize(last.data.size() + extra, 0);
        const Bytes noEnd = [&] {
            Bytes b = archive(s.files);
            return Bytes(b.begin(), b.end() - 7);
        }();
        const size_t padding = (8 - (imageEnd + noEnd.size()) % 8) % 8;
        const uint32_t table = uint32_t(imageEnd + noEnd.size() + padding);
        SCOPED_TRACE("padding " + std::to_string(padding));
        struct Case {
            const char* what;
            Bytes bytes;
            bool whole;
        } cases[] = {
            {"signed", program(noEnd, padding, table), true},
            {"signed, with an end block",
             program(archive(s.files), (8 - (imageEnd + noEnd.size() + 7) % 8) % 8,
                     uint32_t((imageEnd + noEnd.size() + 7 + 7) / 8 * 8)),
             true},
            {"a table the header does not name", program(noEnd, padding, 0), false},
            {"a table named before the archive", program(noEnd, padding, 8), false},
            {"padding that is not zeros", program(noEnd, padding ? padding : 8, padding ? table : table + 8, 0x55),
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Outcome whole = readAll(c.bytes);
            EXPECT_EQ(whole.whole, c.whole) << whole.said;
            EXPECT_EQ(whole.entries, 3u) << whole.said;
            const Outcome appended = readAll(
                [&] { return rar::Archive::openAppended(rar::makeMemorySource(c.bytes), imageEnd, nullptr, {}); });
            EXPECT_EQ(appended.whole, c.whole) << appended.said;
            EXPECT_EQ(appended.entries, 3u) << appended.said;
        }
    }
}
