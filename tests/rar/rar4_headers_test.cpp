// RAR 1.5-4.x headers made by hand: embedded comments, names without the
// Unicode form, damaged and cut-short archives, older formats, volume sets
// under numbered names.
#include <gtest/gtest.h>

#include <fstream>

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
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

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

Bytes signature() { return {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00}; }

Bytes mainHead(uint16_t flags = 0) { return block(0x73, flags, Bytes(6, 0)); }

struct File {
    Bytes name;
    Bytes data;
    uint8_t host = 0;   // 0 DOS, 2 Windows, 3 Unix
    uint16_t flags = 0; // besides the long-block flag
    uint32_t crcOf = 0; // CRC32 of the whole file when data is only a part
    uint32_t unpacked = UINT32_MAX;
    Bytes afterName;    // embedded comment block
    bool shortCrc = false;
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
    body.push_back(20);      // made for RAR 2.0
    body.push_back(0x30);    // stored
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

std::unique_ptr<rar::Archive> openBytes(const Bytes& b) { return rar::Archive::open(rar::makeMemorySource(b), nullptr, {}); }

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

uint32_t crcOf(const std::string& s) { return rar::crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// An archive with one file, and `extra` (comment blocks) between the main header and the file.
Bytes withBlocks(const Bytes& extra, uint16_t mainFlags = 0, const Bytes& inMain = {}) {
    Bytes a = archive({fileOf(bytesOf("a.txt"), bytesOf("the file"))}, mainFlags, inMain);
    const size_t afterMain = 7 + (a[7 + 5] | (a[7 + 6] << 8));
    a.insert(a.begin() + ptrdiff_t(afterMain), extra.begin(), extra.end());
    return a;
}

// The packed comment of a real RAR 2.0 archive ("RARcomment", RAR 2.0 method).
Bytes packedComment20() {
    const auto f = rartest::readAll(rartest::fixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar");
    const size_t at = 7 + 13;
    const size_t size = f.at(at + 5) | (f.at(at + 6) << 8);
    return Bytes(f.begin() + ptrdiff_t(at + 13), f.begin() + ptrdiff_t(at + size));
}

TEST(Rar4Headers, ArchiveCommentsOfEveryKind) {
    const auto real = rar::Archive::openFile(
        rartest::utf8(rartest::fixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar"), {});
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
    for (const Bytes& b : {block(0x73, 0x0002 | 0x0200, {0, 0, 0, 0, 0, 0, 29}),
                           commentService(bytesOf("three"), 5, crcOf("three"), 2),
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
        {"in the main header, 6000 bytes", withBlocks({}, 0x0002, oldBlock(std::string(6000, '-'), crcOf(std::string(6000, '-')) & 0xffff)),
         std::string(6000, '-'), nullptr},
        {"in the main header, damaged", withBlocks({}, 0x0002, oldBlock(dosText, ~crcOf(dosText) & 0xffff)), "",
         "checksum"},
        // Decoded by whatever decodes RAR 1.5 files; these bytes are RAR 2.0 data, never the text.
        {"in the main header, RAR 1.5 method", withBlocks({}, 0x0002, oldBlock("RARcomment", crcOf("RARcomment") & 0xffff, 15, 0x33, packedComment20())),
         "", ""},
        {"separate comment block", withBlocks(oldBlock(dosText, crcOf(dosText) & 0xffff)), dosShown, nullptr},
        {"CMT service header, DOS host", withBlocks(commentService(bytesOf(dosText), uint32_t(dosText.size()), crcOf(dosText), 0)),
         dosShown, nullptr},
        {"CMT service header, Unix host, UTF-8",
         withBlocks(commentService(bytesOf("caf\xc3\xa9\n"), 6, crcOf("caf\xc3\xa9\n"), 3)), "caf\xc3\xa9\n", nullptr},
        {"CMT service header, RAR 2.0 method",
         withBlocks(commentService(packedComment20(), 10, crcOf("RARcomment"), 2, 20, 0x33)), "RARcomment", nullptr},
        {"CMT service header, comment flag in the main header", rar3, "three", nullptr},
        {"CMT service header, damaged", withBlocks(commentService(bytesOf("a comment"), 9, crcOf("a commenT"), 3)), "",
         "checksum"},
        {"CMT service header, too large", withBlocks(commentService(big, uint32_t(big.size()), rar::crc32(big.data(), big.size()), 3)),
         "", "larger than 256 KiB"},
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
    rartest::TempDir dir("rar4cmt");
    const std::string text = "first line\r\nsecond\x1b[31m line\r\n\xe2\x80\xae" "evil.exe\r\n";
    writeFile(dir.path() / "c.rar", withBlocks(commentService(bytesOf(text), uint32_t(text.size()), crcOf(text), 3)));
    Bytes damaged = withBlocks(commentService(bytesOf("a comment"), 9, 1234, 3));
    writeFile(dir.path() / "d.rar", damaged);
    struct Case {
        fs::path archive;
        std::string comment; // what stdout holds before the column titles
        const char* note;
        const char* entry;   // listed after the titles
    } cases[] = {
        {dir.path() / "c.rar", "comment:\n  first line\n  second\\x1b[31m line\n  \\u202eevil.exe\n", nullptr, "a.txt"},
        {rartest::fixtureDir() / "next" / "rarfile_rar202-comment-nopsw.rar", "comment:\n  RARcomment\n", nullptr,
         "FILE2.TXT"},
        {dir.path() / "d.rar", "", "rarx: note: the archive comment is not shown: its checksum does not match", "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rartest::utf8(c.archive));
        const fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
        const int rc = rartest::runCommand(rartest::shellQuote(RARX_EXE) + " l " + rartest::shellQuote(rartest::utf8(c.archive)) +
                                           " >" + rartest::shellQuote(rartest::utf8(out)) + " 2>" +
                                           rartest::shellQuote(rartest::utf8(err)));
        EXPECT_EQ(rc, 0);
        const auto o = rartest::readAll(out), e = rartest::readAll(err);
        const std::string stdoutText(o.begin(), o.end()), stderrText(e.begin(), e.end());
        const size_t firstLine = stdoutText.find('\n') + 1;
        const size_t titles = stdoutText.find("kind ");
        ASSERT_NE(titles, std::string::npos) << stdoutText;
        EXPECT_EQ(stdoutText.substr(firstLine, titles - firstLine), c.comment) << stdoutText;
        EXPECT_NE(stdoutText.find(c.entry, titles), std::string::npos) << stdoutText;
        if (c.note) EXPECT_NE(stderrText.find(c.note), std::string::npos) << stderrText;
        else EXPECT_EQ(stderrText, "");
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
        {3, "caf\xe9", "caf\xc3\xa9"},             // Unix, Latin-1
        {3, "caf\xc3\xa9", "caf\xc3\xa9"},         // Unix, UTF-8
        {3, "\xff\xfe", "\xc3\xbf\xc3\xbe"},       // Unix, not UTF-8
        {0, "caf\x82", "caf\xc3\xa9"},             // DOS, CP437
        {2, "\x8e\x99", "\xc3\x84\xc3\x96"},       // Windows, CP437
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
    rartest::TempDir dir("rar4msg");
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
        {"RAR 1.4", old, rar::ErrorKind::Unsupported, true, "RAR 1.4 archives are not supported"},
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
        const fs::path file = dir.path() / "a.rar";
        writeFile(file, c.bytes);
        for (const char* cmd : {"t", "x"}) {
            std::string args = std::string(cmd) + " " + rartest::shellQuote(rartest::utf8(file));
            if (cmd[0] == 'x') args += " " + rartest::shellQuote(rartest::utf8(dir.path() / "out"));
            auto [rc, err] = rarx(args, dir.path());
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
    rartest::TempDir dir("rar4vol");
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
    writeFile(dir.path() / "NAME.000.rar", archive({first}, volume, {}, 0x0001));
    writeFile(dir.path() / "NAME.001.rar", archive({rest}, volume, {}, 0x0001));
    writeFile(dir.path() / "NAME.002.rar", archive({last}, volume));

    auto arc = rar::Archive::openFile(rartest::utf8(dir.path() / "NAME.000.rar"), {});
    EXPECT_TRUE(arc->isMultiVolume());
    for (const auto& w : arc->warnings()) ADD_FAILURE() << w;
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
        {"a.txt;2", 0x0800, true}, {"a.txt;1", 0x0800, true}, {"a.txt", 0x0800, false},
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
    rartest::TempDir dir("rar4ver");
    writeFile(dir.path() / "v.rar", bytes);
    const std::string arc = rartest::shellQuote(rartest::utf8(dir.path() / "v.rar"));
    for (bool include : {false, true}) {
        const fs::path dest = dir.path() / (include ? "all" : "latest");
        auto [rc, err] = rarx(std::string(include ? "--versions " : "") + "x " + arc + " " +
                                  rartest::shellQuote(rartest::utf8(dest)),
                              dir.path());
        EXPECT_EQ(rc, 0) << err;
        for (const Case& c : cases)
            EXPECT_EQ(fs::exists(dest / c.name), include || !c.old) << c.name;
    }
#endif
}

} // namespace
