// Self-extractors made by brevixc from real archives, run silently (-s) into
// fresh folders; every extracted file is compared with MANIFEST.tsv.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/rar5_writer.hpp"
#include "rar/archive.hpp"
#include "sample_contents.hpp"
#include "sfx_support.hpp"

namespace {

using namespace sfxtest;

// Every regular file of the fixture is there with the right content.
void ExpectAllFiles(const std::string& fixture, const fs::path& out) {
    const auto expected = Expected(fixture);
    // An empty list would let the loop pass without checking a file. An ASSERT here leaves this
    // helper, not the test that called it.
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, hash] : expected) {
        // What a link turns into depends on the system, so links are left to the test about
        // replaced symbolic links.
        if (hash.rfind("symlink:", 0) == 0) continue;
        // Names in the manifest are UTF-8. Taken as a plain narrow string they would be read in
        // the system's code page and non-ASCII ones would miss their file.
        const fs::path f = out / fs::u8path(name);
        ASSERT_TRUE(fs::is_regular_file(f)) << name;
        EXPECT_EQ(Sha256(f), hash) << name;
    }
}

struct Case {
    // Becomes part of the test's name and of its folder's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> parts; // the archive, or every volume in order
    bool italian;
    // Null leaves SFX_PASSWORD unset for the child.
    const wchar_t* password;
};

class Extracts : public ::testing::TestWithParam<Case> {};

TEST_P(Extracts, EveryFileIntoAFreshFolder) {
    const Case& c = GetParam();
    const fs::path dir = FreshFolder(std::string("extracts-") + c.name);
    // The self-extractor sits where the first volume was, the others beside it.
    const std::string first = c.parts.front();
    // Just the last extension is replaced: "x.part01.rar" becomes "x.part01.exe". The part number
    // stays in the name, and the other volumes keep theirs beside it.
    const fs::path exe = dir / (first.substr(0, first.rfind('.')) + ".exe");
    Convert(Fixture(first), exe, c.italian);
    // Starts at 1 because the first volume is already inside the self-extractor.
    for (size_t i = 1; i < c.parts.size(); ++i) fs::copy_file(Fixture(c.parts[i]), dir / c.parts[i]);
    const fs::path out = dir / "out";
    // A named string, because Start takes a pointer to it. Whether a password is passed depends on
    // c.password, not on this string being empty.
    std::wstring pw = c.password ? c.password : L"";
    RunResult r = Start(exe, L"-s \"-d" + out.wstring() + L"\"", c.password ? &pw : nullptr);
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    ExpectAllFiles(first, out);
}

