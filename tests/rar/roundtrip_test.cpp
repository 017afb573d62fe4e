// Archives made by the test writer (stored RAR 5) read back through the
// library and through rarx: names, empty files, folders, links, hostile
// names, and an entry larger than 4 GiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "rar/archive.hpp"
#include "rar/extract/extract.hpp"
#include "support/rar5_writer.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;
using rartest::WriterEntry;

namespace {

std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

WriterEntry file(const std::string& name, const std::string& content) {
    WriterEntry e;
    e.name = name;
    e.data = bytes(content);
    return e;
}
WriterEntry dir(const std::string& name) {
    WriterEntry e;
    e.kind = WriterEntry::Dir;
    e.name = name;
    return e;
}
WriterEntry symlink(const std::string& name, const std::string& target) {
    WriterEntry e;
    e.kind = WriterEntry::Symlink;
    e.name = name;
    e.target = target;
    return e;
}

// Extracts every entry; returns name -> "" on success or the error kind.
std::map<std::string, std::string> extractAll(rar::Archive& a, const fs::path& dest) {
    rar::FolderExtractor out(rartest::utf8(dest));
    std::map<std::string, std::string> r;
    for (size_t i = 0; i < a.entries().size(); ++i) {
        try {
            out.extract(a, i);
            r[a.entries()[i].name] = "";
        } catch (const rar::Error& e) {
            r[a.entries()[i].name] = rar::errorKindName(e.kind());
        }
    }
    out.finish(a, [&](size_t i, const rar::Error* e) {
        if (e) r[a.entries()[i].name] = rar::errorKindName(e->kind());
    });
    return r;
}

TEST(RoundTrip, NamesSizesFoldersAndTimes) {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 9));
    std::vector<WriterEntry> in = {
        dir("folder"),
        dir("empty folder"),
        file("folder/nested/deep/file.txt", "deep"),
        file("empty.bin", ""),
        file("Ünïcødé ファイル 📦.txt", "unicode"),
        file("with space and.dots..txt", "x"),
        file("big.bin", big),
    };
    in[0].unixMtime = 1111111111; // a folder that receives files after it is made
    in[2].unixMtime = 1234567890;
    auto src = rartest::writeRar5(in);
    auto a = rar::Archive::open(src, nullptr, {});
    ASSERT_EQ(a->format(), 5);
    ASSERT_EQ(a->entries().size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const auto& e = a->entries()[i];
        EXPECT_EQ(e.name, in[i].name);
        EXPECT_EQ(e.kind, in[i].kind == WriterEntry::Dir ? rar::EntryKind::Directory : rar::EntryKind::File);
        EXPECT_EQ(e.unpackedSize, in[i].data.size());
        EXPECT_TRUE(e.mtime.present);
        EXPECT_EQ(e.mtime.ticks, (int64_t(in[i].unixMtime) + 11644473600LL) * 10000000LL);
    }
    brevix::test::TempFolder d("rt");
    auto res = extractAll(*a, d.Path());
    for (const auto& [n, err] : res) EXPECT_EQ(err, "") << n;
    std::map<std::string, std::string> want;
    for (const auto& e : in)
        if (e.kind == WriterEntry::File) want[e.name] = rartest::sha256Hex(e.data);
    EXPECT_EQ(rartest::hashTree(d.Path()), want);
    EXPECT_TRUE(fs::is_directory(d.Path() / "empty folder"));
    auto t = fs::last_write_time(d.Path() / "folder/nested/deep/file.txt");
    auto sys = std::chrono::file_clock::to_sys(t);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count(), 1234567890);
    auto dsys = std::chrono::file_clock::to_sys(fs::last_write_time(d.Path() / "folder"));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(dsys.time_since_epoch()).count(), 1111111111);
}

