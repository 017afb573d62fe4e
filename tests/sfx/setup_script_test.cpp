// The setup script of an archive comment: one table of comments and what they
// yield, and the same script read from the comment of every RAR version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "rar/common/crc32.hpp"
#include "sfx/setup_script.hpp"
#include "support/files.hpp"
#include "support/rar5_writer.hpp"
#include "support/temp_folder.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table below. The test compares yields and text as whole strings, so a row also
// fails when a script yields something more than it lists, and what labels the failure.
struct Case {
    const char* what;
    std::string comment;
    // What the script yields, described field by field (see yield()).
    std::string yields;
    std::string text; // the comment's own text
};

// Flattens a script into one line of "key=[value]" items so that a row can compare it in a single
// check. Items come in the order of the statements here, not of the script: "sETUP = setup.exe"
// before "silent" still gives "silent=[1] setup=[...]". Repeated commands keep the order of their
// vectors. A field added here must also be added to the expected strings of the rows that set it,
// in the same place.
std::string yield(const sfx::SetupScript& s) {
    std::string y;
    auto add = [&](const std::string& k, const std::string& v) { y += k + "=[" + v + "] "; };
    // A script that counts but sets nothing must stay distinct from no script: it would give an
    // empty string, not "none".
    if (!s.any) return "none";
    if (s.hasPath) add("path", s.path);
    if (s.silent) add("silent", std::to_string(s.silent));
    // Zero is a value that can be set here, so a negative number marks the absence of the command;
    // silent and update use zero for that.
    if (s.overwrite >= 0) add("overwrite", std::to_string(s.overwrite));
    if (s.update) add("update", std::string(1, s.update));
    for (const auto& d : s.deletes) add("delete", d);
    for (const auto& p : s.presetup) add("presetup", p.program + "|" + p.arguments);
    for (const auto& p : s.setup) add("setup", p.program + "|" + p.arguments);
    if (s.setupCode) add("setupcode", "");
    // Both parts are printed even when empty, so a bare TempMode gives "temp=[|]".
    if (s.tempMode) add("temp", s.tempQuestion + "|" + s.tempTitle);
    if (s.hasTitle) add("title", s.title);
    if (s.hasText) add("text", s.windowText);
    if (s.license) add("license", s.licenseTitle + "|" + s.licenseText);
    // Six parts with empty ones kept, so their positions stay readable: "D|bin\app.exe||Acme
    // app|Acme|" has no folder and no icon.
    for (const auto& c : s.shortcuts)
        add("shortcut", std::string(1, c.where) + "|" + c.source + "|" + c.folder + "|" + c.description + "|" + c.name +
                            "|" + c.icon);
    // Ignored lines come last wherever they stood, with their whole text: ";Setup=evil.exe" opens
    // its comment but is listed after "setup=[good.exe|]".
    for (const auto& l : s.lines)
        if (l.ignored) add("ignored", l.value);
    // Drops the blank that add() leaves after the last item; pop_back on an empty string would be
    // undefined.
    if (!y.empty()) y.pop_back();
    return y;
}

