// The extraction run's decisions (what to write, what to ask, what to report,
// which exit code), natively: real files below a temporary folder, a host of
// the test's own in place of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "sfx/job.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"
#include "support/files.hpp"
#include "support/fixtures.hpp"
#include "support/rar5_writer.hpp"
#include "support/temp_folder.hpp"
#include "system_fake.hpp"

namespace fs = std::filesystem;
using brevix::test::ReadBytes;
using brevix::test::WriteBytes;

namespace {

class FakeHost : public sfx::Host {
  public:
    bool interactive() const override { return true; }
    sfx::Answer askOverwrite(const std::wstring& path) override {
        overwriteAsked.push_back(fs::path(path).filename().string());
        return answers.at(overwriteAsked.size() - 1);
    }
    bool askPassword(const std::wstring&, bool wrong, std::string& password) override {
        wrongFlags.push_back(wrong);
        if (passwordsGiven == passwords.size()) {
            cancelledAsked = cancelAtPassword;
            return false;
        }
        password = passwords[passwordsGiven++];
        return true;
    }
    bool progress(const std::wstring&, uint64_t, uint64_t) override { return ++progressCalls != cancelAt; }
    bool cancelled() const override { return cancelledAsked; }

    std::vector<sfx::Answer> answers;
    std::vector<std::string> overwriteAsked;
    std::vector<std::string> passwords;
    size_t passwordsGiven = 0;
    std::vector<bool> wrongFlags;
    int progressCalls = 0;
    int cancelAt = -1;
    // Running out of passwords is Cancel at the question, as in the window.
    bool cancelAtPassword = false;
    bool cancelledAsked = false;
};

rartest::WriterEntry file(const std::string& name, const std::string& data) {
    rartest::WriterEntry e;
    e.name = name;
    e.data.assign(data.begin(), data.end());
    return e;
}

struct RunResult {
    sfx::Outcome outcome;
    std::wstring summary;
};

RunResult extract(std::shared_ptr<rar::ByteSource> archive, const fs::path& dest, FakeHost& host,
                  sfx::Existing existing) {
    sfx::Passwords passwords(host);
    rar::Options opt;
    opt.password = std::ref(passwords);
    auto a = rar::Archive::open(std::move(archive), nullptr, opt);
    sfx::Output out(rar::openFolderFileSystem(dest.string()));
    const std::wstring missing;
    RunResult r;
    r.outcome = sfx::extractAll(*a, out, host, passwords, existing, &missing);
    r.summary = sfx::summary(r.outcome, dest.wstring());
    return r;
}

std::vector<std::wstring> problemNames(const sfx::Outcome& o) {
    std::vector<std::wstring> names;
    for (const auto& p : o.problems) names.push_back(p.name + L": " + p.reason);
    return names;
}

} // namespace

// Each way of treating a file that is already there, on the same archive and folder.
TEST(SfxJob, ExistingFilesAreTreatedAsChosen) {
    struct Case {
        sfx::Existing existing;
        std::vector<sfx::Answer> answers;
        std::vector<std::string> asked;
        std::string a, b, c; // what a.txt, b.txt, c.txt hold afterwards
        unsigned files;
        int exitCode;
        size_t problems;
    };
    using A = sfx::Answer;
    const Case cases[] = {
        {sfx::Existing::Ask, {A::No, A::YesToAll}, {"a.txt", "b.txt"}, "old", "new", "new", 3, sfx::kAllDone, 0},
        {sfx::Existing::Ask, {A::Yes, A::NoToAll}, {"a.txt", "b.txt"}, "new", "old", "old", 2, sfx::kAllDone, 0},
        {sfx::Existing::Replace, {}, {}, "new", "new", "new", 4, sfx::kAllDone, 0},
        {sfx::Existing::Keep, {}, {}, "old", "old", "old", 1, sfx::kAllDone, 0},
        {sfx::Existing::KeepAndReport, {}, {}, "old", "old", "old", 1, sfx::kSomeFailed, 3},
    };
    for (const Case& c : cases) {
        brevix::test::TempFolder dest("sfxjob");
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteBytes(dest / n, "old");
        FakeHost host;
        host.answers = c.answers;
        const RunResult r = extract(rartest::writeRar5({file("a.txt", "new"), file("b.txt", "new"),
                                                        file("c.txt", "new"), file("d.txt", "new")}),
                                    dest.Path(), host, c.existing);
        SCOPED_TRACE(int(c.existing));
        EXPECT_EQ(host.overwriteAsked, c.asked);
        EXPECT_EQ(ReadBytes(dest / "a.txt"), c.a);
        EXPECT_EQ(ReadBytes(dest / "b.txt"), c.b);
        EXPECT_EQ(ReadBytes(dest / "c.txt"), c.c);
        EXPECT_EQ(ReadBytes(dest / "d.txt"), "new");
        EXPECT_EQ(r.outcome.files, c.files);
        EXPECT_EQ(r.outcome.exitCode, c.exitCode);
        ASSERT_EQ(r.outcome.problems.size(), c.problems);
        for (const auto& p : r.outcome.problems) EXPECT_EQ(p.reason, sfx::text::KeptExisting);
    }
}