TEST(RoundTrip, DamagedStoredDataFailsItsChecksum) {
    auto bytesOut = rartest::writeRar5Bytes({file("a.txt", "hello world"), file("b.txt", "second")});
    auto pos = std::search(bytesOut.begin(), bytesOut.end(), std::begin("hello"), std::begin("hello") + 5);
    ASSERT_NE(pos, bytesOut.end());
    *pos ^= 1;
    auto a = rar::Archive::open(rar::makeMemorySource(bytesOut), nullptr, {});
    try {
        a->test(0);
        FAIL() << "damage not detected";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Checksum);
    }
    a->test(1); // the next entry is unaffected
}

TEST(RoundTrip, HostileNamesNeverLeaveTheDestination) {
    std::vector<WriterEntry> in = {
        file("../escape.txt", "x"),
        file("/abs.txt", "x"),
        file("C:\\drive.txt", "x"),
        file("C:drive2.txt", "x"),
        file("\\\\server\\share\\unc.txt", "x"),
        file("a/../../up.txt", "x"),
        file("a\\..\\..\\up2.txt", "x"),
        file("CON", "x"),
        file("sub/aux.txt", "x"),
        file("ads.txt:stream", "x"),
        file("ok.txt", "fine"),
    };
    brevix::test::TempFolder root("rt");
    fs::path dest = root.Path() / "dest";
    auto a = rar::Archive::open(rartest::writeRar5(in), nullptr, {});
    auto res = extractAll(*a, dest);
    for (const auto& e : in) {
        if (e.name == "ok.txt")
            EXPECT_EQ(res[e.name], "") << e.name;
        else
            EXPECT_EQ(res[e.name], rar::errorKindName(rar::ErrorKind::Refused)) << e.name;
    }
    // Only ok.txt exists, inside; nothing next to the destination.
    std::map<std::string, std::string> want = {{"dest/ok.txt", rartest::sha256Hex(bytes("fine"))}};
    EXPECT_EQ(rartest::hashTree(root.Path()), want);
}

TEST(RoundTrip, LinksAreNeverFollowed) {
    brevix::test::TempFolder root("rt");
    fs::path dest = root.Path() / "dest", outside = root.Path() / "outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    std::ofstream(outside / "victim.txt") << "original";
    // A link already in the destination that points outside. Where links
    // cannot be made (Wine, Windows without the privilege) there is nothing to test.
    std::error_code ec;
    fs::create_directory_symlink(outside, dest / "pre", ec);
    if (ec || !fs::is_symlink(fs::symlink_status(dest / "pre", ec)))
        GTEST_SKIP() << "symbolic links are not available here";
    std::vector<WriterEntry> in = {
        symlink("esc", "../outside"), // climbs out: refused
        file("esc/p1.txt", "inside"), // would have gone through it
        dir("sub"),
        symlink("inner", "sub"),       // allowed: stays inside
        file("inner/p2.txt", "pwned"), // still refused: passes through a link
        file("pre/p3.txt", "pwned"),   // through the pre-existing link
        symlink("vlink", "../outside/victim.txt"),
        file("ok.txt", "ok"),
    };
    in[3].targetIsDir = true;
    auto a = rar::Archive::open(rartest::writeRar5(in), nullptr, {});
    auto res = extractAll(*a, dest);
    EXPECT_EQ(res["esc"], rar::errorKindName(rar::ErrorKind::Refused));
    // The refused link does not exist, so this lands in a real folder inside.
    EXPECT_EQ(res["esc/p1.txt"], "");
    EXPECT_TRUE(fs::is_directory(dest / "esc") && !fs::is_symlink(dest / "esc"));
    EXPECT_EQ(res["inner"], "");
    EXPECT_EQ(res["inner/p2.txt"], rar::errorKindName(rar::ErrorKind::Refused));
    EXPECT_EQ(res["pre/p3.txt"], rar::errorKindName(rar::ErrorKind::Refused));
    EXPECT_EQ(res["vlink"], rar::errorKindName(rar::ErrorKind::Refused));
    EXPECT_EQ(res["ok.txt"], "");
    std::map<std::string, std::string> outsideNow = {{"victim.txt", rartest::sha256Hex(bytes("original"))}};
    EXPECT_EQ(rartest::hashTree(outside), outsideNow);
    EXPECT_FALSE(fs::exists(dest / "sub" / "p2.txt"));

    // A file entry named like the pre-existing link replaces the link; the
    // file it pointed to is untouched.
    fs::create_symlink(outside / "victim.txt", dest / "over.txt");
    auto b = rar::Archive::open(rartest::writeRar5({file("over.txt", "new")}), nullptr, {});
    EXPECT_EQ(extractAll(*b, dest)["over.txt"], "");
    EXPECT_FALSE(fs::is_symlink(dest / "over.txt"));
    EXPECT_EQ(rartest::hashTree(outside), outsideNow);
}

