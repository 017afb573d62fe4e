// The real brevix.exe started as its own process with each command-line
// switch, from a private copy of its folder; the test reads the tool file it
// wrote, the message box it showed and its window.
#include "host_fixture.hpp"
#include "main_window_ids.hpp"
#include "robot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace brevix::test;
using namespace brevix::robot;

const wchar_t kNoHost[] = L"Unable to find Varnisk: Brevix cannot be used as a VNTool.";

std::wstring Lang(const wchar_t* file, int id) {
    wchar_t text[2048];
    const fs::path path = fs::path(BREVIX_STAGE) / "lang" / file;
    const DWORD n = GetPrivateProfileStringW(L"brevix", std::to_wstring(id).c_str(), L"---", text, 2048, path.c_str());
    return std::wstring(text, n);
}

std::string Ansi(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The width of a caption in the window's font (Tahoma 8 pt) at 96 DPI.
int CaptionWidth(const std::wstring& caption, bool bold) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-11, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    const HGDIOBJ old = SelectObject(dc, font);
    RECT r{};
    DrawTextW(dc, caption.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return r.right - r.left;
}

int ClientWidth(HWND control) {
    RECT r{};
    GetClientRect(control, &r);
    return r.right - r.left;
}

// The section a run is expected to write, as the host finds it in its ANSI file.
std::string Entry(const std::wstring& cmd, const std::wstring& caption) {
    return "[Brevix_1]\r\ncmd=" + Ansi(cmd) +
           "\r\nparams=-rar\r\nfileopen=1\r\nSendArcName=1\r\ncaption=" + Ansi(caption) + "\r\n";
}

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(App() / "lang");
        fs::copy_file(fs::path(BREVIX_STAGE) / "brevix.exe", Exe());
        for (const char* name : {"en_shell.lng", "it_shell.lng"})
            fs::copy_file(fs::path(BREVIX_STAGE) / "lang" / name, App() / "lang" / name);
        fs::create_directories(Host());
        WriteBytes(Host() / "varnisk.exe", "MZ");
    }

    fs::path App() const { return temp_.Path() / "app"; }
    fs::path Exe() const { return App() / "brevix.exe"; }
    fs::path Host() const { return temp_.Path() / "Varnisk"; }
    fs::path Tools() const { return Host() / "tools.ini"; }

    // Starts the program; a switch's folder argument comes quoted.
    Process Start(const std::wstring& arguments) {
        Process process = Process::Launch(Exe(), arguments);
        EXPECT_NE(process.id(), 0u) << "could not start " << Exe();
        return process;
    }

    // Runs a switch that must end the program by itself, with no window left.
    void RunToEnd(const std::wstring& arguments) {
        Process process = Start(arguments);
        const auto code = process.WaitExit();
        ASSERT_TRUE(code) << "still running after " << testing::PrintToString(arguments);
        EXPECT_EQ(*code, 0u);
    }

    // A run that shows one message box and ends once it is dismissed.
    void RunWithMessage(const std::wstring& arguments, const std::wstring& text, const wchar_t* icon) {
        Process process = Start(arguments);
        const auto box = WaitMessageBox(process.id());
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->caption, L"Brevix");
        EXPECT_EQ(box->text, text);
        EXPECT_TRUE(ShowsSystemIcon(*box, icon));
        EXPECT_TRUE(Dismiss(*box));
        const auto code = process.WaitExit();
        ASSERT_TRUE(code) << "still running after the message";
        EXPECT_EQ(*code, 0u);
    }

    HWND Control(int id) const { return Child(window_, id); }

    TempFolder temp_;
    HostRegistry registry_;
    HWND window_ = nullptr;
};

TEST_F(Startup, InstallWritesTheEntryIntoTheHostsFolder) {
    for (const std::wstring& stored : {Host().wstring(), Host().wstring() + L"\\"}) {
        SCOPED_TRACE(stored);
        fs::remove(Tools());
        HostRegistry::SetString(L"VN5", L"AppPath", stored);
        RunToEnd(L"-install");
        EXPECT_EQ(ReadBytes(Tools()), Entry(Exe().wstring(), Lang(L"en_shell.lng", 200)));
    }
}

