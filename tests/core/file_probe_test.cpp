#include "core/file_probe.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

using namespace brevix;
using namespace brevix::test;

namespace {

#ifdef _WIN32
const wchar_t* kSep = L"\\";
#else
const wchar_t* kSep = L"/";
#endif

TEST(FileProbe, FoldersCountOnlyAsEntries) {
    TempFolder dir;
    WriteBytes(dir / u8"f\u00FCr \u4E2D.rar", "x");
    fs::create_directory(dir / "sub");
    const std::wstring base = W(dir.Path()) + kSep;
    struct Case {
        std::wstring path;
        bool entry, file;
    } cases[] = {
        {base + L"f\u00FCr \u4E2D.rar", true, true},
        {base + L"sub", true, false},
        {base + L"sub" + kSep, false, false},
        {base + L"*.rar", true, false},
        {base + L"*.zip", false, false},
        {base + L"none", false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntryExists(c.path), c.entry) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(FileFound(c.path), c.file) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(FileProbe, ProgramFolderHoldsTheProgram) {
    const std::wstring folder = ExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), kSep[0]);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(ProgramPath().rfind(folder, 0), 0u);
    EXPECT_TRUE(FileFound(ProgramPath()));
}

} // namespace