TEST(RoundTrip, LinkChainsCannotAddUpToAnEscape) {
    brevix::test::TempFolder root("rt");
    fs::path dest = root.Path() / "dest";
    fs::create_directories(dest);
    std::error_code ec;
    fs::create_symlink("x", dest / "probe", ec);
    if (ec || !fs::is_symlink(fs::symlink_status(dest / "probe", ec)))
        GTEST_SKIP() << "symbolic links are not available here";
    fs::remove(dest / "probe");
    // Each link on its own stays inside; followed one through the other they
    // would reach the destination's parent.
    std::vector<WriterEntry> in = {
        dir("d"),
        dir("e"),
        symlink("d/up", ".."),             // the destination itself: fine
        symlink("e/esc", "../d/up/.."),    // through d/up: refused
        symlink("e/later", "../d/sub/.."), // fine now, d/sub is not a link yet
        symlink("d/sub", ".."),            // would turn e/later into an escape: refused
    };
    in[2].targetIsDir = in[3].targetIsDir = in[4].targetIsDir = in[5].targetIsDir = true;
    auto a = rar::Archive::open(rartest::writeRar5(in), nullptr, {});
    auto res = extractAll(*a, dest);
    EXPECT_EQ(res["d/up"], "");
    EXPECT_EQ(res["e/esc"], rar::errorKindName(rar::ErrorKind::Refused));
    EXPECT_EQ(res["e/later"], "");
    EXPECT_EQ(res["d/sub"], rar::errorKindName(rar::ErrorKind::Refused));
    // Whatever exists, nothing resolves outside the destination.
    auto canonDest = fs::canonical(dest).string();
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) continue;
        std::error_code ec;
        auto resolved = fs::weakly_canonical(it->path(), ec).string();
        EXPECT_EQ(resolved.compare(0, canonDest.size(), canonDest), 0) << it->path() << " -> " << resolved;
        it.disable_recursion_pending();
    }
}

TEST(RoundTrip, RarxRefusesHostileEntriesAndExtractsTheRest) {
#ifndef _WIN32
    brevix::test::TempFolder root("rt");
    auto arc = rartest::writeRar5Bytes({file("../escape.txt", "x"), file("good.txt", "good")});
    {
        std::ofstream f(root.Path() / "h.rar", std::ios::binary);
        f.write(reinterpret_cast<const char*>(arc.data()), std::streamsize(arc.size()));
    }
    int rc = rartest::runCommand(rartest::shellQuote(RARX_EXE) + " x " +
                                 rartest::shellQuote(rartest::utf8(root.Path() / "h.rar")) + " " +
                                 rartest::shellQuote(rartest::utf8(root.Path() / "d")) + " >/dev/null 2>&1");
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(fs::exists(root.Path() / "d" / "good.txt"));
    EXPECT_FALSE(fs::exists(root.Path() / "escape.txt"));
#endif
}