const Case kCases[] = {
    {"no command: all text, as it is", "Welcome!\n; not a remark here\nPath to glory\n", "none",
     "Welcome!\n; not a remark here\nPath to glory\n"},
    {"unknown word=value alone is not a script", "Version=1.2\nBuilt today", "none", "Version=1.2\nBuilt today"},
    {"the commands with values",
     "Path=Acme\\Tool\nSilent=2\nOverwrite=1\nUpdate=f\nDelete=old.dll\nDelete=\"a b.txt\"\nSetupCode\n"
     "Title=Acme Tool 2.0",
     "path=[Acme\\Tool] silent=[2] overwrite=[1] update=[F] delete=[old.dll] delete=[a b.txt] setupcode=[] "
     "title=[Acme Tool 2.0]",
     ""},
    {"names in any case, leading blanks, blanks around =, text kept aside",
     "Read me first.\n   sETUP = setup.exe /quiet /norestart\n\tsilent\nThanks.",
     "silent=[1] setup=[setup.exe|/quiet /norestart]", "Read me first.\nThanks."},
    {"quotes keep spaces; the program is the first quoted string",
     "Path=\"  spaced \"\nPresetup=\"C:\\Program Files\\x.exe\" -a \"b c\"\nSetup=tool.msi",
     "path=[  spaced ] presetup=[C:\\Program Files\\x.exe|-a \"b c\"] setup=[tool.msi|]", ""},
    {"remarks and unknown commands ignored, with an unknown command's block",
     ";Setup=evil.exe\nSetup=good.exe\nLogo=pic.bmp\nFancy=1\n{\nSetup=inside.exe\n}\nafter",
     "setup=[good.exe|] ignored=[;Setup=evil.exe] ignored=[Logo=pic.bmp] ignored=[Fancy=1]", "after"},
    {"values that make no sense are ignored, the script still counts",
     "Silent=7\nOverwrite=yes\nUpdate=X\nTitle\nShortcut=Q, \"a\", \"\", \"\", \"n\"\nPath=",
     "ignored=[Silent=7] ignored=[Overwrite=yes] ignored=[Update=X] ignored=[Title] ignored=[Shortcut=Q, \"a\", "
     "\"\", \"\", \"n\"] ignored=[Path=]",
     ""},
    {"Text and License blocks, blank and indented lines kept inside",
     "Text\n{\n<b>Hello</b>\n\n  indented\n}\nLicense=End User Licence\n{\nTerms, one.\n}\nOwn line",
     "text=[<b>Hello</b>\n\n  indented] license=[End User Licence|Terms, one.]", "Own line"},
    {"Text=LINE and a block after it; a block left open runs to the end", "Text=First\nText\n{\nsecond\nthird",
     "text=[First\nsecond\nthird]", ""},
    {"a { not right after a block command is text", "Text\n\n{\nx\n}", "text=[]", "\n{\nx\n}"},
    {"CR LF line ends", "Path=Dir\r\nSetup=a.exe /x\r\nText\r\n{\r\none\r\n}\r\nplain\r\n",
     "path=[Dir] setup=[a.exe|/x] text=[one]", "plain"},
    {"TempMode alone, with a question and a title, with a quoted comma",
     "TempMode\nTempMode=Install now?,Acme\nTempMode=\"Yes, or no?\",\"T, itle\"", "temp=[Yes, or no?|T, itle]", ""},
    {"shortcuts with and without an icon",
     "Shortcut=D, \"bin\\app.exe\", \"\", \"Acme app\", \"Acme\"\n"
     "shortcut=p,\"app.exe\",\"Acme Tools\",\"d, with comma\",\"App\",\"app.ico\"",
     "shortcut=[D|bin\\app.exe||Acme app|Acme|] shortcut=[P|app.exe|Acme Tools|d, with comma|App|app.ico]", ""},
    {"a byte-order mark is no part of the first command", "\xef\xbb\xbfPath=Dir\r\nSetup=a.exe",
     "path=[Dir] setup=[a.exe|]", ""},
    {"nor of a comment that is only text", "\xef\xbb\xbfHello", "none", "Hello"},
    {"several Setup lines keep their order", "Setup=one.exe\nSetup=\"two.exe\"\nSetup=three.bat arg",
     "setup=[one.exe|] setup=[two.exe|] setup=[three.bat|arg]", ""},
};

// The checks do not stop the loop, so one run reports all failing rows, each under its label.
TEST(SetupScript, CommentsAndWhatTheyYield) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const sfx::SetupScript s = sfx::readSetupScript(c.comment, true);
        EXPECT_EQ(yield(s), c.yields);
        EXPECT_EQ(s.text, c.text);
    }
    // TempMode alone sets no question, whatever follows it.
    EXPECT_EQ(sfx::readSetupScript("TempMode").tempQuestion, "");
}

