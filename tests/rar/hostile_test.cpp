// Crafted archives against the reader and the extraction engine: each case
// is a way a hostile archive could hurt the machine it is opened on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "memory_fs.hpp"
#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "rar/extract/extract.hpp"
#include "support/rar5_writer.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;
using rartest::WriterEntry;

namespace {

WriterEntry file(const std::string& name, const std::string& content) {
    WriterEntry e;
    e.name = name;
    e.data.assign(content.begin(), content.end());
    return e;
}
WriterEntry link(WriterEntry::Kind kind, const std::string& name, const std::string& target) {
    WriterEntry e;
    e.kind = kind;
    e.name = name;
    e.target = target;
    return e;
}

std::unique_ptr<rar::Archive> open(const std::vector<WriterEntry>& entries, rar::Options opt = {}) {
    return rar::Archive::open(rar::makeMemorySource(rartest::writeRar5Bytes(entries)), nullptr, std::move(opt));
}

// Counts what is read from the archive.
class CountingSource : public rar::ByteSource {
  public:
    explicit CountingSource(std::shared_ptr<rar::ByteSource> s) : s_(std::move(s)) {}
    uint64_t size() const override { return s_->size(); }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        size_t got = s_->readAt(offset, dst, n);
        read += got;
        return got;
    }
    uint64_t read = 0;

  private:
    std::shared_ptr<rar::ByteSource> s_;
};

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#ifndef _WIN32
// Runs a command of the build machine's shell; what it printed.
std::string capture(const std::string& cmd, const fs::path& out) {
    rartest::runCommand(cmd + " >" + rartest::shellQuote(rartest::utf8(out)) + " 2>&1");
    auto b = rartest::readAll(out);
    return std::string(b.begin(), b.end());
}
#endif

} // namespace