TEST_F(Startup, InstallUpdatesTheEntryInPlace) {
    HostRegistry::SetString(L"VN5", L"AppPath", Host().wstring());
    const std::string before = "[7-Zip]\r\ncmd=7z.exe\r\n";
    const std::string after = "[Other]\r\ncaption=Other tool\r\n";
    WriteBytes(Tools(), before + "[Brevix_1]\r\ncmd=old.exe\r\nextra=kept\r\n" + after);
    RunToEnd(L"-install");
    // The second run speaks Italian: the caption follows the host's language.
    HostRegistry::SetString(L"VN5", L"ShellLangDLL", L"C:\\Program Files\\Varnisk\\Lang\\it_shell.lng");
    RunToEnd(L"-install");
    const std::string caption = Ansi(Lang(L"it_shell.lng", 200));
    EXPECT_EQ(ReadBytes(Tools()), before + "[Brevix_1]\r\ncmd=" + Ansi(Exe().wstring()) +
                                      "\r\nextra=kept\r\nparams=-rar\r\nfileopen=1\r\nSendArcName=1\r\ncaption=" +
                                      caption + "\r\n" + after);
}

// Without the host, the tools package's folder is used as stored: quotes
// become blanks that are trimmed, and a trailing separator doubles.
TEST_F(Startup, InstallIntoTheToolsPackagesFolder) {
    HostRegistry::SetString(L"VN5", L"AppPath", (temp_.Path() / "no host here").wstring());
    for (const std::wstring& stored : {Host().wstring() + L"\\", L"  \"" + Host().wstring() + L"\" "}) {
        SCOPED_TRACE(stored);
        fs::remove(Tools());
        HostRegistry::SetString(L"VNTools", L"AppPath", stored);
        RunToEnd(L"-install");
        EXPECT_EQ(ReadBytes(Tools()), Entry(Exe().wstring(), Lang(L"en_shell.lng", 200)));
    }
}

// The host reads its tool file in the ANSI code page: a program in a folder
// whose name that code page cannot spell is registered by its short path,
// which names the same program.
TEST_F(Startup, InstallFromAFolderOutsideTheCodePageWritesTheShortPath) {
    const fs::path app =
        temp_.Path() / L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u0411\u0440\u0435\u0432\u0438\u043a\u0441";
    fs::create_directories(app / "lang");
    fs::copy_file(Exe(), app / "brevix.exe");
    fs::copy_file(App() / "lang" / "en_shell.lng", app / "lang" / "en_shell.lng");
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, app.c_str(), -1, nullptr, 0, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the code page spells the folder's name; the test shows nothing";
    wchar_t shortPath[MAX_PATH];
    const DWORD n = GetShortPathNameW((app / "brevix.exe").c_str(), shortPath, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));

    HostRegistry::SetString(L"VN5", L"AppPath", Host().wstring());
    for (const std::wstring& mode : {std::wstring(L"-install"), L"-setup \"" + Host().wstring() + L"\""}) {
        SCOPED_TRACE(mode);
        fs::remove(Tools());
        Process process = Process::Launch(app / "brevix.exe", mode);
        const auto code = process.WaitExit();
        ASSERT_TRUE(code) << "still running";
        EXPECT_EQ(*code, 0u);
        const std::wstring cmd =
            mode == L"-install" ? std::wstring(shortPath) : L"\"" + std::wstring(shortPath) + L"\"";
        const std::string tools = ReadBytes(Tools());
        EXPECT_EQ(tools, Entry(cmd, Lang(L"en_shell.lng", 200)));
        EXPECT_EQ(tools.find('?'), std::string::npos) << tools;
    }
    // What the host reads back (the profile functions drop the quotes) opens the same program.
    wchar_t read[MAX_PATH];
    GetPrivateProfileStringW(L"Brevix_1", L"cmd", L"", read, MAX_PATH, Tools().c_str());
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(fs::path(read), app / "brevix.exe", error)) << error.message();
}

TEST_F(Startup, InstallWithoutTheHostSaysSo) {
    RunWithMessage(L"-install", kNoHost, IDI_WARNING);
    EXPECT_FALSE(fs::exists(Tools()));
}