TEST(SetupScript, HtmlIsShownAsText) {
    const std::pair<std::string, std::string> cases[] = {
        {"<html><body><b>Acme</b> 2.0<br>line<BR/>next<p>para</p></body></html>", "Acme 2.0\nline\nnext\npara"},
        {"a &amp; b &lt;c&gt; &quot;d&quot;&nbsp;e", "a & b <c> \"d\"\xc2\xa0"
                                                     "e"},
        {"&#65;&#x42;&#233;&#128512;", "AB\xc3\xa9\xf0\x9f\x98\x80"},
        // Each length of UTF-8 at its edges.
        {"&#x7F;&#x80;&#x7FF;&#x800;&#x20AC;&#xFFFF;&#x10000;&#x10FFFF;",
         "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        // Not entities we decode: left as they stand.
        {"&copy; &#xD800; &#99999999; & alone; &#;", "&copy; &#xD800; &#99999999; & alone; &#;"},
        // An entity is ten bytes at most from "&" to ";".
        {"&#00000065;&#000000065;", "A&#000000065;"},
        {"&#x41", "&#x41"},
        {"plain\ntext kept", "plain\ntext kept"},
        {"cut <b short", "cut "},
        // Only a letter, "/" or "!" after "<" starts a tag.
        {"x < y and y > z", "x < y and y > z"},
        {"a<3 and b>2, <i>c</i><!-- note -->.", "a<3 and b>2, c."},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(sfx::htmlToText(html), text) << html;
}

// Unlike yield(), the description keeps the order of the comment, so the ignored "Foo=bar" stands
// between Text and License. Block lines are indented by four blanks, the program of Setup keeps
// its quotes, the licence title loses them, and the comment's own "Hello" is left out.
TEST(SetupScript, DescribedAsRead) {
    const sfx::SetupScript s = sfx::readSetupScript(
        "Hello\nsetup=\"my setup.exe\" /S\nText\n{\nline 1\nline 2\n}\nFoo=bar\nLicense=\"EULA\"\n{\nterms\n}\n", true);
    EXPECT_EQ(sfx::describeScript(s),
              "Setup: \"my setup.exe\" /S\nText\n    line 1\n    line 2\nignored: Foo=bar\nLicense: EULA\n    terms\n");
}

// ------------------------------------------------- the script in every RAR version's comment

void put16(Bytes& b, unsigned v) {
    // Low byte first, as RAR stores its numbers; bits above the sixteenth are dropped.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Low byte first: 0x5a6b1234 is written as 34 12 6b 5a.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A RAR 1.5-4.x block: CRC16 of what follows it, type, flags, size, body.
Bytes block(uint8_t type, uint16_t flags, const Bytes& body, size_t crcEnd = 0) {
    // The two zeros hold the place of the CRC, which can be computed only once the rest of the
    // header is there.
    Bytes h = {0, 0, type};
    put16(h, flags);
    // The 7 counts the fixed part: CRC 2, type 1, flags 2, size 2. Data that a caller appends
    // after the block is not counted.
    put16(h, unsigned(7 + body.size()));
    h.insert(h.end(), body.begin(), body.end());
    // crcEnd is an offset from the start of the block, 0 meaning its end. As the CRC starts after
    // its own two bytes, 2 is taken off: crcEnd 13 covers 11 bytes.
    const uint32_t crc = rar::crc32(h.data() + 2, (crcEnd ? crcEnd : h.size()) - 2);
    // The 16-bit CRC of these headers is the low half of the CRC32, low byte first.
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    return h;
}

// A RAR 4 archive with no file: main header (with a RAR 1.5-2.0 comment in it
// when old), a RAR 3.x CMT service header otherwise, end block.
Bytes rar4WithComment(const std::string& text, bool old) {
    const Bytes data(text.begin(), text.end());
    // Taken over the text alone and used by both forms: its low 16 bits in the old comment block,
    // all 32 in the service header.
    const uint32_t crc = rar::crc32(data.data(), data.size());
    Bytes a = {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00};
    // Six zero bytes are the main header's reserved fields, so without a comment it is 7 + 6 = 13
    // bytes long.
    Bytes mainBody(6, 0), m;
    if (old) {
        // The comment's own block inside the main header.
        Bytes c;
        put16(c, unsigned(data.size()));
        c.push_back(15);   // made for RAR 1.5
        c.push_back(0x30); // stored
        put16(c, crc & 0xffff);
        c.insert(c.end(), data.begin(), data.end());
        // The inner block is 13 bytes, 7 fixed and 6 of fields, plus the text. Being part of
        // mainBody, it also counts in the size of the main header.
        const Bytes inner = block(0x75, 0, c);
        mainBody.insert(mainBody.end(), inner.begin(), inner.end());
        // Flag 0x0002 announces the comment inside the header. The CRC ends at 13, before the
        // inner block, which carries a CRC of its own.
        m = block(0x73, 0x0002, mainBody, 13);
    } else {
        m = block(0x73, 0, mainBody);
    }
    a.insert(a.end(), m.begin(), m.end());
    if (!old) {
        Bytes body;
        // Packed and unpacked size, equal because the text is stored (method 0x30 below).
        put32(body, uint32_t(data.size()));
        put32(body, uint32_t(data.size()));
        body.push_back(3); // Unix host: UTF-8 text
        put32(body, crc);
        put32(body, 0x5a6b1234);
        body.push_back(29);
        body.push_back(0x30);
        // Length of the name "CMT" appended below; the two must agree for the reader to find where
        // the name ends.
        put16(body, 3);
        put32(body, 0);
        for (char c : std::string("CMT")) body.push_back(uint8_t(c));
        // 0x8000 says that data follows the header, its length being the packed size. The header
        // is finished before the text is appended, so its size stays 7 + 28 = 35 and its CRC
        // leaves the text out.
        Bytes b = block(0x7a, 0x8000, body);
        b.insert(b.end(), data.begin(), data.end());
        a.insert(a.end(), b.begin(), b.end());
    }
    // An empty body makes this the bare 7-byte header.
    const Bytes end = block(0x7b, 0, {});
    a.insert(a.end(), end.begin(), end.end());
    return a;
}

TEST(SetupScript, ReadFromTheCommentOfEveryRarVersion) {
    const std::string script = "Path=Acme\r\nSetup=setup.exe /quiet\r\nTitle=Acme\r\nthanks\r\n";
    const rartest::WriterEntry cmt = rartest::commentEntry(script);
    rartest::WriterEntry f;
    f.name = "setup.exe";
    f.data = {'M', 'Z'};
    const struct {
        const char* what;
        std::shared_ptr<rar::ByteSource> archive;
    } archives[] = {
        {"RAR 5", rartest::writeRar5({cmt, f})},
        {"RAR 3.x-4.x", rar::makeMemorySource(rar4WithComment(script, false))},
        {"RAR 1.5-2.0", rar::makeMemorySource(rar4WithComment(script, true))},
    };
    for (const auto& a : archives) {
        SCOPED_TRACE(a.what);
        std::unique_ptr<rar::Archive> archive;
        ASSERT_NO_THROW(archive = rar::Archive::open(a.archive, nullptr, {}));
        const sfx::SetupScript s = sfx::readSetupScript(archive->comment());
        EXPECT_EQ(yield(s), "path=[Acme] setup=[setup.exe|/quiet] title=[Acme]");
        EXPECT_EQ(s.text, "thanks");
    }
}

#ifdef RARX_EXE
// rarx l shows the script below the comment as the modules read it, escaped
// and indented like the comment, so that an author can check it.
TEST(SetupScript, RarxListsTheScriptAsRead) {
    brevix::test::TempFolder dir("sfxscript");
    rartest::WriterEntry cmt =
        rartest::commentEntry("Welcome\r\nsetup=\"my setup.exe\" /S\r\nTitle=Acme\x1b[31m\r\nLogo=x.bmp\r\n"
                              "Text\r\n{\r\n<b>Hi</b>\r\n}\r\n");
    rartest::WriterEntry f;
    f.name = "my setup.exe";
    f.data = {'M', 'Z'};
    const std::vector<uint8_t> bytes = rartest::writeRar5Bytes({cmt, f});
    brevix::test::WriteBytes(dir / "a.rar", std::string(bytes.begin(), bytes.end()));
    const std::string out = (dir / "out.txt").string();
    const std::string cmd = std::string("'") + RARX_EXE + "' l '" + (dir / "a.rar").string() + "' >'" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string listed = brevix::test::ReadBytes(dir / "out.txt");
    const size_t from = listed.find("setup script"), to = listed.find("kind ");
    ASSERT_NE(from, std::string::npos) << listed;
    ASSERT_NE(to, std::string::npos) << listed;
    EXPECT_EQ(listed.substr(from, to - from), "setup script:\n"
                                              "  Setup: \"my setup.exe\" /S\n"
                                              "  Title: Acme\\x1b[31m\n"
                                              "  ignored: Logo=x.bmp\n"
                                              "  Text\n"
                                              "      <b>Hi</b>\n");
    // A comment without a command shows no script.
    cmt.data.assign({'h', 'i'});
    const std::vector<uint8_t> plain = rartest::writeRar5Bytes({cmt, f});
    brevix::test::WriteBytes(dir / "b.rar", std::string(plain.begin(), plain.end()));
    const std::string cmd2 = std::string("'") + RARX_EXE + "' l '" + (dir / "b.rar").string() + "' >'" + out + "'";
    ASSERT_EQ(std::system(cmd2.c_str()), 0);
    EXPECT_EQ(brevix::test::ReadBytes(dir / "out.txt").find("setup script"), std::string::npos);
}
#endif

#ifdef BREVIXC_EXE
// brevixc --verbose says what the self-extractor will do, from the script read
// as the modules read it; nothing more for a comment without a command.
TEST(SetupScript, ConverterSaysWhatTheSelfExtractorWillDo) {
    brevix::test::TempFolder dir("sfxverbose");
    std::filesystem::create_directories(dir / "sfx");
    brevix::test::WriteBytes(dir / "sfx" / "enrardef.sfx", "MZ-module");
    rartest::WriterEntry f;
    f.name = "setup.exe";
    f.data = {'M', 'Z'};
    struct Case {
        const char* what;
        std::string script;
        std::string said; // after the line naming what was written
        bool volume = false, damaged = false;
    } cases[] = {
        {"installer",
         "Hello\r\nLicense=Terms\r\n{\r\nBe nice\r\n}\r\nPath=Acme\r\nSetup=setup.exe /quiet\r\nSetupCode\r\n"
         "Shortcut=D, \"setup.exe\", \"\", \"\", \"Acme\"\r\nTitle=Acme\x1b[31m\r\n",
         "The archive comment holds a setup script. The self-extractor:\n"
         "  asks to accept a licence: Terms\n"
         "  proposes the folder Acme\n"
         "  runs setup.exe /quiet after extraction\n"
         "  exits with the setup program's exit code\n"
         "  makes a shortcut Acme -> setup.exe\n"
         "  has the window title Acme\\x1b[31m\n"},
        {"temporary",
         "TempMode=Install now?,Acme\r\nSilent=2\r\nOverwrite=1\r\nPresetup=check.exe\r\nSetup=\"my setup.exe\"\r\n"
         "Delete=old.txt\r\nText\r\n{\r\nHi\r\n}\r\n",
         "The archive comment holds a setup script. The self-extractor:\n"
         "  extracts to %TEMP% and removes it after setup\n"
         "  asks first: Install now?\n"
         "  shows no window\n"
         "  replaces existing files without asking\n"
         "  deletes old.txt before extraction\n"
         "  runs check.exe before extraction\n"
         "  runs my setup.exe after extraction\n"
         "  shows a text in its window\n"},
        {"no command", "Setup is easy: run it.\r\n", ""},
        {"new folder, volumes", "Setup=setup.exe\r\n",
         "warning: the archive continues in volume files, which the self-extractor takes from beside it, where "
         "anyone may put files: it runs no Setup or Presetup program.\n"
         "The archive comment holds a setup script. The self-extractor:\n"
         "  proposes a new folder beside it, named after it (\"NAME (2)\" when NAME is taken)\n"
         "  runs setup.exe after extraction\n",
         true},
        {"damaged", "Setup=setup.exe\r\n",
         "warning: the archive comment cannot be read (its checksum does not match): the self-extractor will say "
         "so, run nothing, and extract only when the person agrees.\n",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = rartest::writeRar5Bytes({rartest::commentEntry(c.script), f});
        if (c.volume) bytes = rartest::markVolume(bytes, true);
        if (c.damaged) bytes[std::string(bytes.begin(), bytes.end()).find("Setup=")] ^= 0x20;
        brevix::test::WriteBytes(dir / "a.rar", std::string(bytes.begin(), bytes.end()));
        const std::string out = (dir / "out.txt").string();
        const std::string cmd = std::string("'") + BREVIXC_EXE + "' '" + (dir / "a.rar").string() + "' -o '" +
                                (dir / "a.exe").string() + "' --sfx-dir '" + (dir / "sfx").string() + "' --verbose >'" +
                                out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string said = brevix::test::ReadBytes(dir / "out.txt");
        const size_t first = said.find('\n');
        ASSERT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.substr(0, first), "Wrote " + (dir / "a.exe").string());
        EXPECT_EQ(said.substr(first + 1), c.said);
    }
}
#endif

} // namespace