// The engine over an in-memory file system: Windows name rules (a run-time
// choice, so they are tested here too), links on file systems that fold
// case, and hard links to files that were already there.
TEST(Hostile, EngineCases) {
    using K = WriterEntry::Kind;
    struct Case {
        const char* what;
        bool windowsNames, fold;
        std::vector<std::pair<std::string, rar::NodeKind>> planted;
        std::vector<WriterEntry> entries;
        std::vector<std::string> refused;      // entry names; all others must succeed
        std::vector<std::string> absent;       // folded paths that must not exist afterwards
        std::vector<std::string> present = {}; // folded paths that must exist afterwards
    } cases[] = {
        {"hard link to a file that was already there",
         false,
         false,
         {{"mine.txt", rar::NodeKind::File}},
         {link(K::HardLink, "hl", "mine.txt")},
         {"hl"},
         {"hl"}},
        {"hard link to a file this run wrote",
         false,
         false,
         {},
         {file("a.txt", "x"), link(K::HardLink, "b", "a.txt")},
         {},
         {}},
        {"hard link to a file replaced by a link",
         false,
         false,
         {},
         {file("a", "x"), link(K::Symlink, "a", "x"), link(K::HardLink, "h", "a")},
         {"h"},
         {"h"}},
        {"hard link to a folder made by this run",
         false,
         false,
         {},
         {file("d/f", "x"), link(K::HardLink, "h", "d")},
         {"h"},
         {"h"}},
        {"link chain joined by case folding",
         false,
         true,
         {},
         {link(K::Symlink, "a", "\xc3\x89/\xc3\x89/\xc3\x89/\xc3\x89/../../../../etc/passwd"),
          link(K::Symlink, "\xc3\xa9", ".")},
         {"\xc3\xa9"},
         {"\xc3\xa9"}},
        {"link chain joined by case folding, other order",
         false,
         true,
         {},
         {link(K::Symlink, "\xc3\xa9", "."), link(K::Symlink, "a", "\xc3\x89/\xc3\x89/../../etc/passwd")},
         {"a"},
         {"a"}},
        {"file below a folder that folds onto a link",
         false,
         true,
         {},
         {link(K::Symlink, "d", "."), file("D/x", "y")},
         {"D/x"},
         {"d/x"}},
        // A byte that is not UTF-8 is a character of its own: the letter after
        // it folds, so the folder the engine already made holds both files.
        {"folder names that differ in case after a byte that is not UTF-8",
         false,
         true,
         {},
         {file("\303at/x", "1"), file("\303At/y", "2")},
         {},
         {},
         {"\303at/x", "\303at/y"}},
        {"Windows names",
         true,
         false,
         {},
         {file("a?b.txt", "x"), file("trail.", "x"), file("trail ", "x"), file("con.txt", "x"), file("x|y", "x"),
          file("ok.txt", "x")},
         {"a?b.txt", "trail.", "trail ", "con.txt", "x|y"},
         {"a?b.txt", "trail.", "trail "}},
        {"the same names elsewhere",
         false,
         false,
         {},
         {file("a?b.txt", "x"), file("trail.", "x"), file("con.txt", "x")},
         {"con.txt"},
         {"con.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rartest::MemoryFileSystem mfs(c.fold);
        for (const auto& [path, kind] : c.planted) mfs.plant(path, kind, "user's own");
        rar::Extractor engine(mfs, c.windowsNames);
        auto a = open(c.entries);
        for (size_t i = 0; i < a->entries().size(); ++i) {
            const std::string& name = a->entries()[i].name;
            const bool shouldRefuse = std::find(c.refused.begin(), c.refused.end(), name) != c.refused.end();
            try {
                engine.extract(*a, i);
                EXPECT_FALSE(shouldRefuse) << name << " was accepted";
            } catch (const rar::Error& e) {
                EXPECT_TRUE(shouldRefuse) << name << ": " << e.what();
                EXPECT_EQ(e.kind(), rar::ErrorKind::Refused) << name << ": " << e.what();
            }
        }
        for (const std::string& p : c.absent) EXPECT_EQ(mfs.nodes.count(p), 0u) << p;
        for (const std::string& p : c.present) EXPECT_EQ(mfs.nodes.count(p), 1u) << p;
        for (const auto& [path, kind] : c.planted) EXPECT_EQ(mfs.nodes[path].data, "user's own") << path;
        EXPECT_TRUE(mfs.violations.empty()) << mfs.violations.front();
        EXPECT_EQ(mfs.firstEscape(), "");
    }
}

#ifndef _WIN32
// On the disk: permissions, times at the edge of the FILETIME range, and a
// hard link to the user's own file.
TEST(Hostile, DiskCases) {
    brevix::test::TempFolder root("hostile");
    const fs::path dest = root.Path() / "d";
    fs::create_directories(dest);
    writeFile(dest / "mine.txt", {'m', 'i', 'n', 'e'});

    WriterEntry special = file("special", "x");
    special.unixMode = 06777;
    WriterEntry late = file("late", "x");
    late.fileTime = true;
    late.fileTimeTicks = 0x7fffffffffffffffULL;
    WriterEntry negative = file("negative", "x");
    negative.fileTime = true;
    negative.fileTimeTicks = 0xffffffffffffffffULL;
    auto a = open({special, late, negative, link(WriterEntry::HardLink, "hl", "mine.txt")});

    const mode_t mask = ::umask(027);
    rar::FolderExtractor out(rartest::utf8(dest));
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            out.extract(*a, i);
        } catch (const rar::Error& e) {
            result[a->entries()[i].name] = rar::errorKindName(e.kind());
        }
    }
    out.finish(*a);
    ::umask(mask);

    struct stat st;
    ASSERT_EQ(::stat((dest / "special").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << std::oct << (st.st_mode & 07777);
    EXPECT_TRUE(fs::exists(dest / "late"));
    EXPECT_TRUE(fs::exists(dest / "negative"));
    EXPECT_EQ(result["hl"], "refused");
    EXPECT_FALSE(fs::exists(dest / "hl"));
    ASSERT_EQ(::stat((dest / "mine.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A folder swapped for a link to elsewhere while an entry inside it is being
// written: the entry's mode, time and (when damaged) removal must not go
// through the new link. (Path-based calls changed outside/x to mode 777 and
// removed outside/y.)
TEST(Hostile, FolderSwappedForALinkDuringExtraction) {
    brevix::test::TempFolder root("race");
    const fs::path dest = root.Path() / "d", outside = root.Path() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "x", {'u'});
    writeFile(outside / "y", {'u'});
    ::chmod((outside / "x").c_str(), 0600);
    ::chmod((outside / "y").c_str(), 0600);
    const auto before = fs::last_write_time(outside / "x");

    WriterEntry x = file("sub/x", "MARK-ONE");
    x.unixMode = 0777;
    x.unixMtime = 1000000000;
    WriterEntry y = file("sub2/y", "MARK-TWO");
    auto bytes = rartest::writeRar5Bytes({x, y});
    auto find = [&](const char* s) {
        return uint64_t(std::search(bytes.begin(), bytes.end(), s, s + std::strlen(s)) - bytes.begin());
    };
    const uint64_t one = find("MARK-ONE"), two = find("MARK-TWO");

    // Swaps sub (sub2) for a link to outside when the data of sub/x (sub2/y)
    // is read, and damages sub2/y's data so that its file is removed.
    class Swapping : public rar::ByteSource {
      public:
        Swapping(std::vector<uint8_t> b, fs::path sub, fs::path outside, uint64_t one, uint64_t two)
            : b_(std::move(b)), sub_(std::move(sub)), outside_(std::move(outside)), one_(one), two_(two) {}
        uint64_t size() const override { return b_.size(); }
        size_t readAt(uint64_t off, uint8_t* dst, size_t n) override {
            n = size_t(std::min<uint64_t>(n, b_.size() - std::min<uint64_t>(off, b_.size())));
            std::memcpy(dst, b_.data() + off, n);
            for (uint64_t at : {one_, two_}) {
                if (at < off || at >= off + n) continue;
                const fs::path sub = at == one_ ? sub_ : fs::path(sub_.string() + "2");
                std::error_code ec;
                fs::rename(sub, sub.string() + ".moved", ec);
                fs::create_directory_symlink(outside_, sub, ec);
                if (at == two_) dst[at - off] ^= 1;
            }
            return n;
        }

      private:
        std::vector<uint8_t> b_;
        fs::path sub_, outside_;
        uint64_t one_, two_;
    };
    auto src = std::make_shared<Swapping>(bytes, dest / "sub", outside, one, two);
    auto a = rar::Archive::open(src, nullptr, {});
    rar::FolderExtractor out(rartest::utf8(dest));
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            out.extract(*a, i);
        } catch (const rar::Error&) {
        }
    }
    out.finish(*a);

    struct stat st;
    ASSERT_EQ(::stat((outside / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::last_write_time(outside / "x"), before);
    EXPECT_EQ(rartest::readAll(outside / "x"), std::vector<uint8_t>{'u'});
    EXPECT_TRUE(fs::exists(outside / "y"));
}
#endif

// A file made of RAR 5 signatures whose first headers claim 2 MiB: the search
// gives up after a bounded number of such candidates, reading a bounded amount.
TEST(Hostile, SignatureCandidatesCostLinearTime) {
    auto real = rartest::writeRar5Bytes({file("a.txt", "hello")});
    struct Case {
        const char* what;
        size_t candidates;
        bool archiveAfter;
        bool found;
    } cases[] = {
        // The file starts with a signature: a damaged archive, not none.
        {"only candidates", 8192, false, false},
        {"a few candidates, then an archive", 10, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data;
        for (size_t i = 0; i < c.candidates; ++i) {
            // Signature, a CRC that does not match, size 2 MiB - 1 (3 bytes), type 1.
            const uint8_t unit[16] = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00,
                                      0,    0,    0,    0,    0xff, 0xff, 0x7f, 0x01};
            data.insert(data.end(), unit, unit + 16);
        }
        data.resize(data.size() + (4u << 20)); // room for what the candidates claim
        if (c.archiveAfter) data.insert(data.end(), real.begin(), real.end());
        auto src = std::make_shared<CountingSource>(rar::makeMemorySource(data));
        bool found = true;
        try {
            auto a = rar::Archive::open(src, nullptr, {});
            EXPECT_EQ(a->entries().size(), 1u);
        } catch (const rar::Error& e) {
            EXPECT_EQ(e.kind(), rar::ErrorKind::Corrupt) << e.what();
            found = false;
        }
        EXPECT_EQ(found, c.found);
        EXPECT_LT(src->read, 4 * data.size()) << "bytes read for a file of " << data.size();
    }
}

// Solid entries that are skipped (refused names here) are decoded into
// nothing, so the next entry continues the stream instead of replaying it.
TEST(Hostile, SkippedSolidEntriesKeepTheDecoderInStep) {
    std::vector<WriterEntry> entries;
    WriterEntry big = file("zeros", "");
    big.compressed = true;
    big.generatedSize = 8u << 20;
    big.gen = [](uint64_t, uint8_t* d, size_t n) { std::memset(d, 0, n); };
    entries.push_back(big);
    for (int i = 0; i < 100; ++i) {
        WriterEntry bad = file("../refused" + std::to_string(i), "refused " + std::to_string(i));
        WriterEntry good = file("good" + std::to_string(i), "good " + std::to_string(i));
        bad.compressed = good.compressed = true;
        bad.solid = good.solid = true;
        entries.push_back(bad);
        entries.push_back(good);
    }
    auto src = std::make_shared<CountingSource>(rartest::writeRar5(entries));
    auto a = rar::Archive::open(src, nullptr, {});
    ASSERT_TRUE(a->isSolid());
    rartest::MemoryFileSystem mfs;
    rar::Extractor engine(mfs, false);
    size_t refused = 0;
    const uint64_t afterOpen = src->read;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            engine.extract(*a, i);
        } catch (const rar::Error& e) {
            ASSERT_EQ(e.kind(), rar::ErrorKind::Refused) << a->entries()[i].name << ": " << e.what();
            ++refused;
        }
    }
    EXPECT_EQ(refused, 100u);
    EXPECT_EQ(mfs.nodes["good99"].data, "good 99");
    EXPECT_EQ(mfs.nodes["zeros"].data.size(), size_t(8) << 20);
    // Each entry's packed data read about once, not once per later entry.
    EXPECT_LT(src->read - afterOpen, 3 * src->size()) << "archive of " << src->size() << " bytes";
}

// The default window cap and the error that names the size asked for.
TEST(Hostile, DictionaryCap) {
    EXPECT_LE(rar::Options{}.maxDictionary, uint64_t(1) << 30);
    EXPECT_GE(rar::Options{}.maxDictionary, uint64_t(1) << 20);
    WriterEntry e = file("big-window", "small data");
    e.compressed = true;
    e.dictionaryLog = 14; // 128 KiB << 14 = 2 GiB
    auto a = open({e});
    try {
        a->test(0);
        ADD_FAILURE() << "a 2 GiB dictionary was accepted by default";
    } catch (const rar::Error& err) {
        EXPECT_EQ(err.kind(), rar::ErrorKind::Limit);
        EXPECT_NE(std::string(err.what()).find("2 GiB"), std::string::npos) << err.what();
    }
    rar::Options raised;
    raised.maxDictionary = uint64_t(4) << 30;
    auto b = open({e}, raised);
    EXPECT_NO_THROW(b->test(0)); // the window follows the entry's size, not the dictionary
}

TEST(Hostile, NamesAreShownWithoutTheirControls) {
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"plain/\xc3\xa9t\xc3\xa9.txt", "plain/\xc3\xa9t\xc3\xa9.txt"},
        {"a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z"},
        {"c1\xc2\x9b"
         "31m",
         "c1\\x9b31m"},
        {"bidi\xe2\x80\xaetxt.exe", "bidi\\u202etxt.exe"},
        {"isolate\xe2\x81\xa6x", "isolate\\u2066x"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
    };
    for (const Case& c : cases) EXPECT_EQ(rar::displayName(c.name), c.shown);
}

#ifndef _WIN32
// rarx as a user runs it: names escaped in the listing and in errors, and the
// dictionary cap raised with --max-dict.
TEST(Hostile, RarxEscapesNamesAndTakesADictionaryCap) {
    brevix::test::TempFolder root("rarx");
    WriterEntry window = file("big-window", "small data");
    window.compressed = true;
    window.dictionaryLog = 14;
    writeFile(root.Path() / "h.rar", rartest::writeRar5Bytes({file("t\x1b]0;owned\x07", "x"), window}));
    const std::string rarx = rartest::shellQuote(RARX_EXE);
    const std::string arc = rartest::shellQuote(rartest::utf8(root.Path() / "h.rar"));
    const fs::path log = root.Path() / "log";

    std::string listing = capture(rarx + " l " + arc, log);
    EXPECT_EQ(listing.find('\x1b'), std::string::npos) << listing;
    EXPECT_NE(listing.find("t\\x1b]0;owned\\x07"), std::string::npos) << listing;

    std::string extracted =
        capture(rarx + " x " + arc + " " + rartest::shellQuote(rartest::utf8(root.Path() / "d")), log);
    EXPECT_EQ(extracted.find('\x1b'), std::string::npos) << extracted;
    EXPECT_NE(extracted.find("2 GiB"), std::string::npos) << extracted;
    EXPECT_NE(extracted.find("--max-dict"), std::string::npos) << extracted;

    EXPECT_EQ(rartest::runCommand(rarx + " --max-dict=4G t " + arc + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(rartest::runCommand(rarx + " --max-dict=4Q t " + arc + " >/dev/null 2>&1"), 2);
}
#endif

// Where symbolic links cannot be made (Windows without the privilege), a link
// to a file this run wrote becomes a hard link, one to a folder a junction,
// each reported; anything else fails as before, and the rules stay the same.
TEST(Hostile, LinksWithoutThePrivilege) {
    using K = WriterEntry::Kind;
    rartest::MemoryFileSystem mfs;
    mfs.noSymlinks = true;
    mfs.plant("mine.txt", rar::NodeKind::File, "user's own");
    rar::Extractor engine(mfs, true);
    auto a = open({file("d/a.txt", "data"), link(K::Symlink, "l", "d/a.txt"), link(K::Symlink, "d/j", ".."),
                   link(K::Symlink, "m", "mine.txt"), link(K::Symlink, "x", "../outside"), file("j2/f", "y"),
                   link(K::Symlink, "j2/k", "../d/j/d/a.txt")});
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            engine.extract(*a, i);
            result[a->entries()[i].name] = "ok";
        } catch (const rar::Error& e) {
            result[a->entries()[i].name] = rar::errorKindName(e.kind());
        }
    }
    engine.finish([&](size_t i, const rar::Error* e) {
        if (e) result[a->entries()[i].name] = rar::errorKindName(e->kind());
    });
    EXPECT_EQ(result["l"], "ok");
    EXPECT_EQ(mfs.nodes["l"].kind, rar::NodeKind::File);
    EXPECT_EQ(mfs.nodes["l"].data, "data");
    EXPECT_EQ(result["d/j"], "ok");
    EXPECT_EQ(mfs.nodes["d/j"].kind, rar::NodeKind::Link);
    EXPECT_EQ(result["m"], "unsupported"); // never a second name for the user's file
    EXPECT_EQ(mfs.nodes.count("m"), 0u);
    EXPECT_EQ(result["x"], "refused");
    EXPECT_EQ(result["j2/k"], "refused"); // passes through the junction
    ASSERT_EQ(engine.replacedLinks().size(), 2u);
    EXPECT_EQ(engine.replacedLinks()[0].how, rar::Extractor::ReplacedLink::HardLink);
    EXPECT_EQ(engine.replacedLinks()[1].how, rar::Extractor::ReplacedLink::Junction);
    EXPECT_TRUE(mfs.violations.empty()) << mfs.violations.front();
    EXPECT_EQ(mfs.firstEscape(), "");
}

// The platform's own file system (POSIX, or Win32 under Wine): a destination
// whose paths pass 260 characters, a hard link to a file that was already
// there, and a symbolic link to a written file, made or replaced and reported.
TEST(Hostile, PlatformFileSystem) {
    brevix::test::TempFolder root("platform");
    fs::path dest = root.Path();
    for (int i = 0; i < 12; ++i) dest /= "a-rather-long-folder-name-" + std::to_string(i);
    ASSERT_GT(rartest::utf8(dest).size(), 300u);
#ifdef _WIN32
    const fs::path disk = fs::path(L"\\\\?\\" + fs::absolute(dest).wstring());
#else
    const fs::path disk = dest;
#endif
    WriterEntry folderLink = link(WriterEntry::Symlink, "dl", "sub");
    folderLink.targetIsDir = true;
    auto a = open({file("sub/f.txt", "long"), link(WriterEntry::HardLink, "hl", "mine.txt"),
                   link(WriterEntry::Symlink, "sl", "sub/f.txt"), folderLink});
    rar::FolderExtractor out(rartest::utf8(dest));
    fs::create_directories(disk);
    writeFile(disk / "mine.txt", {'m'});
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < a->entries().size(); ++i) {
        try {
            out.extract(*a, i);
            result[a->entries()[i].name] = "ok";
        } catch (const rar::Error& e) {
            result[a->entries()[i].name] = std::string(rar::errorKindName(e.kind())) + ": " + e.what();
        }
    }
    out.finish(*a, [&](size_t i, const rar::Error* e) {
        if (e) result[a->entries()[i].name] = std::string(rar::errorKindName(e->kind())) + ": " + e->what();
    });
    EXPECT_EQ(result["sub/f.txt"], "ok");
    EXPECT_EQ(rartest::readAll(disk / "sub" / "f.txt"), (std::vector<uint8_t>{'l', 'o', 'n', 'g'}));
    EXPECT_EQ(result["hl"].substr(0, 7), "refused");
    EXPECT_FALSE(fs::exists(disk / "hl"));
    EXPECT_EQ(result["sl"], "ok");
    // A link to a folder: a symbolic link, or a junction where those need a
    // privilege; Wine 8 makes neither, and the failure is named.
    if (result["dl"] != "ok") {
        EXPECT_NE(result["dl"].find("cannot create junction"), std::string::npos) << result["dl"];
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(disk / "sl", ec))) {
        EXPECT_TRUE(out.replacedLinks().empty());
    } else {
        // No symbolic links here: a hard link to the file this run wrote.
        ASSERT_EQ(out.replacedLinks().size(), 1u);
        EXPECT_EQ(out.replacedLinks()[0].how, rar::Extractor::ReplacedLink::HardLink);
        EXPECT_EQ(rartest::readAll(disk / "sl"), (std::vector<uint8_t>{'l', 'o', 'n', 'g'}));
    }
    // An archive there opens too.
    writeFile(disk / "here.rar", rartest::writeRar5Bytes({file("x", "y")}));
    EXPECT_EQ(rar::Archive::openFile(rartest::utf8(dest / "here.rar"), {})->entries().size(), 1u);
#ifdef _WIN32
    fs::remove_all(fs::path(L"\\\\?\\" + fs::absolute(root.Path()).wstring()), ec); // past MAX_PATH
#endif
}