TEST_F(Startup, SetupWritesIntoTheGivenFolderWithAQuotedCommand) {
    const fs::path folder = temp_.Path() / "given folder";
    fs::create_directories(folder);
    RunToEnd(L"-setup \"" + folder.wstring() + L"\"");
    EXPECT_EQ(ReadBytes(folder / "tools.ini"), Entry(L"\"" + Exe().wstring() + L"\"", Lang(L"en_shell.lng", 200)));
    EXPECT_FALSE(fs::exists(Tools()));
}

// A missing folder, or one made only of quotes and blanks, names the root
// of the current drive.
TEST_F(Startup, NoFolderMeansTheDriveRoot) {
    const fs::path rootFile = Exe().wstring().substr(0, 2) + L"\\tools.ini";
    ASSERT_FALSE(fs::exists(rootFile)) << "a tools.ini is already at the drive root";
    const std::wstring caption = Lang(L"en_shell.lng", 200);
    RunToEnd(L"-setup");
    EXPECT_EQ(ReadBytes(rootFile), Entry(L"\"" + Exe().wstring() + L"\"", caption));
    fs::remove(rootFile);
    HostRegistry::SetString(L"VNTools", L"AppPath", L" \" \"");
    RunToEnd(L"-install");
    EXPECT_EQ(ReadBytes(rootFile), Entry(Exe().wstring(), caption));
    fs::remove(rootFile);
}

TEST_F(Startup, UninstallRemovesOnlyTheEntry) {
    const std::string others = "[7-Zip]\r\ncmd=7z.exe\r\n[Other]\r\ncaption=Other tool\r\n";
    WriteBytes(Tools(), others);
    HostRegistry::SetString(L"VN5", L"AppPath", Host().wstring() + L"\\");
    RunToEnd(L"-install");
    ASSERT_NE(ReadBytes(Tools()), others);
    RunToEnd(L"-uninstall");
    EXPECT_EQ(ReadBytes(Tools()), others);
}

TEST_F(Startup, UninstallWithoutTheHostDoesNothing) {
    WriteBytes(Tools(), "[Brevix_1]\r\ncmd=x\r\n");
    RunToEnd(L"-uninstall");
    EXPECT_EQ(ReadBytes(Tools()), "[Brevix_1]\r\ncmd=x\r\n");
}

// An error in the sequence is shown, and the window then opens with its
// design-time texts and stays until it is closed.
TEST_F(Startup, ErrorsLeaveTheWindowUsable) {
    const std::wstring missing = (temp_.Path() / "missing").wstring();
    const DWORD number = 7;
    struct Case {
        std::wstring arguments;
        std::function<void()> prepare;
        std::wstring message;
    } cases[] = {
        {L"-install", [&] { HostRegistry::SetString(L"VNTools", L"AppPath", missing); },
         L"Unable to write to " + missing + L"\\tools.ini."},
        {L"-rar a.rar", [&] { HostRegistry::SetRaw(L"VN5", L"ShellLangDLL", REG_DWORD, &number, sizeof number); },
         L"Invalid data type for 'ShellLangDLL'"}, // a quote sorts before the full stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HostRegistry::Clear();
        c.prepare();
        Process process = Start(c.arguments);
        const auto box = WaitMessageBox(process.id());
        ASSERT_TRUE(box) << "no error box";
        EXPECT_EQ(box->caption, L"Brevix");
        EXPECT_EQ(box->text, c.message);
        EXPECT_TRUE(ShowsSystemIcon(*box, IDI_ERROR));
        EXPECT_TRUE(Dismiss(*box));
        window_ = WaitTopWindow(process.id(), L"TForm1", L"Brevix");
        ASSERT_TRUE(window_) << "no main window";
        EXPECT_EQ(Text(Control(kArchiveLabel)), L">RAR Archive:");
        EXPECT_EQ(Text(Control(kArchive)), L"");
        EXPECT_TRUE(Enabled(Control(kBrowseArchive)));
        PostMessageW(window_, WM_CLOSE, 0, 0);
        const auto code = process.WaitExit();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0u);
    }
}