// Both formats, both modules, volumes and passwords are covered. The first name of a list is the
// one converted, so volumes must stand in order. The function at the end takes the test's name
// from the case.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Extracts,
    ::testing::Values(
        Case{"rar5_solid", {"test_read_format_rar5_solid.rar"}, false, nullptr},
        Case{"rar4_filters_it", {"sharpcompress_Rar.rar"}, true, nullptr},
        Case{"rar5_windows", {"test_read_format_rar5_win32.rar"}, false, nullptr},
        Case{"rar5_volumes",
             {"test_read_format_rar5_multiarchive.part01.rar", "test_read_format_rar5_multiarchive.part02.rar",
              "test_read_format_rar5_multiarchive.part03.rar", "test_read_format_rar5_multiarchive.part04.rar",
              "test_read_format_rar5_multiarchive.part05.rar", "test_read_format_rar5_multiarchive.part06.rar",
              "test_read_format_rar5_multiarchive.part07.rar", "test_read_format_rar5_multiarchive.part08.rar"},
             false,
             nullptr},
        Case{"rar4_volumes_it",
             {"test_rar_multivolume_multiple_files.part1.rar", "test_rar_multivolume_multiple_files.part2.rar",
              "test_rar_multivolume_multiple_files.part3.rar", "test_rar_multivolume_multiple_files.part4.rar",
              "test_rar_multivolume_multiple_files.part5.rar", "test_rar_multivolume_multiple_files.part6.rar"},
             true,
             nullptr},
        Case{"rar5_encrypted_headers", {"junrar_rar5unpack_m3-enc-hp.rar"}, false, L"junrar"},
        Case{"rar4_encrypted_it", {"junrar_rar4-password-junrar.rar"}, true, L"junrar"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixtures of next/ that the reader handles, each through the English
// module: the tree written is the one next/MANIFEST.tsv records, no more.
class NextFixtures : public ::testing::TestWithParam<brevix::test::ManifestRow> {};

TEST_P(NextFixtures, ExtractAsTheManifestSays) {
    const brevix::test::ManifestRow& row = GetParam();
    const std::string first = fs::path(row.files.front()).filename().string();
    const fs::path dir = FreshFolder("next-" + first);
    const fs::path exe = dir / (first.substr(0, first.rfind('.')) + ".exe");
    Convert(brevix::test::FixtureDir() / row.files.front(), exe, false);
    for (size_t i = 1; i < row.files.size(); ++i)
        fs::copy_file(brevix::test::FixtureDir() / row.files[i], dir / fs::path(row.files[i]).filename());
    const fs::path out = dir / "out";
    std::wstring pw = row.passwords.empty() ? L"" : fs::u8path(row.passwords.front()).wstring();
    RunResult r = Start(exe, L"-s \"-d" + out.wstring() + L"\"", row.passwords.empty() ? nullptr : &pw);
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    std::map<std::string, std::string> expected;
    for (const auto& [name, hash] : row.expected)
        if (hash.rfind("symlink:", 0) != 0) expected[name] = hash;
    std::map<std::string, std::string> got;
    if (fs::is_directory(out))
        for (const auto& f : fs::recursive_directory_iterator(out))
            if (f.is_regular_file()) {
                const auto name = fs::relative(f.path(), out).generic_u8string();
                got[std::string(name.begin(), name.end())] = Sha256(f.path());
            }
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Next, NextFixtures, ::testing::ValuesIn(brevix::test::ReadNextSupported()),
                         [](const auto& info) {
                             std::string n;
                             for (char c : fs::path(info.param.files.front()).stem().string())
                                 n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             return n;
                         });

// The sample archive the build writes, through both modules: every folder,
// empty ones too, and every file with its non-ASCII name and its bytes.
TEST(Silent, TheSampleArchiveExtractsAsWritten) {
    const fs::path sample = fs::u8path(BREVIX_SAMPLE_ARCHIVE);
    ASSERT_TRUE(fs::is_regular_file(sample)) << sample << " (written by make_sample in the release tree)";
    for (bool italian : {false, true}) {
        const fs::path dir = FreshFolder(italian ? "sample-it" : "sample-en");
        Convert(sample, dir / "sample.exe", italian);
        RunResult r = Start(dir / "sample.exe", L"-s \"-d" + (dir / "out").wstring() + L"\"");
        EXPECT_EQ(r.code, 0u) << r.out << r.err;
        // Counts folders as well as files. The count on disk below includes them too, so
        // SampleContents has to list every parent folder as an entry of its own for the two
        // numbers to agree.
        size_t seen = 0;
        for (const auto& e : brevix::sample::SampleContents()) {
            const fs::path path = dir / "out" / fs::u8path(e.name);
            if (e.folder) {
                EXPECT_TRUE(fs::is_directory(path)) << e.name;
            } else {
                ASSERT_TRUE(fs::is_regular_file(path)) << e.name;
                EXPECT_EQ(ReadAll(path), e.data) << e.name;
            }
            ++seen;
        }
        size_t found = 0;
        for (auto it = fs::recursive_directory_iterator(dir / "out"); it != fs::recursive_directory_iterator(); ++it)
            ++found;
        // Each listed entry was found above, so a higher count here can only come from something
        // extra.
        EXPECT_EQ(found, seen) << "more was extracted than the archive holds";
    }
}

// Failures: the exit code and the message naming what failed.
struct FailureCase {
    const char* name;
    std::string fixture;
    const wchar_t* password;
    DWORD code;
    // Compared as a part of the error output, with the entry's name where a single file is to
    // blame.
    const char* named; // must appear in the error output
};

class Fails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Fails, WithItsExitCodeAndReason) {
    const FailureCase& c = GetParam();
    const fs::path dir = FreshFolder(std::string("fails-") + c.name);
    Convert(Fixture(c.fixture), dir / "x.exe");
    std::wstring pw = c.password ? c.password : L"";
    // A relative destination works because Start gives the child its own folder as the current
    // one: the files go to dir / "out".
    RunResult r = Start(dir / "x.exe", L"-s -dout", c.password ? &pw : nullptr);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
}

// Exit code 4 stands for a missing or wrong password, 1 for an archive that was read but had a
// file fail, and 2 for one that could not be read at all. With two passwords in one archive, the
// one given opens some files and d.txt is the one named.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Fails,
    ::testing::Values(FailureCase{"no_password", "junrar_rar5unpack_m3-enc-hp.rar", nullptr, 4, "password is needed"},
                      FailureCase{"wrong_password", "junrar_rar5unpack_m3-enc-hp.rar", L"not-it", 4, "wrong password"},
                      FailureCase{"one_of_two_passwords", "test_read_format_rar5_encrypted.rar", L"password", 4,
                                  "d.txt: wrong password"},
                      // The RAR 1.5 and 2.0 ciphers check nothing before the data: the checksum tells.
                      FailureCase{"wrong_password_rar15", "next/junrar_rar15-password-compressed.rar", L"not-it", 4,
                                  "SECRET.TXT: wrong password"},
                      FailureCase{"wrong_password_rar20", "next/junrar_rar20-password-stored.rar", L"not-it", 4,
                                  "SECRET.TXT: wrong password"},
                      FailureCase{"damaged_data", "test_read_format_rar_invalid1.rar", nullptr, 1, "test: "},
                      FailureCase{"damaged_headers", "test_read_format_rar5_truncated_huff.rar", nullptr, 2,
                                  "cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Silent, OtherFilesOfAPartlyEncryptedArchiveAreExtracted) {
    const fs::path dir = FreshFolder("partly-encrypted");
    Convert(Fixture("test_read_format_rar5_encrypted.rar"), dir / "x.exe");
    std::wstring pw = L"password";
    RunResult r = Start(dir / "x.exe", L"-s -dout", &pw);
    // The code tells of the one file that failed, although three others came out whole.
    EXPECT_EQ(r.code, 4u);
    const auto expected = Expected("test_read_format_rar5_encrypted.rar");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Sha256(dir / "out" / name), expected.at(name));
    // A file whose password is wrong must not be left behind, not even in part.
    EXPECT_FALSE(fs::exists(dir / "out" / "d.txt"));
}

TEST(Silent, FilesAndFoldersKeepTheirTimes) {
    const fs::path dir = FreshFolder("times");
    const fs::path archive = Fixture("test_read_format_rar5_win32.rar");
    Convert(archive, dir / "x.exe");
    ASSERT_EQ(Start(dir / "x.exe", L"-s -dout").code, 0u);
    // The expected times come from the same archive through the reader, not from the manifest.
    auto a = rar::Archive::openFile(archive.string(), {});
    int folders = 0;
    for (const rar::Entry& e : a->entries()) {
        if (!e.mtime.present) continue;
        // The comparison adds 1 for a folder and 0 otherwise. The check after the loop then makes
        // sure that at least one folder with a time was compared.
        folders += e.kind == rar::EntryKind::Directory;
        const fs::path p = dir / "out" / fs::u8path(e.name);
        // Windows opens a folder with CreateFileW only when FILE_FLAG_BACKUP_SEMANTICS is given.
        // Reading attributes is enough for the time, and sharing both ways keeps the open from
        // clashing with others.
        HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << e.name;
        FILETIME ft{};
        GetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
        // FILETIME is split into two 32-bit halves; joined, they are on the same scale as
        // mtime.ticks, so the match is exact. Making a file in a folder changes that folder's
        // time, so a folder passes only if its time was set after its contents.
        EXPECT_EQ((int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, e.mtime.ticks) << e.name;
    }
    EXPECT_GT(folders, 0);
}

TEST(Silent, MissingVolumeIsNamed) {
    const fs::path dir = FreshFolder("missing-volume");
    // Ends in "part0", so adding a digit gives each of the eight names.
    const std::string stem = "test_read_format_rar5_multiarchive.part0";
    Convert(Fixture(stem + "1.rar"), dir / (stem + "1.exe"));
    // Volumes 2 to 8 without 3: the gap lies between volumes that are there, so the message must
    // name the one missing and not the last one.
    for (int i = 2; i <= 8; ++i)
        if (i != 3)
            fs::copy_file(Fixture(stem + std::to_string(i) + ".rar"), dir / (stem + std::to_string(i) + ".rar"));
    RunResult r = Start(dir / (stem + "1.exe"), L"-s -dout");
    EXPECT_EQ(r.code, 2u) << r.err;
    // The name is given with the .rar extension of the other volumes, although the first one is
    // now an .exe.
    EXPECT_NE(r.err.find("volume " + stem + "3.rar is missing"), std::string::npos) << r.err;
}

TEST(Silent, HostileEntriesAreRefusedAndTheRestExtracted) {
    const fs::path dir = FreshFolder("hostile");
    auto entry = [](const std::string& name, const std::string& data) {
        rartest::WriterEntry e;
        e.name = name;
        e.data.assign(data.begin(), data.end());
        return e;
    };
    // The target is a file that stands in the folder before the run and is not an entry of the
    // archive. Linking to it would tie an extracted name to the user's own data.
    rartest::WriterEntry hardLink;
    hardLink.kind = rartest::WriterEntry::HardLink;
    hardLink.name = "hl.txt";
    hardLink.target = "mine.txt";
    WriteAll(dir / "hostile.rar", [&] {
        // The first name climbs out of the destination. The second carries an escape sequence that
        // would change a terminal's title if it were printed raw. The good entry comes last, so it
        // also shows that extraction went on after three refusals.
        auto b = rartest::writeRar5Bytes(
            {entry("../escape.txt", "x"), entry("t\x1b]0;owned\x07.txt", "x"), hardLink, entry("good.txt", "ok")});
        return std::string(b.begin(), b.end());
    }());
    Convert(dir / "hostile.rar", dir / "hostile.exe");
    fs::create_directories(dir / "out");
    // Has to be in place before the run, so that the hard link has an existing file to point to.
    WriteAll(dir / "out" / "mine.txt", "the user's own");
    RunResult r = Start(dir / "hostile.exe", L"-s -dout");
    EXPECT_EQ(r.code, 1u) << r.err;
    // Each refusal named; a name's control characters shown, not sent.
    for (const char* named : {"..\\escape.txt: refused", "t\\x1b]0;owned\\x07.txt: refused", "hl.txt: refused"})
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir / "out" / "good.txt"), "ok");
    // This is where "../escape.txt" would land, since out lies directly below dir.
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    // A hard link may only point at a file this extraction wrote.
    EXPECT_FALSE(fs::exists(dir / "out" / "hl.txt"));
    EXPECT_EQ(ReadAll(dir / "out" / "mine.txt"), "the user's own");
}