// What the engine costs grows with the archive, not with its square: names
// and link targets are capped at 4096 components, a deep name is walked once
// per call, and each link asks the disk again only about what it can change.
// Counted in components walked by the in-memory file system (every call walks
// its path from the root, as the real ones do).
TEST(Hostile, DeepNamesAndManyLinksCostLinearWork) {
    using K = WriterEntry::Kind;
    auto deep = [](size_t n, const std::string& c) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += (i ? "/" : "") + c;
        return s;
    };
    auto extractAll = [](rartest::MemoryFileSystem& mfs, rar::Archive& a) {
        rar::Extractor engine(mfs, false);
        std::map<std::string, std::string> result;
        for (size_t i = 0; i < a.entries().size(); ++i) {
            try {
                engine.extract(a, i);
                result[a.entries()[i].name] = "ok";
            } catch (const rar::Error& e) {
                result[a.entries()[i].name] = std::string(rar::errorKindName(e.kind())) + ": " + e.what();
            }
        }
        return result;
    };
    {
        SCOPED_TRACE("the cap on components");
        rartest::MemoryFileSystem mfs;
        auto a = open({file(deep(4096, "d"), "at the cap"), file(deep(4097, "e"), "past it"),
                       link(K::Symlink, "l", deep(4096, "d")), link(K::Symlink, "m", deep(4097, "d"))});
        auto result = extractAll(mfs, *a);
        EXPECT_EQ(result[deep(4096, "d")], "ok");
        EXPECT_NE(result[deep(4097, "e")].find("more than 4096"), std::string::npos) << result[deep(4097, "e")];
        EXPECT_EQ(result["l"], "ok");
        EXPECT_NE(result["m"].find("more than 4096"), std::string::npos) << result["m"];
        EXPECT_EQ(mfs.nodes.count("e"), 0u);
    }
    {
        SCOPED_TRACE("a deep name");
        const size_t m = 4000;
        rartest::MemoryFileSystem mfs;
        auto a = open({file(deep(m, "d") + "/f", "deep"), file(deep(m, "d") + "/g", "deep too")});
        auto result = extractAll(mfs, *a);
        EXPECT_EQ(result[deep(m, "d") + "/g"], "ok");
        EXPECT_LT(mfs.walked, 20 * m) << "components walked for two names of " << m << " components";
    }
    {
        SCOPED_TRACE("many links whose targets pass many folders");
        const size_t links = 150, folders = 40;
        std::vector<WriterEntry> entries{file("x", "x")};
        for (size_t i = 0; i < links; ++i) {
            std::string target = "t" + std::to_string(i);
            for (size_t k = 0; k < folders; ++k) target += "/f" + std::to_string(k);
            for (size_t k = 0; k <= folders; ++k) target += "/..";
            entries.push_back(link(K::Symlink, "l" + std::to_string(i), target + "/x"));
        }
        rartest::MemoryFileSystem mfs(true);
        auto a = open(entries);
        auto result = extractAll(mfs, *a);
        EXPECT_EQ(result["l" + std::to_string(links - 1)], "ok");
        // Each link may ask about each earlier target once, not about each of its folders.
        EXPECT_LT(mfs.walked, links * links + 20 * links * folders) << "components walked";
        EXPECT_EQ(mfs.firstEscape(), "");
    }
}