// The archive comment: a service header named CMT, stored or packed, UTF-8,
// checked against its CRC32, at most 256 KiB; never an entry, and a comment
// that cannot be shown leaves the archive as readable as without it.
TEST(RoundTrip, ArchiveComment) {
    auto cmt = [](const std::string& text, bool packed = false) {
        WriterEntry e = file("CMT", text);
        e.service = true;
        e.compressed = packed;
        return e;
    };
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e\r\nzweite Zeile\n\n";
    std::vector<uint8_t> damaged = rartest::writeRar5Bytes({file("a.txt", "the file"), cmt("Comment!")});
    const auto at = std::search(damaged.begin(), damaged.end(), std::begin("Comment!"), std::end("Comment!") - 1);
    ASSERT_NE(at, damaged.end());
    *at = 'c';
    WriterEntry huge = cmt("");
    huge.generatedSize = (256 << 10) + 1;
    huge.gen = [](uint64_t, uint8_t* dst, size_t n) { std::memset(dst, 'x', n); };
    struct Case {
        const char* what;
        std::shared_ptr<rar::ByteSource> archive;
        std::string comment;
        const char* note; // part of the note, nullptr for none
    } cases[] = {
        {"stored", rartest::writeRar5({cmt(text), file("a.txt", "the file")}),
         "Gr\xc3\xbc\xc3\x9f"
         "e\nzweite Zeile\n\n",
         nullptr},
        {"packed, after the files",
         rartest::writeRar5({file("a.txt", "the file"), cmt(std::string(5000, '=') + "\nend", true)}),
         std::string(5000, '=') + "\nend", nullptr},
        {"not UTF-8", rartest::writeRar5({cmt("caf\xe9"), file("a.txt", "the file")}), "caf\xef\xbf\xbd", nullptr},
        {"damaged", rar::makeMemorySource(damaged), "", "checksum"},
        {"too large", rartest::writeRar5({huge, file("a.txt", "the file")}), "", "larger than 256 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = rar::Archive::open(c.archive, nullptr, {});
        EXPECT_EQ(a->comment(), c.comment);
        if (c.note)
            EXPECT_NE(a->commentNote().find(c.note), std::string::npos) << a->commentNote();
        else
            EXPECT_EQ(a->commentNote(), "");
        EXPECT_TRUE(a->warnings().empty());
        ASSERT_EQ(a->entries().size(), 1u);
        EXPECT_EQ(a->entries()[0].name, "a.txt");
        struct : rar::OutputSink {
            void write(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
            std::vector<uint8_t> data;
        } out;
        a->extract(0, out);
        EXPECT_EQ(out.data, bytes("the file"));
    }
}

TEST(RoundTrip, EntryLargerThan4GiB) {
    // Data made on the fly; its bytes depend on the high bits of the offset,
    // so any 32-bit truncation shows.
    const uint64_t size = (uint64_t(4) << 30) + 12345;
    auto gen = [](uint64_t off, uint8_t* dst, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint64_t o = off + i;
            dst[i] = uint8_t(o ^ (o >> 8) ^ (o >> 32) * 77);
        }
    };
    WriterEntry big;
    big.name = "huge.bin";
    big.generatedSize = size;
    big.gen = gen;
    big.withCrc = false; // the reader still checks the size and the content below
    auto a =
        rar::Archive::open(rartest::writeRar5({file("before.txt", "b"), big, file("after.txt", "a")}), nullptr, {});
    ASSERT_EQ(a->entries().size(), 3u);
    EXPECT_EQ(a->entries()[1].unpackedSize, size);
    class Check : public rar::OutputSink {
      public:
        explicit Check(decltype(gen) g) : g_(g) {}
        void write(const uint8_t* d, size_t n) override {
            // Compare a few bytes of every buffer, including the last ones.
            for (size_t i : {size_t(0), n / 2, n - 1}) {
                uint8_t want;
                g_(count + i, &want, 1);
                if (d[i] != want) ++bad;
            }
            count += n;
        }
        decltype(gen) g_;
        uint64_t count = 0;
        uint64_t bad = 0;
    } check(gen);
    a->extract(1, check);
    EXPECT_EQ(check.count, size);
    EXPECT_EQ(check.bad, 0u);
    class Str : public rar::OutputSink {
      public:
        void write(const uint8_t* d, size_t n) override { s.append(reinterpret_cast<const char*>(d), n); }
        std::string s;
    } after;
    a->extract(2, after);
    EXPECT_EQ(after.s, "a");
}

} // namespace