// The module is copied as it is, with no archive attached, so there is nothing to extract and the
// run ends with 2.
TEST(Silent, ModuleWithoutArchiveSaysSo) {
    const fs::path dir = FreshFolder("bare");
    fs::copy_file(Module(false), dir / "bare.exe");
    RunResult r = Start(dir / "bare.exe", L"-s");
    EXPECT_EQ(r.code, 2u);
    EXPECT_NE(r.err.find("No archive"), std::string::npos) << r.err;
}

TEST(Silent, SignatureAppendedAfterTheArchiveChangesNothing) {
    const fs::path dir = FreshFolder("trailing-signature");
    Convert(Fixture("test_read_format_rar5_solid.rar"), dir / "x.exe");
    // The length is given because the signature holds a zero byte, at which a plain literal would
    // end: 4 letters, 4 bytes and 7 letters make 15. The old contents are read in full before the
    // file is written again.
    WriteAll(dir / "x.exe", ReadAll(dir / "x.exe") + std::string("Rar!\x1a\x07\x01\x00garbage", 15));
    RunResult r = Start(dir / "x.exe", L"-s -dout");
    EXPECT_EQ(r.code, 0u) << r.err;
    // The reader must stay with the archive that comes first and not take the later signature for
    // the start of another.
    ExpectAllFiles("test_read_format_rar5_solid.rar", dir / "out");
}

