// The host's registry records, read from the real registry of the test's
// Wine prefix.
#include "core/failure.hpp"
#include "host/VNRegistry.hpp"
#include "host/startup.hpp"
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace brevix;
using namespace brevix::test;

// Writes chosen values under the current user's keys and reads them back through the host lookup
// functions. The fixture gives each test both keys absent and a temporary folder to build host
// installations in. A missing key or value reads as an empty string, whereas a value of the wrong
// type throws Failure. FindHostDir builds on the same records: it answers with the host's folder
// if varnisk.exe is found there, and otherwise with the tools folder.
class HostRecords : public ::testing::Test {
  protected:
    HostRegistry registry_;
    TempFolder temp_;
};

TEST_F(HostRecords, NoKeysReadAsEmpty) {
    EXPECT_FALSE(IsHostInstalled());
    EXPECT_EQ(GetHostAppPath(), L"");
    EXPECT_EQ(GetHostLangFile(), L"");
    EXPECT_EQ(GetToolsAppPath(), L"");
    EXPECT_EQ(FindHostDir(), L"");
}

TEST_F(HostRecords, KeyWithoutValuesReadsAsEmpty) {
    HostRegistry::CreateKey(L"VN5");
    HostRegistry::CreateKey(L"VNTools");
    EXPECT_EQ(GetHostAppPath(), L"");
    EXPECT_EQ(GetHostLangFile(), L"");
    EXPECT_EQ(GetToolsAppPath(), L"");
}

// Where the host is installed decides whether it counts as installed and
// which folder holds its tool list.
TEST_F(HostRecords, InstalledHostFolder) {
    const fs::path withExe = temp_.Path() / "with exe";
    const fs::path withoutExe = temp_.Path() / "without exe";
    const fs::path withFolder = temp_.Path() / "with folder";
    fs::create_directories(withExe);
    fs::create_directories(withoutExe);
    fs::create_directories(withFolder / "varnisk.exe");
    WriteBytes(withExe / "varnisk.exe", "MZ");
    const std::wstring exe = withExe.wstring();
    const std::wstring tools = L"D:\\Tools\\";

    struct Case {
        std::wstring stored;
        bool installed;
        std::wstring hostDir;
    } cases[] = {
        {exe, true, exe},
        {exe + L"\\", true, exe},
        {withoutExe.wstring(), false, tools},
        {withFolder.wstring(), false, tools},
    };
    HostRegistry::SetString(L"VNTools", L"AppPath", tools);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        HostRegistry::SetString(L"VN5", L"AppPath", c.stored);
        EXPECT_EQ(IsHostInstalled(), c.installed);
        EXPECT_EQ(GetHostAppPath(), c.stored);
        EXPECT_EQ(FindHostDir(), c.hostDir);
    }
}

// An empty folder names the root of the current drive.
TEST_F(HostRecords, EmptyHostFolderLooksAtTheDriveRoot) {
    ASSERT_TRUE(SetCurrentDirectoryW(temp_.Str().c_str()));
    const fs::path rootExe = temp_.Str().substr(0, 2) + L"\\varnisk.exe";
    ASSERT_FALSE(fs::exists(rootExe)) << "a varnisk.exe is already at the drive root";
    HostRegistry::SetString(L"VN5", L"AppPath", L"");
    EXPECT_FALSE(IsHostInstalled());
    WriteBytes(rootExe, "MZ");
    EXPECT_TRUE(IsHostInstalled());
    EXPECT_EQ(FindHostDir(), L"");
    fs::remove(rootExe);
}

TEST_F(HostRecords, StringsAreReadUpToTheirFirstNulAndUnexpanded) {
    const std::wstring expandable = L"%SystemRoot%\\lang\\it_shell.lng";
    HostRegistry::SetString(L"VN5", L"ShellLangDLL", expandable, REG_EXPAND_SZ);
    EXPECT_EQ(GetHostLangFile(), expandable);

    const wchar_t twoStrings[] = L"it_shell.lng\0en_shell.lng";
    // The size covers both strings and their NULs, so the reader gets the second string as well
    // and must stop by itself.
    HostRegistry::SetRaw(L"VN5", L"ShellLangDLL", REG_SZ, twoStrings, sizeof twoStrings);
    EXPECT_EQ(GetHostLangFile(), L"it_shell.lng");

    const wchar_t unterminated[] = L"C:\\Varnisk";
    // Leaves off the terminator: 10 characters, 20 bytes. The reader has to take the length from
    // the stored size.
    HostRegistry::SetRaw(L"VNTools", L"AppPath", REG_SZ, unterminated, sizeof unterminated - sizeof(wchar_t));
    EXPECT_EQ(GetToolsAppPath(), L"C:\\Varnisk");
}

TEST_F(HostRecords, ValueOfAnotherTypeIsAnError) {
    const DWORD number = 1;
    const std::function<void()> host = [] { IsHostInstalled(); };
    const std::function<void()> appPath = [] { GetHostAppPath(); };
    const std::function<void()> langFile = [] { GetHostLangFile(); };
    const std::function<void()> tools = [] { GetToolsAppPath(); };
    struct Case {
        const wchar_t* key;
        const wchar_t* name;
        DWORD type;
        std::function<void()> read;
    } cases[] = {
        {L"VN5", L"AppPath", REG_DWORD, host},
        {L"VN5", L"AppPath", REG_BINARY, appPath},
        {L"VN5", L"ShellLangDLL", REG_MULTI_SZ, langFile},
        {L"VNTools", L"AppPath", REG_DWORD, tools},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases use the same value, so leftovers are removed and the error can only come from
        // the value written next.
        HostRegistry::Clear();
        HostRegistry::SetRaw(c.key, c.name, c.type, &number, sizeof number);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), std::wstring(L"Invalid data type for '") + c.name + L"'");
        }
    }
}

} // namespace
