// Choosing the language file and reading texts from it through the system's
// private-profile function, on real files.
#include "host_fixture.hpp"
#include "lang/language.hpp"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace {

using namespace brevix;
using namespace brevix::test;

TEST(LanguageFile, ChosenByTheHostsFileNameInOurOwnFolder) {
    TempFolder exe;
    fs::create_directories(exe.Path() / "lang");
    WriteUtf16(exe.Path() / "lang" / "en_shell.lng", L"[brevix]\r\n");
    WriteUtf16(exe.Path() / "lang" / "it_shell.lng", L"[brevix]\r\n");
    const std::wstring folder = exe.Str() + L"\\lang\\";
    struct Case {
        std::wstring host;
        std::wstring chosen;
    } cases[] = {
        {L"", L"en_shell.lng"},
        {L"it_shell.lng", L"it_shell.lng"},
        {L"C:\\Program Files\\Varnisk\\Lang\\it_shell.lng", L"it_shell.lng"},
        {L"D:it_shell.lng", L"it_shell.lng"},
        {L"fr_shell.lng", L"en_shell.lng"},
        {L"C:\\Varnisk\\Lang\\", L"en_shell.lng"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseLangFile(folder, c.host), folder + c.chosen) << c.host;
}

TEST(LanguageFile, TextsAsTheSystemReadsThem) {
    TempFolder temp;
    const fs::path file = temp.Path() / "xx_shell.lng";
    const std::wstring longText(3000, L'x');
    WriteUtf16(file, L"[other]\r\n300=elsewhere\r\n"
                     L"[Brevix]\r\n"
                     L"100=Archivio &RAR:\r\n"
                     L"110=\r\n"
                     L"120 =   \"  quoted, blanks kept  \"   \r\n"
                     L"130=più è però\r\n"
                     L"160=-\r\n"
                     L"140=" +
                         longText + L"\r\n");
    struct Case {
        int id;
        std::wstring text;
    } cases[] = {
        {100, L"Archivio &RAR:"},
        {110, L""},
        {120, L"  quoted, blanks kept  "},
        {130, L"più è però"},
        {140, longText.substr(0, 2047)},
        {150, L"---"},
        {160, L"-"},
        {300, L"---"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadLangText(file.wstring(), c.id), c.text) << c.id;
    EXPECT_EQ(ReadLangText((temp.Path() / "missing.lng").wstring(), 100), L"---");
}

TEST(LanguageFile, EveryReadSeesTheFileAsItIsNow) {
    TempFolder temp;
    const fs::path file = temp.Path() / "en_shell.lng";
    EXPECT_EQ(ReadLangText(file.wstring(), 100), L"---");
    WriteUtf16(file, L"[brevix]\r\n100=first\r\n");
    EXPECT_EQ(ReadLangText(file.wstring(), 100), L"first");
    WriteUtf16(file, L"[brevix]\r\n100=second\r\n");
    EXPECT_EQ(ReadLangText(file.wstring(), 100), L"second");
}

// The shipped files: every id, one distinct accelerator per caption, and
// text that reads the same under every ANSI code page.
TEST(LanguageFile, ShippedFilesAreComplete) {
    const int captions[] = {100, 120, 130, 140, 150, 170, 180, 190};
    for (const char* name : {"en_shell.lng", "it_shell.lng"}) {
        SCOPED_TRACE(name);
        const fs::path file = fs::path(BREVIX_LANG_DIR) / name;
        EXPECT_EQ(ReadBytes(file).substr(0, 2), "\xFF\xFE") << "not UTF-16LE with a byte-order mark";
        for (int id = 100; id <= 210; id += 10) {
            const std::wstring text = ReadLangText(file.wstring(), id);
            EXPECT_NE(text, L"---") << id;
            EXPECT_FALSE(text.empty()) << id;
        }
        std::set<wchar_t> keys;
        for (int id : captions) {
            const std::wstring text = ReadLangText(file.wstring(), id);
            const size_t amp = text.find(L'&');
            // Stops the test here, because npos + 1 wraps to 0 and the checks below would look at
            // the wrong character.
            ASSERT_NE(amp, std::wstring::npos) << id;
            EXPECT_EQ(text.find(L'&', amp + 1), std::wstring::npos) << id;
            ASSERT_LT(amp + 1, text.size()) << id;
            EXPECT_TRUE(std::iswalpha(text[amp + 1])) << id;
            // Lower-cased first, so "&A" and "&a" collide; insert reports false in second for a
            // key already taken.
            EXPECT_TRUE(keys.insert(static_cast<wchar_t>(std::towlower(text[amp + 1]))).second)
                << "accelerator used twice: " << id;
        }
        for (int id : {110, 160, 200, 210})
            EXPECT_EQ(ReadLangText(file.wstring(), id).find(L'&'), std::wstring::npos) << id;
    }
    const std::wstring italian = ReadLangText((fs::path(BREVIX_LANG_DIR) / "it_shell.lng").wstring(), 210);
    EXPECT_NE(italian.find(L"può"), std::wstring::npos);
    EXPECT_NE(italian.find(L" è "), std::wstring::npos);
}

} // namespace