// An unsafe name is reported with its reason, the rest is written, and the
// summary lists it; a name with control characters is shown escaped.
TEST(SfxJob, RefusedEntriesAreReportedAndTheRestWritten) {
    brevix::test::TempFolder root("sfxjob");
    const fs::path dest = root / "dest";
    fs::create_directories(dest);
    FakeHost host;
    const RunResult r =
        extract(rartest::writeRar5({file("../escape.txt", "x"), file("ok.txt", "fine"), file("bell\x07.txt", "y")}),
                dest, host, sfx::Existing::Ask);
    EXPECT_FALSE(fs::exists(root / "escape.txt"));
    EXPECT_EQ(ReadBytes(dest / "ok.txt"), "fine");
    EXPECT_EQ(r.outcome.files, 1u);
    EXPECT_EQ(r.outcome.exitCode, sfx::kSomeFailed);
    // Each with the engine's own reason after the module's words.
    const std::wstring refused = std::wstring(sfx::text::Refused) + L" (unsafe name refused: ";
    const std::vector<std::wstring> names = {L"..\\escape.txt", L"bell\\x07.txt"};
    ASSERT_EQ(r.outcome.problems.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(r.outcome.problems[i].name, names[i]);
        EXPECT_TRUE(r.outcome.problems[i].reason.starts_with(refused));
    }
    EXPECT_NE(r.summary.find(sfx::text::NotExtracted), std::wstring::npos);
    EXPECT_NE(r.summary.find(names[1] + L": " + refused), std::wstring::npos);
}

TEST(SfxJob, CancelStopsTheRun) {
    brevix::test::TempFolder dest("sfxjob");
    FakeHost host;
    host.cancelAt = 2; // during the second entry
    const RunResult r = extract(rartest::writeRar5({file("a.txt", "1"), file("b.txt", "2"), file("c.txt", "3")}),
                                dest.Path(), host, sfx::Existing::Ask);
    EXPECT_EQ(r.outcome.exitCode, sfx::kCancelled);
    EXPECT_EQ(r.summary, sfx::text::CancelledText);
    EXPECT_FALSE(fs::exists(dest / "c.txt"));
}

// A wrong password is asked again, with the question saying so; one that
// served an earlier entry is tried first; giving up ends with the password code.
TEST(SfxJob, PasswordsAreAskedAgainWhenWrong) {
    const fs::path fixture = brevix::test::FixtureDir() / "test_read_format_rar5_encrypted.rar";
    {
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        host.passwords = {"nope", "password", "password2"};
        const RunResult r = extract(rar::openFileSource(fixture.string()), dest.Path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kAllDone);
        EXPECT_TRUE(r.outcome.problems.empty());
        EXPECT_EQ(r.outcome.files, 4u);
        EXPECT_EQ(host.wrongFlags, (std::vector<bool>{false, true, true}));
    }
    {
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        host.passwords = {"password"};
        const RunResult r = extract(rar::openFileSource(fixture.string()), dest.Path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kPassword);
        EXPECT_EQ(r.outcome.files, 3u);
        ASSERT_EQ(r.outcome.problems.size(), 1u);
        EXPECT_EQ(r.outcome.problems[0].name, L"d.txt");
    }
}

