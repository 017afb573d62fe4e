// The extraction run's decisions (what to write, what to ask, what to report,
// which exit code), natively: real files below a temporary folder, a host of
// the test's own in place of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "sfx/job.hpp"
#include "sfx/texts.hpp"
#include "support/files.hpp"
#include "support/fixtures.hpp"
#include "support/rar5_writer.hpp"
#include "support/temp_folder.hpp"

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
        if (passwordsGiven == passwords.size()) return false;
        password = passwords[passwordsGiven++];
        return true;
    }
    bool progress(const std::wstring&, uint64_t, uint64_t) override { return ++progressCalls != cancelAt; }

    std::vector<sfx::Answer> answers;
    std::vector<std::string> overwriteAsked;
    std::vector<std::string> passwords;
    size_t passwordsGiven = 0;
    std::vector<bool> wrongFlags;
    int progressCalls = 0;
    int cancelAt = -1;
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
                                    dest.path(), host, c.existing);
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
    const std::vector<std::wstring> want = {L"..\\escape.txt: " + std::wstring(sfx::text::Refused),
                                            L"bell\\x07.txt: " + std::wstring(sfx::text::Refused)};
    EXPECT_EQ(problemNames(r.outcome), want);
    EXPECT_NE(r.summary.find(sfx::text::NotExtracted), std::wstring::npos);
    EXPECT_NE(r.summary.find(want[1]), std::wstring::npos);
}

TEST(SfxJob, CancelStopsTheRun) {
    brevix::test::TempFolder dest("sfxjob");
    FakeHost host;
    host.cancelAt = 2; // during the second entry
    const RunResult r = extract(rartest::writeRar5({file("a.txt", "1"), file("b.txt", "2"), file("c.txt", "3")}),
                                dest.path(), host, sfx::Existing::Ask);
    EXPECT_EQ(r.outcome.exitCode, sfx::kCancelled);
    EXPECT_EQ(r.summary, sfx::text::CancelledText);
    EXPECT_FALSE(fs::exists(dest / "c.txt"));
}

// A wrong password is asked again, with the question saying so; one that
// served an earlier entry is tried first; giving up ends with the password code.
TEST(SfxJob, PasswordsAreAskedAgainWhenWrong) {
    const fs::path fixture = brevix::test::fixtureDir() / "test_read_format_rar5_encrypted.rar";
    {
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        host.passwords = {"nope", "password", "password2"};
        const RunResult r = extract(rar::openFileSource(fixture.string()), dest.path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kAllDone);
        EXPECT_TRUE(r.outcome.problems.empty());
        EXPECT_EQ(r.outcome.files, 4u);
        EXPECT_EQ(host.wrongFlags, (std::vector<bool>{false, true, true}));
    }
    {
        brevix::test::TempFolder dest("sfxjob");
        FakeHost host;
        host.passwords = {"password"};
        const RunResult r = extract(rar::openFileSource(fixture.string()), dest.path(), host, sfx::Existing::Ask);
        EXPECT_EQ(r.outcome.exitCode, sfx::kPassword);
        EXPECT_EQ(r.outcome.files, 3u);
        ASSERT_EQ(r.outcome.problems.size(), 1u);
        EXPECT_EQ(r.outcome.problems[0].name, L"d.txt");
    }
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
