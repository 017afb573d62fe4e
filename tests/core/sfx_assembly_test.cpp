#include "core/failure.hpp"
#include "core/native_file.hpp"
#include "core/sfx_assembly.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

using namespace brevix;
using namespace brevix::test;

namespace {

class Assembly : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are built from it during construction, in
    // declaration order.
    TempFolder dir;
    fs::path module = dir / "module.sfx";
    fs::path archive = dir / u8"arch\u00EFve \u0416.rar";
    fs::path destination = dir / u8"arch\u00EFve \u0416.exe";
    std::string moduleBytes = RandomBytes(70000, 1);
    // Three full blocks and a rest of 123 bytes, so the copy has to cope with a last block that is
    // not full.
    std::string archiveBytes = RandomBytes(3 * kCopyBlock + 123, 2);

    void SetUp() override {
        WriteBytes(module, moduleBytes);
        WriteBytes(archive, archiveBytes);
    }
    SfxJob Job() const { return {W(module), W(archive), W(destination)}; }

    // Runs a job that must fail, and returns its message.
    std::wstring FailureOf(const SfxJob& job) {
        try {
            AssembleSfx(job);
        } catch (const Failure& f) {
            return f.message();
        }
        // ADD_FAILURE is used because ASSERT macros cannot return from a function with a result.
        // The empty message returned next also fails the caller's search for a text.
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
    EXPECT_TRUE(ReadBytes(destination) == moduleBytes + archiveBytes);
    const uint64_t total = moduleBytes.size() + archiveBytes.size();
    ASSERT_GE(calls.size(), 4u);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    // Nothing but the inputs and the result.
    EXPECT_EQ(dir.Listing().size(), 3u);
}

TEST_F(Assembly, ReplacesAnOlderResultAndHandlesAnEmptyArchive) {
    WriteBytes(destination, "older");
    WriteBytes(archive, "");
    AssembleSfx(Job());
    EXPECT_TRUE(ReadBytes(destination) == moduleBytes);
}

TEST_F(Assembly, FailuresNameTheFileAndLeaveTheOlderResult) {
    WriteBytes(destination, "older");
    const fs::path folder = dir / "sub";
    fs::create_directory(folder);
    struct Case {
        const char* what;
        SfxJob job;
        std::wstring named;
    } cases[] = {
        {"missing module", {W(dir / "none.sfx"), W(archive), W(destination)}, W(dir / "none.sfx")},
        {"missing archive", {W(module), W(dir / "none.rar"), W(destination)}, W(dir / "none.rar")},
        {"destination is the archive, spelt differently",
         {W(module), W(archive), W(dir / "sub" / ".." / archive.filename())},
         L"is the archive itself"},
        {"destination is the module", {W(module), W(archive), W(module)}, L"is the SFX module"},
        {"destination is a folder", {W(module), W(archive), W(folder)}, L"is a folder"},
        {"no destination", {W(module), W(archive), L""}, L"No destination"},
        {"destination is another shipped file",
         {W(module), W(archive), W(dir / "sub" / ".." / "other.sfx"), {W(dir / "other.sfx")}},
         L"Brevix's own files"},
    };
    WriteBytes(dir / "other.sfx", "another module");
    for (const Case& c : cases) {
        const std::wstring message = FailureOf(c.job);
        EXPECT_NE(message.find(c.named), std::wstring::npos) << c.what;
        EXPECT_TRUE(ReadBytes(destination) == "older") << c.what;
        EXPECT_TRUE(ReadBytes(archive) == archiveBytes) << c.what;
        EXPECT_TRUE(ReadBytes(module) == moduleBytes) << c.what;
        EXPECT_TRUE(ReadBytes(dir / "other.sfx") == "another module") << c.what;
        EXPECT_EQ(dir.Listing().size(), 5u) << c.what;
    }
}

TEST_F(Assembly, MissingDestinationFolderGivesAReasonAndNoFile) {
    const fs::path nowhere = dir / "no such folder" / "x.exe";
    const std::wstring message = FailureOf({W(module), W(archive), W(nowhere)});
    EXPECT_NE(message.find(W(nowhere)), std::wstring::npos);
    EXPECT_NE(message.find(L":\n"), std::wstring::npos) << "the system's reason follows";
    // The missing parent must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

// A file that appears under the destination's name while the copy runs is
// replaced by the complete result, not left half-way.
TEST_F(Assembly, DestinationThatAppearsDuringTheCopyIsReplaced) {
    bool made = false;
    AssembleSfx(Job(), [&](uint64_t done, uint64_t) {
        if (done > 0 && !made) {
            WriteBytes(destination, "someone else's");
            made = true;
        }
        return true;
    });
    ASSERT_TRUE(made);
    EXPECT_TRUE(ReadBytes(destination) == moduleBytes + archiveBytes);
    EXPECT_EQ(dir.Listing().size(), 3u);
}

TEST(ShippedFiles, AreTheProgramAndTheFilesOfItsModuleAndLanguageFolders) {
    TempFolder dir;
    const fs::path app = dir / "app";
    for (const char* folder : {"sfx", "lang/sub", "other"}) fs::create_directories(app / folder);
    for (const char* file : {"tool.exe", "sfx/a.sfx", "sfx/b.sfx", "lang/x.lng", "lang/sub/deep.lng", "other/o.txt",
                             "brevixc.exe", "README.txt", "mine.exe"})
        WriteBytes(app / file, "x");
    WriteBytes(dir / "extra.sfx", "x");
    const wchar_t sep = fs::path::preferred_separator;
    std::vector<std::wstring> listed = ShippedFiles(W(app / "tool.exe"), W(app) + sep, W(dir.Path()));
    // Names the zip ships are guarded whether or not they are there yet.
    std::vector<std::wstring> expected{W(app / "tool.exe"), W(app / "sfx" / "a.sfx"), W(app / "sfx" / "b.sfx"),
                                       W(app / "lang" / "x.lng"), W(dir / "extra.sfx")};
    for (const wchar_t* name :
         {L"brevix.exe", L"brevixc.exe", L"rarx.exe", L"README.txt", L"LICENSE.txt", L"THIRD-PARTY.txt"})
        expected.push_back(W(app) + sep + name);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(Assembly, CancelLeavesNothingBehind) {
    WriteBytes(destination, "older");
    int calls = 0;
    EXPECT_THROW(AssembleSfx(Job(), [&](uint64_t, uint64_t) { return ++calls < 3; }), Cancelled);
    EXPECT_TRUE(ReadBytes(destination) == "older");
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

// Read-only on Windows, no write bit for anyone on POSIX (where rename would
// replace it, and root may write it): refused alike.
TEST_F(Assembly, ReadOnlyOlderResultIsRefusedBeforeTheCopy) {
    WriteBytes(destination, "older");
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(destination, write, fs::perm_options::remove);
    int copied = 0;
    std::wstring message;
    try {
        AssembleSfx(Job(), [&](uint64_t, uint64_t) { return ++copied, true; });
    } catch (const Failure& f) {
        message = f.message();
    }
    EXPECT_EQ(copied, 0) << "the copy ran before the refusal";
    EXPECT_EQ(message, L"Cannot replace the destination \"" + W(destination) + L"\":\n" + SystemReason(kAccessDenied));
    EXPECT_TRUE(ReadBytes(destination) == "older");
    EXPECT_EQ(dir.Listing().size(), 3u);
    // One write bit is enough for it to be replaced.
    fs::permissions(destination, fs::perms::owner_write, fs::perm_options::add);
    AssembleSfx(Job());
    EXPECT_TRUE(ReadBytes(destination) == moduleBytes + archiveBytes);
}

#ifdef _WIN32

// The temporary beside a destination near the classic path limit must not
// push its own path over it.
TEST_F(Assembly, DestinationOf259CharactersIsWritten) {
    std::wstring base = W(dir.Path());
    fs::path folder = dir.Path();
    // Folders of 100 characters, then one that leaves room for a backslash and a.exe.
    while (259 - base.size() - 7 > 150) {
        folder /= std::string(100, 'f');
        base += L"\\" + std::wstring(100, L'f');
    }
    const size_t last = 259 - base.size() - 7;
    folder /= std::string(last, 'g');
    // The folder itself is past what a plain folder creation allows.
    fs::create_directories(fs::path(L"\\\\?\\" + W(folder)));
    const fs::path target = folder / "a.exe";
    ASSERT_EQ(W(target).size(), 259u);
    // Not every system refuses longer paths, so look at the temporary itself.
    size_t longest = 0;
    const auto watch = [&](uint64_t, uint64_t) {
        for (const auto& e : fs::directory_iterator(folder))
            longest = std::max(longest, W(folder).size() + 1 + W(e.path().filename()).size());
        return true;
    };
    AssembleSfx({W(module), W(archive), W(target)}, watch);
    EXPECT_TRUE(ReadBytes(target) == moduleBytes + archiveBytes);
    EXPECT_GT(longest, 0u);
    EXPECT_LE(longest, 259u) << "the temporary's path is longer than the destination's";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Replacing it goes the same way.
    longest = 0;
    AssembleSfx({W(module), W(archive), W(target)}, watch);
    EXPECT_LE(longest, 259u);
    EXPECT_TRUE(ReadBytes(target) == moduleBytes + archiveBytes);
}

// A destination of 260 characters or more is checked in the same form it is
// written in: the archive, the module and a shipped file, each spelt long,
// are refused and left as they were.
TEST_F(Assembly, LongSpellingsOfTheInputsAreRefused) {
    const fs::path deep = dir / std::string(120, 'p') / std::string(120, 'q');
    fs::create_directories(fs::path(L"\\\\?\\" + W(deep)));
    const fs::path shipped = dir / "brevixc.exe";
    WriteBytes(shipped, "shipped");
    // Down into the deep folder and back up: the same file, a name past the limit.
    const std::wstring up = L"\\" + W(deep.lexically_relative(dir.Path())) + L"\\..\\..\\";
    struct Case {
        fs::path target;
        const wchar_t* named;
        std::string bytes;
    } cases[] = {{archive, L"is the archive itself", archiveBytes},
                 {module, L"is the SFX module", moduleBytes},
                 {shipped, L"Brevix's own files", "shipped"}};
    for (const Case& c : cases) {
        const std::wstring spelt = W(dir.Path()) + up + W(c.target.filename());
        ASSERT_GE(spelt.size(), 260u);
        SCOPED_TRACE(W(c.target.filename()).size());
        EXPECT_NE(FailureOf({W(module), W(archive), spelt, {W(shipped)}}).find(c.named), std::wstring::npos);
        EXPECT_TRUE(ReadBytes(c.target) == c.bytes);
    }
    EXPECT_EQ(dir.Listing().size(), 4u); // the inputs, the shipped file and the deep folder's parent
}
#endif

// The cases fit a comparison of the last character with the full stop by code: "y" and the
// backslash come after it and get one, "!" and ")" come before it and do not. Empty text stays
// empty.
TEST(ErrorBox, AddsAFullStopOnlyAfterLaterCharacters) {
    EXPECT_EQ(ErrorBoxText(L"Out of memory"), L"Out of memory.");
    EXPECT_EQ(ErrorBoxText(L"Done."), L"Done.");
    EXPECT_EQ(ErrorBoxText(L"Really!"), L"Really!");
    EXPECT_EQ(ErrorBoxText(L"(x)"), L"(x)");
    EXPECT_EQ(ErrorBoxText(L"path\\"), L"path\\.");
    EXPECT_EQ(ErrorBoxText(L""), L"");
}

} // namespace