// Cancel at the password question ends the run as cancelled, at once: the
// question that says the last one was wrong is not asked again.
TEST(SfxJob, CancelAtThePasswordQuestionEndsTheRun) {
    const fs::path fixture = brevix::test::FixtureDir() / "test_read_format_rar5_encrypted.rar";
    for (const std::vector<std::string>& given : {std::vector<std::string>{}, {"nope"}}) {
        SCOPED_TRACE(given.size());
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        host.passwords = given;
        host.cancelAtPassword = true;
        const RunResult r = extract(rar::openFileSource(fixture.string()), dest.Path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kCancelled);
        EXPECT_EQ(r.summary, sfx::text::CancelledText);
        EXPECT_EQ(host.wrongFlags.size(), given.size() + 1);
    }
}

// Where each block of a RAR 4 archive starts, after the signature.
std::vector<size_t> rar4Blocks(const std::vector<uint8_t>& a) {
    std::vector<size_t> starts;
    for (size_t pos = 7; pos + 7 <= a.size();) {
        starts.push_back(pos);
        const unsigned flags = a[pos + 3] | (a[pos + 4] << 8), size = a[pos + 5] | (a[pos + 6] << 8);
        uint64_t add = 0;
        if ((flags & 0x8000) || a[pos + 2] == 0x74)
            add = a[pos + 7] | (a[pos + 8] << 8) | (a[pos + 9] << 16) | (uint64_t(a[pos + 10]) << 24);
        pos += size + add;
    }
    return starts;
}

// A cut or damaged archive is never all done: what the reader met while
// listing is a problem of the run, and the exit code says so. Cut inside a
// header, between two entries, inside an entry's data, and a header with a
// changed byte; RAR 5 and RAR 4. A RAR 4 archive needs no end block: without
// one it is whole, and cut exactly between two entries it cannot be told
// from a whole one.
TEST(SfxJob, DamagedArchivesAreNeverAllDone) {
    const std::string one(100, '1'), two(100, '2');
    const std::vector<uint8_t> rar5 = rartest::writeRar5Bytes({file("one.txt", one), file("two.txt", two)});
    const auto after = [&](const std::vector<uint8_t>& a, const std::string& data) {
        return size_t(std::search(a.begin(), a.end(), data.begin(), data.end()) - a.begin());
    };
    const size_t second = after(rar5, one) + one.size(); // where the second entry's header starts
    const std::string fixture = ReadBytes(brevix::test::FixtureDir() / "test_read_format_rar_windows.rar");
    const std::vector<uint8_t> rar4(fixture.begin(), fixture.end());
    const std::vector<size_t> blocks = rar4Blocks(rar4); // main, three files, two folders, end
    ASSERT_EQ(blocks.size(), 7u);
    const size_t third = blocks[3], thirdData = third + (rar4[third + 5] | (rar4[third + 6] << 8));

    const std::wstring archive = sfx::text::ArchiveWord;
    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        size_t cut;  // bytes kept; SIZE_MAX: all
        size_t flip; // a byte changed; SIZE_MAX: none
        unsigned files;
        int exitCode;
        std::wstring problem; // one of the lines reported
    } cases[] = {
        {"RAR 5 whole", rar5, SIZE_MAX, SIZE_MAX, 2, sfx::kAllDone, L""},
        {"RAR 5 cut between the entries", rar5, second, SIZE_MAX, 1, sfx::kSomeFailed,
         archive + L": " + sfx::text::EndsEarly},
        {"RAR 5 cut inside a header", rar5, second + 5, SIZE_MAX, 1, sfx::kSomeFailed,
         archive + L": " + sfx::text::EndsEarly},
        {"RAR 5 cut inside the data", rar5, after(rar5, two) + 50, SIZE_MAX, 1, sfx::kSomeFailed,
         archive + L": " + sfx::text::EndsEarly},
        {"RAR 5 header byte changed", rar5, SIZE_MAX, after(rar5, std::string("two.txt")), 1, sfx::kSomeFailed,
         archive + L": " + sfx::text::LaterEntriesLost},
        {"RAR 4 whole", rar4, SIZE_MAX, SIZE_MAX, 3, sfx::kAllDone, L""},
        {"RAR 4 without its end block", rar4, blocks[6], SIZE_MAX, 3, sfx::kAllDone, L""},
        {"RAR 4 cut exactly between the entries", rar4, third, SIZE_MAX, 2, sfx::kAllDone, L""},
        {"RAR 4 cut inside its end block", rar4, blocks[6] + 3, SIZE_MAX, 3, sfx::kSomeFailed,
         archive + L": " + sfx::text::EndsEarly},
        {"RAR 4 cut inside the data", rar4, thirdData + 2, SIZE_MAX, 2, sfx::kSomeFailed, L""},
        {"RAR 4 cut inside a header", rar4, third + 10, SIZE_MAX, 2, sfx::kSomeFailed,
         archive + L": " + sfx::text::EndsEarly},
        {"RAR 4 header byte changed", rar4, SIZE_MAX, third + 12, 2, sfx::kSomeFailed,
         archive + L": " + sfx::text::LaterEntriesLost},
        {"RAR 4 block type changed", rar4, SIZE_MAX, third + 2, 2, sfx::kSomeFailed,
         archive + L": " + sfx::text::LaterEntriesLost},
        {"RAR 4 end block damaged", rar4, SIZE_MAX, blocks[6] + 1, 3, sfx::kSomeFailed,
         archive + L": " + sfx::text::LaterEntriesLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(std::min(c.cut, c.bytes.size())));
        if (c.flip != SIZE_MAX) bytes[c.flip] ^= 0x20;
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        const RunResult r = extract(rar::makeMemorySource(bytes), dest.Path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.files, c.files);
        EXPECT_EQ(r.outcome.exitCode, c.exitCode);
        const std::vector<std::wstring> lines = problemNames(r.outcome);
        EXPECT_EQ(lines.empty(), c.exitCode == sfx::kAllDone);
        if (!c.problem.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.problem), lines.end());
        }
        const bool allDone = r.summary.starts_with(sfx::fill(sfx::text::DoneAll, sfx::decimal(c.files))) ||
                             r.summary.starts_with(sfx::text::DoneAllOne);
        EXPECT_EQ(allDone, c.exitCode == sfx::kAllDone);
    }
}

