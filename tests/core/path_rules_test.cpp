/*
 * Pins down the path and command line rules with tables of inputs and expected results. The
 * functions get plain strings, so none of the paths named here has to exist. A failing table row
 * prints its input to show which one it was.
 */
#include "core/path_rules.hpp"

#include <gtest/gtest.h>

using namespace brevix;

namespace {

struct Case {
    const wchar_t* in;
    const wchar_t* out;
};

// A drive colon ends the folder part just as a backslash does, and a path ending in a backslash
// has no name.
TEST(PathRules, FileNamePart) {
    const Case cases[] = {
        {L"C:\\dir\\file.rar", L"file.rar"},
        {L"C:file.rar", L"file.rar"},
        {L"file.rar", L"file.rar"},
        {L"", L""},
        {L"C:\\dir\\", L""},
        {L"\\\\srv\\share\\a.b.rar", L"a.b.rar"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNamePart(c.in), c.out) << c.in;
}

// Only a dot after the last separator counts, so "build.old" lends nothing to "setup". The dot
// belongs to the result and the case is kept.
TEST(PathRules, ExtensionPart) {
    const Case cases[] = {
        {L"C:\\x\\ARCHIVE.RAR", L".RAR"},
        {L"C:\\x\\name", L""},
        {L"C:\\build.old\\setup", L""},
        {L"a.part1.rar", L".rar"},
        {L"C:.rar", L".rar"},
        {L"dir.d\\", L""},
        {L"", L""},
        {L"name.", L"."},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtensionPart(c.in), c.out) << c.in;
}

// Only the last extension is replaced, and a path without one gets it appended. The name ".rar" is
// all extension, so it becomes ".exe".
TEST(PathRules, ReplaceExtension) {
    const Case cases[] = {
        {L"C:\\a\\archive.part1.rar", L"C:\\a\\archive.part1.exe"},
        {L"C:\\build.old\\setup", L"C:\\build.old\\setup.exe"},
        {L"", L".exe"},
        {L"C:name", L"C:name.exe"},
        {L"D:\\x\\.rar", L"D:\\x\\.exe"},
        {L"C:\\dir\\", L"C:\\dir\\.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.in, L".exe"), c.out) << c.in;
}

// Adding does nothing when a separator is there, but an empty path gets one. Removing takes a
// single separator, so two at the end leave one.
TEST(PathRules, Separators) {
    const Case with[] = {{L"", L"\\"}, {L"C:\\", L"C:\\"}, {L"C:\\x", L"C:\\x\\"}, {L"C:", L"C:\\"}};
    for (const Case& c : with) EXPECT_EQ(WithSeparator(c.in), c.out) << c.in;
    const Case without[] = {
        {L"C:\\", L"C:"}, {L"C:\\x\\\\", L"C:\\x\\"}, {L"C:\\x", L"C:\\x"}, {L"", L""}, {L"\\", L""}};
    for (const Case& c : without) EXPECT_EQ(WithoutSeparator(c.in), c.out) << c.in;
}

// Quotes turn into blanks before the ends are trimmed, so an inner quote leaves a space behind.
TEST(PathRules, BlankQuotesAndLower) {
    const Case quotes[] = {
        {L" \"C:\\Program Files\\VN\" ", L"C:\\Program Files\\VN"},
        {L"C:\\a\"b", L"C:\\a b"},
        {L"\" \"", L""},
        {L"\t\"x\"\r\n", L"x"},
    };
    for (const Case& c : quotes) EXPECT_EQ(BlankQuotes(c.in), c.out) << c.in;
    // Letters outside ASCII keep their case.
    EXPECT_EQ(AsciiLower(L"A.RAR \u00C9Z"), L"a.rar \u00C9z");
}

TEST(PathRules, Destinations) {
    EXPECT_EQ(DestinationFor(L"C:\\a\\x.y.rar"), L"C:\\a\\x.y.exe");
    EXPECT_EQ(DestinationInFolder(L"D:\\out", L"C:\\a\\x.rar"), L"D:\\out\\x.exe");
    EXPECT_EQ(DestinationInFolder(L"D:\\", L"C:\\a\\x.rar"), L"D:\\x.exe");
    EXPECT_EQ(DestinationInFolder(L"D:\\out", L""), L"D:\\out\\.exe");
    // An empty folder still gets its separator, which makes the result relative to the drive's
    // root.
    EXPECT_EQ(DestinationInFolder(L"", L"C:\\a\\x.rar"), L"\\x.exe");
}

// The extension is compared without regard to case and needs its dot, so "rar" alone fails, as
// does ".rar" on a folder.
TEST(PathRules, RecognisesArchiveArguments) {
    EXPECT_TRUE(IsRarName(L"C:\\a\\B.RAR"));
    EXPECT_TRUE(IsRarName(L"b.Rar"));
    EXPECT_FALSE(IsRarName(L"b.zip"));
    EXPECT_FALSE(IsRarName(L"rar"));
    EXPECT_FALSE(IsRarName(L""));
    EXPECT_FALSE(IsRarName(L"C:\\x.rar\\file"));
}

// Quotes are dropped and only keep blanks from splitting, so a"b c"d is one argument. Control
// characters separate like blanks, empty arguments vanish, and an open quote runs to the end.
TEST(PathRules, SplitsCommandLines) {
    using V = std::vector<std::wstring>;
    // The control character literals are split up because a hex escape takes in every hex digit
    // after it: \x01a would be one character.
    const std::pair<const wchar_t*, V> cases[] = {
        {L"prog.exe -rar C:\\a.rar", V{L"prog.exe", L"-rar", L"C:\\a.rar"}},
        {L"\"C:\\Program Files\\b.exe\" -setup \"C:\\My Tools\"",
         V{L"C:\\Program Files\\b.exe", L"-setup", L"C:\\My Tools"}},
        {L"p  \t\"\" -install", V{L"p", L"-install"}},
        {L"p \"\"\"\" x", V{L"p", L"x"}},
        {L"p a\"b c\"d", V{L"p", L"ab cd"}},
        {L"p \"unterminated arg", V{L"p", L"unterminated arg"}},
        {L"p x\"\"", V{L"p", L"x"}},
        {L"   ", V{}},
        {L"p \x01"
         L"a\x1f"
         L"b",
         V{L"p", L"a", L"b"}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(SplitCommandLine(line), expected) << line;
}

} // namespace
