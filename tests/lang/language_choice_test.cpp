// The choice of the language file, on real files, and the stand-in for a
// missing text.
#include "lang/language.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "core/native_path.hpp"
#endif

namespace {

using namespace brevix;
namespace fs = std::filesystem;

std::wstring Wide(const fs::path& p) {
#ifdef _WIN32
    return p.wstring();
#else
    return FromNativePath(p.string());
#endif
}

TEST(LanguageChoice, TheHostsFileNameInOurOwnFolderElseEnglish) {
    test::TempFolder exe;
    fs::create_directories(exe / "lang");
    test::WriteBytes(exe / "lang" / "en_shell.lng", "[brevix]\n");
    test::WriteBytes(exe / "lang" / "it_shell.lng", "[brevix]\n");
    // Only the file name counts: the host's own folder is never read.
    fs::create_directories(exe / "host");
    test::WriteBytes(exe / "host" / "de_shell.lng", "[brevix]\n");
    const std::wstring folder = Wide(exe / "lang") + static_cast<wchar_t>(fs::path::preferred_separator);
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
        {Wide(exe / "host" / "de_shell.lng"), L"en_shell.lng"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseLangFile(folder, c.host), folder + c.chosen) << c.host;
}

TEST(LanguageChoice, AMissingTextShowsDashes) {
    struct Case {
        std::optional<std::wstring> entry;
        std::wstring shown;
    } cases[] = {
        {std::nullopt, L"---"},
        {L"", L""},
        {L"---", L"---"},
        {L"Archivio &RAR:", L"Archivio &RAR:"},
    };
    for (const auto& c : cases) EXPECT_EQ(LangTextOr(c.entry), c.shown) << c.shown;
}

} // namespace