TEST(Silent, ExistingFilesFollowTheOverwriteSwitch) {
    const fs::path dir = FreshFolder("overwrite");
    Convert(Fixture("test_read_format_rar5_solid.rar"), dir / "x.exe");
    // Puts the files in place. Each later run depends on the state the one before it left.
    ASSERT_EQ(Start(dir / "x.exe", L"-s -dout").code, 0u);
    const fs::path changed = dir / "out" / "test1.bin";
    const std::string original = ReadAll(changed);

    // Other contents than the archive's, so that reading the file back tells whether it was kept
    // or replaced.
    WriteAll(changed, "mine");
    RunResult kept = Start(dir / "x.exe", L"-s -dout");
    // Without an overwrite switch a silent run keeps what is there and counts it as a problem, so
    // the code is 1.
    EXPECT_EQ(kept.code, 1u);
    EXPECT_NE(kept.err.find("test1.bin: already exists, kept"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadAll(changed), "mine");

    // The same result on disk, but here the user asked for it: keeping the file is no problem and
    // the code is 0.
    EXPECT_EQ(Start(dir / "x.exe", L"-s -o- -dout").code, 0u);
    EXPECT_EQ(ReadAll(changed), "mine");

    // The file still says "mine" from the runs before, so finding the original again proves the
    // replacement.
    EXPECT_EQ(Start(dir / "x.exe", L"-s -o+ -dout").code, 0u);
    EXPECT_EQ(ReadAll(changed), original);
}

TEST(Silent, HelpListsTheSwitchesInTheModulesLanguage) {
    const fs::path dir = FreshFolder("help");
    for (bool italian : {false, true}) {
        const fs::path exe = dir / (italian ? "it.exe" : "en.exe");
        // The bare module is enough: help is shown without an archive attached.
        fs::copy_file(Module(italian), exe);
        RunResult r = Start(exe, L"-?");
        EXPECT_EQ(r.code, 0u);
        // The switches and the variable's name are the same in both languages; the heading checked
        // after the loop is what differs.
        for (const char* s : {"-s", "-d<", "-o+", "-o-", "SFX_PASSWORD"})
            EXPECT_NE(r.out.find(s), std::string::npos) << s;
        EXPECT_NE(r.out.find(italian ? "Codici di uscita" : "Exit codes"), std::string::npos) << r.out;
    }
}

// Each spelling of the help switch shows the help; a switch the module does
// not know is named before it, with exit code 2.
TEST(Silent, HelpSwitchesAndUnknownOnes) {
    const fs::path dir = FreshFolder("help-switches");
    const fs::path exe = dir / "en.exe";
    fs::copy_file(Module(false), exe);
    const std::string help = "Brevix self-extractor: extracts the archive attached to this program.\n";
    struct Case {
        const wchar_t* args;
        DWORD code;
        // The beginning of the output. For an unknown switch it is the switch with a question
        // mark, an empty line and then the help.
        std::string start;
    };
    // Help is taken with a dash or a slash and in either case. "-sx" is not read as -s with
    // something after it, "-o*" has neither of the two signs -o takes, and a bare word is not
    // accepted as a destination.
    const Case cases[] = {
        {L"-?", 0, help},
        {L"/?", 0, help},
        {L"-H", 0, help},
        {L"/h", 0, help},
        {L"-x", 2, "-x?\n\n" + help},
        {L"-sx", 2, "-sx?\n\n" + help},
        {L"-o*", 2, "-o*?\n\n" + help},
        {L"name", 2, "name?\n\n" + help},
    };
    for (const Case& c : cases) {
        RunResult r = Start(exe, c.args);
        // Shown through a path because a narrow stream cannot print a wide string as text.
        EXPECT_EQ(r.code, c.code) << fs::path(c.args);
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << fs::path(c.args);
    }
}

// The Zone.Identifier stream of the self-extractor (a downloaded one has it)
// is copied to every extracted file, read-only ones too; without it no file
// gets one. Wine keeps NAME:STREAM as a file of that name beside NAME, not as a
// stream, but it opens, reads and writes it through the same calls.
std::string ReadStream(const fs::path& file, bool& present) {
    const HANDLE h = CreateFileW((file.wstring() + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Kept apart from the returned text, since a stream that is there but empty and one that is
    // absent both give an empty string.
    present = h != INVALID_HANDLE_VALUE;
    std::string s;
    if (!present) return s;
    char buf[4096];
    // ReadFile reports the end of the data as a success with zero bytes, so the loop has to test
    // both its result and this count.
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) s.append(buf, got);
    CloseHandle(h);
    return s;
}

TEST(Silent, MarkOfTheWebGoesToEveryExtractedFile) {
    const std::string fixture = "test_read_format_rar5_win32.rar";
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/setup.exe\r\n";
    // The second round shows that the module passes a mark on and does not make one up.
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        const fs::path dir = FreshFolder(marked ? "web-mark" : "web-mark-none");
        const fs::path exe = dir / "setup.exe";
        Convert(Fixture(fixture), exe);
        if (marked) {
            // Written after Convert has made the file and closed before Start. An open handle
            // without sharing would lock the stream, which is a case of the next test.
            const HANDLE h = CreateFileW((exe.wstring() + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD wrote = 0;
            ASSERT_TRUE(WriteFile(h, mark.data(), DWORD(mark.size()), &wrote, nullptr));
            CloseHandle(h);
        }
        const fs::path out = dir / "out";
        RunResult r = Start(exe, L"-s \"-d" + out.wstring() + L"\"");
        EXPECT_EQ(r.code, 0u) << r.out << r.err;
        ExpectAllFiles(fixture, out);
        unsigned files = 0, readOnly = 0;
        for (const auto& [name, hash] : Expected(fixture)) {
            if (hash.rfind("symlink:", 0) == 0) continue;
            const fs::path f = out / fs::u8path(name);
            bool present = false;
            const std::string got = ReadStream(f, present);
            EXPECT_EQ(present, marked) << name;
            if (marked) {
                EXPECT_EQ(got, mark) << name;
            }
            ++files;
            // Counted because a read-only file cannot be opened for writing afterwards: a mark
            // there means it was written before the attribute was set or in spite of it.
            if (GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_READONLY) ++readOnly;
        }
        // Without these two counts the loop could pass on too few files, or without having met a
        // read-only one.
        EXPECT_GE(files, 2u);
        EXPECT_GE(readOnly, 1u); // the fixture's read-only file is among them
    }
}

// A file made as a copy of an earlier entry (RAR 5) is marked too: the mark
// is written when the file system creates a file, whatever the entry. And a
// stream that is there but cannot be read whole (empty, too long, locked)
// still marks every file, with the plain Internet zone.
TEST(Silent, MarkOfTheWebOnCopiesAndWhenItCannotBeRead) {
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.invalid/\r\n";
    // What the files get when the module's own stream is there but gives no usable text: the zone
    // alone, without an address.
    const std::string plain = "[ZoneTransfer]\r\nZoneId=3\r\n";
    rartest::WriterEntry setup, copy;
    setup.name = "setup.exe";
    setup.data.assign(5000, 'M');
    // This entry holds no data of its own and names setup.exe as its source, so its file is
    // created in another way than that of a normal entry.
    copy.kind = rartest::WriterEntry::FileCopy;
    copy.name = "readme.exe";
    copy.target = "setup.exe";
    const auto archive = rartest::writeRar5Bytes({setup, copy});
    struct Case {
        const char* name;
        std::string stream; // the self-extractor's own
        bool locked;        // held open without sharing while it runs
        // A reference to mark or plain, which are declared before the table and outlive it.
        const std::string& expected;
    } cases[] = {
        {"copy", mark, false, mark},
        {"empty", "", false, plain},
        {"too-long", std::string(70 * 1024, 'x'), false, plain},
        {"locked", mark, true, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder(std::string("web-mark-") + c.name);
        const fs::path exe = dir / "setup.exe";
        WriteAll(dir / "a.rar", std::string(archive.begin(), archive.end()));
        Convert(dir / "a.rar", exe);
        const HANDLE h = CreateFileW((exe.wstring() + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        // In the "empty" case this writes zero bytes; the stream exists all the same, because
        // CreateFileW has made it. "too-long" writes 70 * 1024 = 71680 bytes.
        ASSERT_TRUE(WriteFile(h, c.stream.data(), DWORD(c.stream.size()), &wrote, nullptr));
        // The handle was opened with share mode 0. Left open, it makes the child's attempt to open
        // the stream fail, and it is closed after the run.
        if (!c.locked) CloseHandle(h);
        RunResult r = Start(exe, L"-s -dout");
        if (c.locked) CloseHandle(h);
        EXPECT_EQ(r.code, 0u) << r.out << r.err;
        for (const char* name : {"setup.exe", "readme.exe"}) {
            // Both files must have the full data too: the copy is as long as its source, and the
            // mark does not touch the contents.
            EXPECT_EQ(ReadAll(dir / "out" / name), std::string(5000, 'M')) << name;
            bool present = false;
            EXPECT_EQ(ReadStream(dir / "out" / name, present), c.expected) << name;
            EXPECT_TRUE(present) << name;
        }
    }
}

// A cut or damaged archive is never reported as all done, in either module:
// every problem the reader met while listing is named and the exit code is 1.
// A RAR 4 archive without its end block is whole (its writers may leave it
// out), and a changed block type, a header cut short or a damaged end block
// are damage. The self-extractor is the module followed by the archive's bytes.
TEST(Silent, DamagedArchivesAreNeverAllDone) {
    const std::string one(3000, '1'), two(3000, '2');
    rartest::WriterEntry a, b;
    a.name = "one.txt";
    a.data.assign(one.begin(), one.end());
    b.name = "two.txt";
    b.data.assign(two.begin(), two.end());
    const auto bytes5 = rartest::writeRar5Bytes({a, b});
    const std::string rar5(bytes5.begin(), bytes5.end());
    const size_t second = rar5.find(one) + one.size();
    // Three files, two folders, then the end block (its last 7 bytes).
    const std::string rar4 = ReadAll(Fixture("test_read_format_rar_windows.rar"));
    const size_t thirdFile = 178; // the third file's header
    const auto changed = [](std::string s, size_t at) {
        s[at] ^= 0x20;
        return s;
    };
    struct Case {
        const char* name;
        std::string archive;
        bool italian;
        const char* said; // in the report
        unsigned code = 1;
    } cases[] = {
        {"rar5-between-en", rar5.substr(0, second), false, "archive: the archive ends early"},
        {"rar5-header-it", rar5.substr(0, second + 5), true, "archivio: l'archivio termina"},
        {"rar5-data-en", rar5.substr(0, rar5.find(two) + 100), false, "archive: the archive ends early"},
        {"rar5-byte-it", changed(rar5, rar5.find("two.txt")), true, "archivio: intestazione danneggiata"},
        {"rar4-no-end-it", rar4.substr(0, rar4.size() - 7), true, "Estrazione completata", 0},
        {"rar4-no-end-en", rar4.substr(0, rar4.size() - 7), false, "All done", 0},
        {"rar4-end-cut-en", rar4.substr(0, rar4.size() - 4), false, "archive: the archive ends early"},
        {"rar4-header-it", rar4.substr(0, rar4.size() - 20), true, "archivio: l'archivio termina"},
        {"rar4-byte-en", changed(rar4, rar4.size() - 20), false, "archive: damaged header"},
        {"rar4-type-it", changed(rar4, thirdFile + 2), true, "archivio: intestazione danneggiata"},
        {"rar4-end-flags-en", changed(rar4, rar4.size() - 4), false, "archive: damaged header"},
    };
    ASSERT_EQ(uint8_t(rar4[thirdFile + 2]), 0x74);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshFolder(std::string("damaged-") + c.name);
        WriteAll(dir / "x.exe", ReadAll(Module(c.italian)) + c.archive);
        RunResult r = Start(dir / "x.exe", L"-s -dout");
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        const std::string allDone = c.italian ? "Estrazione completata" : "All done";
        if (c.code == 0) {
            EXPECT_NE((r.out + r.err).find(allDone), std::string::npos) << r.out << r.err;
            EXPECT_FALSE(ReadAll(dir / "out" / "test.txt").empty());
            EXPECT_EQ(ReadAll(dir / "out" / "testdir" / "test.txt"), ReadAll(dir / "out" / "test.txt"));
            EXPECT_FALSE(ReadAll(dir / "out" / "testshortcut.lnk").empty());
            continue;
        }
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find(allDone), std::string::npos) << r.out;
        // What comes before the damage is extracted.
        if (c.archive.starts_with(rar5.substr(0, second))) {
            EXPECT_EQ(ReadAll(dir / "out" / "one.txt"), one);
        }
    }
}

} // namespace

// Where symbolic links cannot be made (Wine makes none; Windows without
// Developer Mode refuses them), a link to a file the module wrote becomes a
// hard link to it, and the summary says so, also when the link comes before
// its file in the archive; a link that cannot be replaced is named with why.
TEST(Silent, SymbolicLinkReplacedWhenTheSystemCannotMakeOne) {
    // f is the real file, l a link to it, and bad a link to a name that is not in the archive.
    rartest::WriterEntry f, l, bad;
    f.name = "f.txt";
    f.data = {'d', 'a', 't', 'a'};
    l.kind = bad.kind = rartest::WriterEntry::Symlink;
    l.name = "l.txt";
    l.target = "f.txt";
    bad.name = "bad.txt";
    bad.target = "missing.txt";
    const struct {
        const char* what;
        // The order of the entries is what is tested: with the link first, its target does not
        // exist yet when the link is met, so the replacement has to wait for the file.
        std::vector<rartest::WriterEntry> entries;
    } cases[] = {{"target first", {f, l}}, {"link first", {l, f}}, {"link first, one to nothing", {l, f, bad}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("links" + std::to_string(n++));
        WriteAll(dir / "links.rar", [&] {
            auto b = rartest::writeRar5Bytes(c.entries);
            return std::string(b.begin(), b.end());
        }());
        Convert(dir / "links.rar", dir / "links.exe");
        fs::create_directories(dir / "out");
        RunResult r = Start(dir / "links.exe", L"-s -dout");
        // Reads the same through a symbolic link and through a hard link, so it holds on either
        // kind of system.
        EXPECT_EQ(ReadAll(dir / "out" / "l.txt"), "data");
        std::error_code ec;
        // Where the system does make symbolic links, there is nothing to replace. A link to a
        // missing name can be made as well, so the code is 0 even for the third case.
        if (fs::is_symlink(fs::symlink_status(dir / "out" / "l.txt", ec))) {
            EXPECT_EQ(r.code, 0u) << r.out << r.err;
            continue;
        }
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find("l.txt: hard link"), std::string::npos) << said;
        // The three entries mark the case with the bad link. A hard link needs an existing file,
        // so bad.txt cannot be replaced: it is named and the code becomes 1, while l.txt has still
        // been made.
        if (c.entries.size() == 3) {
            EXPECT_EQ(r.code, 1u) << said;
            EXPECT_NE(said.find("bad.txt: "), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(dir / "out" / "bad.txt"));
        } else {
            EXPECT_EQ(r.code, 0u) << said;
        }
    }
}

TEST(Silent, DestinationBeyondMaxPath) {
    const fs::path dir = FreshFolder("longpath");
    rartest::WriterEntry f;
    f.name = "sub/f.txt";
    f.data = {'l', 'o', 'n', 'g'};
    WriteAll(dir / "long.rar", [&] {
        auto b = rartest::writeRar5Bytes({f});
        return std::string(b.begin(), b.end());
    }());
    Convert(dir / "long.rar", dir / "long.exe");
    std::wstring dest = fs::absolute(dir).wstring();
    // Ten parts of 28 characters and two of 29 add 338, which takes the path past the classic
    // limit of 260 whatever dir is. None of these folders exists yet, so the module has to create
    // them too.
    for (int i = 0; i < 12; ++i) dest += L"\\a-rather-long-folder-name-" + std::to_wstring(i);
    ASSERT_GT(dest.size(), 300u);
    RunResult r = Start(dir / "long.exe", L"-s \"-d" + dest + L"\"");
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    // The test needs the prefix to get past the limit itself. Windows does not tidy up a path
    // given this way, so it must be absolute and written with backslashes.
    EXPECT_EQ(ReadAll(fs::path(L"\\\\?\\" + dest + L"\\sub\\f.txt")), "long");
    // Shown to the user without the \\?\ prefix.
    EXPECT_EQ(r.out.find("\\\\?\\"), std::string::npos) << r.out;
}