// The overwrite question names the file as every other message does: a
// bidirectional override cannot make invoice<RLO>fdp.exe read as a PDF.
TEST(SfxJob, OverwriteQuestionShowsTheNameEscaped) {
    brevix::test::TempFolder dest("sfxjob");
    const std::string name = "invoice\xE2\x80\xAE"
                             "fdp.exe";
    WriteBytes(dest / name, "old");
    FakeHost host;
    host.answers = {sfx::Answer::No};
    const RunResult r = extract(rartest::writeRar5({file(name, "new")}), dest.Path(), host, sfx::Existing::Ask);
    ASSERT_EQ(host.overwriteAsked.size(), 1u);
    EXPECT_EQ(host.overwriteAsked[0], "invoice\\u202efdp.exe");
    EXPECT_EQ(ReadBytes(dest / name), "old");
    EXPECT_EQ(r.outcome.exitCode, sfx::kAllDone);
}

// The count says what was made, copies and hard links too; a refusal or an
// unsupported entry carries the reader's own reason (here a dictionary
// larger than the limit, with its size), not one word for every case.
TEST(SfxJob, CountsWhatWasMadeAndSaysWhyNot) {
    brevix::test::TempFolder dest("sfxjob");
    rartest::WriterEntry copy, link, big = file("big.bin", std::string(1000, 'b'));
    copy.kind = rartest::WriterEntry::FileCopy;
    copy.name = "copy.txt";
    copy.target = "a.txt";
    link.kind = rartest::WriterEntry::HardLink;
    link.name = "link.txt";
    link.target = "a.txt";
    big.compressed = true;
    big.dictionaryLog = 15; // 4 GiB
    FakeHost host;
    const RunResult r =
        extract(rartest::writeRar5({file("a.txt", "data"), copy, link, big}), dest.Path(), host, sfx::Existing::Ask);
    EXPECT_EQ(ReadBytes(dest / "copy.txt"), "data");
    EXPECT_EQ(ReadBytes(dest / "link.txt"), "data");
    EXPECT_EQ(r.outcome.files, 3u);
    ASSERT_EQ(r.outcome.problems.size(), 1u);
    EXPECT_EQ(r.outcome.problems[0].name, L"big.bin");
    EXPECT_TRUE(r.outcome.problems[0].reason.starts_with(sfx::text::Refused));
    EXPECT_NE(r.outcome.problems[0].reason.find(L"a dictionary of 4 GiB"), std::wstring::npos);
    EXPECT_NE(r.summary.find(sfx::fill(sfx::text::DoneSome, L"3")), std::wstring::npos);
}