// Hard links and file copies reach only files this run wrote, by their exact
// name and their identity: on a file system that keeps case, writing
// SECRET.TXT gives no way to the user's secret.txt, and a file swapped after
// it was written is not linked or copied.
TEST(Hostile, LinksReachOnlyTheFilesWrittenByTheirIdentity) {
    using K = WriterEntry::Kind;
    struct Case {
        const char* what;
        bool fold;
        std::vector<WriterEntry> entries;
        std::map<std::string, std::string> expect; // name -> "ok" or "refused"
    } cases[] = {
        {"another case of a written name",
         false,
         {file("SECRET.TXT", "archive's"), link(K::HardLink, "h", "secret.txt"), link(K::FileCopy, "c", "secret.txt")},
         {{"SECRET.TXT", "ok"}, {"h", "refused"}, {"c", "refused"}}},
        {"two names that differ in case, both written",
         false,
         {file("a.txt", "lower"), file("A.TXT", "upper"), link(K::HardLink, "h", "a.txt"),
          link(K::FileCopy, "c", "A.TXT")},
         {{"h", "ok"}, {"c", "ok"}}},
        {"the same name on a file system that folds",
         true,
         {file("README", "r"), link(K::HardLink, "h", "readme"), link(K::FileCopy, "c", "ReadMe")},
         {{"h", "ok"}, {"c", "ok"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rartest::MemoryFileSystem mfs(c.fold);
        mfs.plant("secret.txt", rar::NodeKind::File, "user's own");
        rar::Extractor engine(mfs, false);
        auto a = open(c.entries);
        for (size_t i = 0; i < a->entries().size(); ++i) {
            const std::string& name = a->entries()[i].name;
            std::string got = "ok";
            try {
                engine.extract(*a, i);
            } catch (const rar::Error& e) {
                got = rar::errorKindName(e.kind());
            }
            if (c.expect.count(name)) {
                EXPECT_EQ(got, c.expect.at(name)) << name;
            }
        }
        if (!c.fold) {
            EXPECT_EQ(mfs.nodes["secret.txt"].data, "user's own");
        }
        for (const auto& [name, want] : c.expect) {
            if (want == "refused") {
                EXPECT_EQ(mfs.nodes.count(name), 0u) << name;
            }
        }
        if (!c.fold && mfs.nodes.count("h") && mfs.nodes.count("a.txt")) {
            EXPECT_EQ(mfs.nodes["h"].data, "lower");
        }
        if (!c.fold && mfs.nodes.count("c") && mfs.nodes.count("A.TXT")) {
            EXPECT_EQ(mfs.nodes["c"].data, "upper");
        }
        EXPECT_TRUE(mfs.violations.empty()) << mfs.violations.front();
    }
    {
        SCOPED_TRACE("a written file swapped for another");
        rartest::MemoryFileSystem mfs;
        rar::Extractor engine(mfs, false);
        auto a = open({file("a.txt", "archive's"), link(K::HardLink, "h", "a.txt"), link(K::FileCopy, "c", "a.txt")});
        engine.extract(*a, 0);
        mfs.plant("a.txt", rar::NodeKind::File, "someone else's");
        for (size_t i : {size_t(1), size_t(2)}) {
            try {
                engine.extract(*a, i);
                ADD_FAILURE() << a->entries()[i].name << " was accepted";
            } catch (const rar::Error& e) {
                EXPECT_EQ(e.kind(), rar::ErrorKind::Refused) << e.what();
            }
        }
        EXPECT_EQ(mfs.nodes.count("h"), 0u);
        EXPECT_EQ(mfs.nodes.count("c"), 0u);
    }
}

// A link listed before its target: where symbolic links cannot be made, the
// replacement (hard link, copy, junction) needs the target on the disk, so it
// is made once every file is written, in archive order, under the same rules.
// A later entry of the link's own name replaces it, as it would replace a
// symbolic link; nothing may pass through a link that is still to be made.
TEST(Hostile, LinksBeforeTheirTargets) {
    using K = WriterEntry::Kind;
    for (const bool symlinks : {true, false}) {
        SCOPED_TRACE(symlinks ? "symbolic links" : "no symbolic links");
        rartest::MemoryFileSystem mfs;
        mfs.noSymlinks = !symlinks;
        mfs.plant("mine.txt", rar::NodeKind::File, "user's own");
        rar::Extractor engine(mfs, true);
        auto a = open({link(K::Symlink, "l", "d/a.txt"), link(K::Symlink, "j", "d"), link(K::Symlink, "m", "mine.txt"),
                       link(K::Symlink, "r", "d/a.txt"), file("j/x", "through"), link(K::Symlink, "k", "j/a.txt"),
                       file("d/a.txt", "data"), file("r", "own"), link(K::Symlink, "z", "d/missing")});
        std::map<std::string, std::string> result;
        for (size_t i = 0; i < a->entries().size(); ++i) {
            try {
                const bool later = engine.extract(*a, i) == rar::Extractor::Result::Deferred;
                result[a->entries()[i].name] = later ? "later" : "ok";
            } catch (const rar::Error& e) {
                result[a->entries()[i].name] = rar::errorKindName(e.kind());
            }
        }
        std::vector<std::string> made;
        engine.finish([&](size_t i, const rar::Error* failure) {
            const std::string& name = a->entries()[i].name;
            EXPECT_EQ(result[name], "later") << name;
            result[name] = failure ? rar::errorKindName(failure->kind()) : "ok";
            made.push_back(name);
        });
        EXPECT_EQ(result["l"], "ok");
        EXPECT_EQ(result["j"], "ok");
        EXPECT_EQ(result["m"], symlinks ? "ok" : "unsupported");
        EXPECT_EQ(result["z"], symlinks ? "ok" : "unsupported");
        const std::vector<std::string> wantMade =
            symlinks ? std::vector<std::string>{} : std::vector<std::string>{"l", "j", "m", "z"};
        EXPECT_EQ(made, wantMade);
        EXPECT_EQ(result["j/x"], "refused");
        EXPECT_EQ(result["k"], "refused"); // its target passes through j
        EXPECT_EQ(mfs.nodes.count("j/x"), 0u);
        EXPECT_EQ(mfs.nodes["r"].kind, rar::NodeKind::File);
        EXPECT_EQ(mfs.nodes["r"].data, "own");
        if (symlinks) {
            for (const char* n : {"l", "j", "m", "z"}) EXPECT_EQ(mfs.nodes[n].kind, rar::NodeKind::Link) << n;
            EXPECT_TRUE(engine.replacedLinks().empty());
        } else {
            EXPECT_EQ(mfs.nodes["l"].kind, rar::NodeKind::File);
            EXPECT_EQ(mfs.nodes["l"].data, "data");
            EXPECT_EQ(mfs.nodes["l"].id, mfs.nodes["d/a.txt"].id); // a hard link, not a copy
            EXPECT_EQ(mfs.nodes["j"].kind, rar::NodeKind::Link);   // a junction
            EXPECT_EQ(mfs.nodes["j"].target, "d/");
            EXPECT_EQ(mfs.nodes.count("m"), 0u); // never a second name for the user's file
            EXPECT_EQ(mfs.nodes.count("z"), 0u);
            ASSERT_EQ(engine.replacedLinks().size(), 2u);
            EXPECT_EQ(engine.replacedLinks()[0].name, "l");
            EXPECT_EQ(engine.replacedLinks()[0].how, rar::Extractor::ReplacedLink::HardLink);
            EXPECT_EQ(engine.replacedLinks()[1].name, "j");
            EXPECT_EQ(engine.replacedLinks()[1].how, rar::Extractor::ReplacedLink::Junction);
        }
        EXPECT_EQ(mfs.nodes["mine.txt"].data, "user's own");
        EXPECT_TRUE(mfs.violations.empty()) << mfs.violations.front();
        EXPECT_EQ(mfs.firstEscape(), "");
    }
}