TEST_F(Startup, OtherArgumentsStartNormally) {
    HostRegistry::SetString(L"VN5", L"AppPath", Host().wstring());
    for (const wchar_t* arguments : {L"", L"-INSTALL", L"-install2 x"}) {
        SCOPED_TRACE(arguments);
        Process process = Start(arguments);
        window_ = WaitTopWindow(process.id(), L"TForm1", L"Brevix");
        ASSERT_TRUE(window_);
        EXPECT_EQ(Text(Control(kArchiveLabel)), Lang(L"en_shell.lng", 100));
        EXPECT_EQ(Text(Control(kArchive)), L"");
        EXPECT_TRUE(Enabled(Control(kBrowseArchive)));
        EXPECT_FALSE(Enabled(Control(kStart)));
        PostMessageW(window_, WM_CLOSE, 0, 0);
        EXPECT_TRUE(process.WaitExit());
        EXPECT_FALSE(fs::exists(Tools()));
    }
}

TEST_F(Startup, RarRefusesAnythingButARarName) {
    for (const wchar_t* arguments : {L"-rar archive.zip", L"-rar", L"-rar archive.rar.txt"}) {
        SCOPED_TRACE(arguments);
        RunWithMessage(arguments, Lang(L"en_shell.lng", 210), IDI_ERROR);
    }
    HostRegistry::SetString(L"VN5", L"ShellLangDLL", L"it_shell.lng");
    RunWithMessage(L"-rar archive.zip", Lang(L"it_shell.lng", 210), IDI_ERROR);
}

// The host's archive fills the window and stays locked; every text comes
// from the host's language. Screenshots of both languages go to the build folder.
TEST_F(Startup, RarOpensTheWindowWithTheArchiveLocked) {
    for (const wchar_t* lang : {L"en_shell.lng", L"it_shell.lng"}) {
        SCOPED_TRACE(lang);
        HostRegistry::SetString(L"VN5", L"ShellLangDLL", lang);
        // Upper case is accepted, and the archive need not exist yet.
        const std::wstring archive = (temp_.Path() / "My Archive.part1.RAR").wstring();
        const std::wstring proposed = (temp_.Path() / "My Archive.part1.exe").wstring();
        Process process = Start(L"-rar \"" + archive + L"\"");
        window_ = WaitTopWindow(process.id(), L"TForm1", L"Brevix");
        ASSERT_TRUE(window_);
        EXPECT_EQ(Text(Control(kArchive)), archive);
        EXPECT_EQ(Text(Control(kDestination)), proposed);
        EXPECT_FALSE(Enabled(Control(kBrowseArchive)));
        EXPECT_EQ(ClassOf(Control(kBrowseArchive)), L"TSpeedButton");
        EXPECT_TRUE(Enabled(Control(kStart)));
        struct Shown {
            int control;
            int id;
        } texts[] = {{kArchiveLabel, 100},     {kLanguageGroup, 120}, {kEnglish, 130}, {kItalian, 140},
                     {kDestinationLabel, 150}, {kTestWhenDone, 170},  {kCancel, 180},  {kStart, 190}};
        for (const auto& t : texts) EXPECT_EQ(Text(Control(t.control)), Lang(lang, t.id)) << t.id;
        EXPECT_TRUE(Checked(Control(kEnglish)));
        EXPECT_FALSE(Checked(Control(kItalian)));

        // Nothing is cut off: a check mark or radio circle takes 17 pixels
        // before its caption, a glyph and the button's margins about 40.
        struct Room {
            int control;
            int taken;
            bool bold;
        } rooms[] = {{kEnglish, 17, false},
                     {kItalian, 17, false},
                     {kTestWhenDone, 17, false},
                     {kCancel, 40, false},
                     {kStart, 40, true}};
        for (const auto& r : rooms) {
            const std::wstring caption = Text(Control(r.control));
            EXPECT_LE(CaptionWidth(caption, r.bold) + r.taken, ClientWidth(Control(r.control))) << caption;
        }

        Sleep(500); // let the window finish painting before it is photographed
        const auto image = Capture(window_);
        ASSERT_TRUE(image);
        fs::create_directories(BREVIX_SCREENSHOTS);
        const std::wstring shot = std::wstring(L"main_window_") + std::wstring(lang).substr(0, 2) + L".png";
        EXPECT_TRUE(SavePng(*image, fs::path(BREVIX_SCREENSHOTS) / shot));

        PostMessageW(window_, WM_CLOSE, 0, 0);
        const auto code = process.WaitExit();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0u);
    }
}

} // namespace
