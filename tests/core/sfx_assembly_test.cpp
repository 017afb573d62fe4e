#include "failure.hpp"
#include "sfx_assembly.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

using namespace brevix;
using namespace brevix::testing;

namespace {

class Assembly : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path module = dir / "module.sfx";
    fs::path archive = dir / u8"arch\u00EFve \u0416.rar";
    fs::path destination = dir / u8"arch\u00EFve \u0416.exe";
    std::string moduleBytes = RandomBytes(70000, 1);
    std::string archiveBytes = RandomBytes(3 * kCopyBlock + 123, 2);

    void SetUp() override {
        WriteFile(module, moduleBytes);
        WriteFile(archive, archiveBytes);
    }
    SfxJob Job() const { return {W(module), W(archive), W(destination)}; }

    // Runs a job that must fail, and returns its message.
    std::wstring FailureOf(const SfxJob& job) {
        try {
            AssembleSfx(job);
        } catch (const Failure& f) {
            return f.message();
        }
        ADD_FAILURE() << "the job did not fail";
        return {};
    }
};

TEST_F(Assembly, WritesModuleThenArchiveUnchanged) {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    AssembleSfx(Job(), [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    });
    EXPECT_TRUE(ReadFile(destination) == moduleBytes + archiveBytes);
    const uint64_t total = moduleBytes.size() + archiveBytes.size();
    ASSERT_GE(calls.size(), 4u);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    // Nothing but the inputs and the result.
    EXPECT_EQ(dir.Listing().size(), 3u);
}

TEST_F(Assembly, ReplacesAnOlderResultAndHandlesAnEmptyArchive) {
    WriteFile(destination, "older");
    WriteFile(archive, "");
    AssembleSfx(Job());
    EXPECT_TRUE(ReadFile(destination) == moduleBytes);
}

TEST_F(Assembly, FailuresNameTheFileAndLeaveTheOlderResult) {
    WriteFile(destination, "older");
    const fs::path folder = dir / "sub";
    fs::create_directory(folder);
    struct Case {
        const char* what;
        SfxJob job;
        std::wstring named;
    } cases[] = {
        {"missing module", {W(dir / "none.sfx"), W(archive), W(destination)},
         W(dir / "none.sfx")},
        {"missing archive", {W(module), W(dir / "none.rar"), W(destination)},
         W(dir / "none.rar")},
        {"destination is the archive, spelt differently",
         {W(module), W(archive), W(dir / "sub" / ".." / archive.filename())},
         L"is the archive itself"},
        {"destination is the module", {W(module), W(archive), W(module)},
         L"is the SFX module"},
        {"destination is a folder", {W(module), W(archive), W(folder)},
         L"is a folder"},
        {"no destination", {W(module), W(archive), L""}, L"No destination"},
    };
    for (const Case& c : cases) {
        const std::wstring message = FailureOf(c.job);
        EXPECT_NE(message.find(c.named), std::wstring::npos) << c.what;
        EXPECT_TRUE(ReadFile(destination) == "older") << c.what;
        EXPECT_TRUE(ReadFile(archive) == archiveBytes) << c.what;
        EXPECT_TRUE(ReadFile(module) == moduleBytes) << c.what;
        EXPECT_EQ(dir.Listing().size(), 4u) << c.what;
    }
}

TEST_F(Assembly, MissingDestinationFolderGivesAReasonAndNoFile) {
    const fs::path nowhere = dir / "no such folder" / "x.exe";
    const std::wstring message = FailureOf({W(module), W(archive), W(nowhere)});
    EXPECT_NE(message.find(W(nowhere)), std::wstring::npos);
    EXPECT_NE(message.find(L":\n"), std::wstring::npos) << "the system's reason follows";
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST_F(Assembly, CancelLeavesNothingBehind) {
    WriteFile(destination, "older");
    int calls = 0;
    EXPECT_THROW(AssembleSfx(Job(), [&](uint64_t, uint64_t) { return ++calls < 3; }), Cancelled);
    EXPECT_TRUE(ReadFile(destination) == "older");
    EXPECT_EQ(dir.Listing().size(), 3u);
}

TEST_F(Assembly, RefusesAResultWindowsCannotStart) {
    // A sparse file: the size is real, the blocks are not.
    MakeSparseFile(archive, kLargestSfx - moduleBytes.size() + 1);
    ASSERT_EQ(fs::file_size(archive), kLargestSfx - moduleBytes.size() + 1);
    const std::wstring message = FailureOf(Job());
    EXPECT_NE(message.find(L"4 GiB"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(dir.Listing().size(), 2u);
}

#ifdef _WIN32
TEST_F(Assembly, ReadOnlyOlderResultStaysAsItWas) {
    WriteFile(destination, "older");
    fs::permissions(destination, fs::perms::owner_write, fs::perm_options::remove);
    const std::wstring message = FailureOf(Job());
    EXPECT_NE(message.find(W(destination)), std::wstring::npos);
    fs::permissions(destination, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(ReadFile(destination) == "older");
    EXPECT_EQ(dir.Listing().size(), 3u);
}
#endif

TEST(ErrorBox, AddsAFullStopOnlyAfterLaterCharacters) {
    EXPECT_EQ(ErrorBoxText(L"Out of memory"), L"Out of memory.");
    EXPECT_EQ(ErrorBoxText(L"Done."), L"Done.");
    EXPECT_EQ(ErrorBoxText(L"Really!"), L"Really!");
    EXPECT_EQ(ErrorBoxText(L"(x)"), L"(x)");
    EXPECT_EQ(ErrorBoxText(L"path\\"), L"path\\.");
    EXPECT_EQ(ErrorBoxText(L""), L"");
}

} // namespace