// The numbers and names put into the messages.
TEST(SfxJob, DecimalAndFill) {
    const std::pair<uint64_t, std::wstring> numbers[] = {
        {0, L"0"}, {7, L"7"}, {10, L"10"}, {1234567890123, L"1234567890123"}, {UINT64_MAX, L"18446744073709551615"}};
    for (const auto& [n, text] : numbers) EXPECT_EQ(sfx::decimal(n), text);
    struct Case {
        const wchar_t* pattern;
        std::wstring value, result;
    };
    const Case cases[] = {{L"a %1 b", L"x", L"a x b"}, {L"%1", L"", L""},         {L"no marker", L"x", L"no marker"},
                          {L"100%", L"x", L"100%"},    {L"%1 %2", L"y", L"y %2"}, {L"end %1", L"%1", L"end %1"}};
    for (const Case& c : cases) EXPECT_EQ(sfx::fill(c.pattern, c.value), c.result) << c.pattern;
}

// An archive whose device fails at one byte, as a disk or a share does:
// the system's code goes with the failure, as the module's file layer keeps it.
class FailingSource : public rar::ByteSource {
  public:
    FailingSource(std::vector<uint8_t> bytes, size_t failAt, unsigned long code)
        : bytes_(std::move(bytes)), failAt_(failAt), code_(code) {}
    uint64_t size() const override { return bytes_.size(); }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= bytes_.size()) return 0;
        n = std::min<size_t>(n, bytes_.size() - size_t(offset));
        if (offset <= failAt_ && failAt_ < offset + n) {
            sfx::fakeReadError = code_;
            rar::throwError(rar::ErrorKind::Io, "read error");
        }
        std::copy_n(bytes_.begin() + std::ptrdiff_t(offset), n, dst);
        return n;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t failAt_;
    unsigned long code_;
};

// A read of the archive that failed is named with the system's reason when
// the system gave one, and the reason is not carried over to a later failure.
TEST(SfxJob, ReadErrorsSayTheSystemsReason) {
    const std::string big(300000, 'x');
    const std::vector<uint8_t> bytes = rartest::writeRar5Bytes({file("big.bin", big)});
    const size_t data = size_t(std::search(bytes.begin(), bytes.end(), big.begin(), big.end()) - bytes.begin());
    const std::wstring eio(std::strerror(EIO), std::strerror(EIO) + std::strlen(std::strerror(EIO)));
    const struct {
        unsigned long code;
        std::wstring reason;
    } cases[] = {{EIO, std::wstring(sfx::text::ReadFailed) + L" (" + eio + L")"}, {0, sfx::text::ReadFailed}};
    for (const auto& c : cases) {
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        // Past the first 64 KiB, which the signature's search reads: a failure in the entry's data.
        const RunResult r = extract(std::make_shared<FailingSource>(bytes, data + 100000, c.code), dest.Path(), host,
                                    sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kSomeFailed);
        EXPECT_EQ(problemNames(r.outcome), std::vector<std::wstring>{L"big.bin: " + c.reason}) << c.code;
        EXPECT_EQ(sfx::takeReadError(), 0u);
    }
    // Taken once: the message of another failure does not reuse it.
    sfx::fakeReadError = EIO;
    EXPECT_NE(sfx::reasonFor(rar::Error(rar::ErrorKind::Io, "read error"), nullptr, nullptr), sfx::text::ReadFailed);
    EXPECT_EQ(sfx::reasonFor(rar::Error(rar::ErrorKind::Io, "read error"), nullptr, nullptr), sfx::text::ReadFailed);
}
