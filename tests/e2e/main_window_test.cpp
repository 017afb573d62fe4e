// Starts the real brevix.exe from a private copy of its folder and drives the
// main window from this process, as a user would.
#include "main_window_ids.hpp"
#include "robot.hpp"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <winioctl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <cwctype>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace brevix::robot;

// The texts the program reads by number from its English language file; the
// test writes that file itself, so that what the window shows is known.
struct Caption {
    int control;
    int textId;
    const wchar_t* text;
};
const Caption kCaptions[] = {
    {kArchiveLabel, 100, L"Archive \u2605:"},
    {kLanguageGroup, 120, L"Module language"},
    {kEnglish, 130, L"&English module"},
    {kItalian, 140, L"&Italian module"},
    {kDestinationLabel, 150, L"Output \u2192 file:"},
    {kTestWhenDone, 170, L"&Run it afterwards"},
    {kCancel, 180, L"&Quit"},
    {kStart, 190, L"&Go!"},
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::wstring> Listing(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
    return names;
}

std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Every test runs its own copy of the program, beside an sfx folder whose
// two modules are the recording test stub (the Italian one with a few extra
// bytes, so that the two can be told apart in the result) and a lang folder
// with the English texts.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("brevix-e2e-" + std::to_string(seed()));
        fs::create_directories(root_ / "app" / "sfx");
        fs::create_directories(root_ / "data");
        const fs::path program = fs::path(BREVIX_STAGE) / "brevix.exe";
        ASSERT_TRUE(fs::exists(program)) << program;
        fs::copy_file(program, root_ / "app" / "brevix.exe");
        englishStub_ = ReadBytes(TEST_STUB);
        ASSERT_FALSE(englishStub_.empty()) << TEST_STUB;
        italianStub_ = englishStub_ + "italian";
        WriteBytes(Module(L"enrardef.sfx"), englishStub_);
        WriteBytes(Module(L"itrardef.sfx"), italianStub_);
        WriteEnglishTexts();
    }

    void TearDown() override {
        if (app_) app_->Kill();
        app_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // UTF-16LE with a byte-order mark, as the shipped language files are.
    void WriteEnglishTexts() const {
        std::wstring ini = L"\uFEFF[brevix]\r\n";
        for (const Caption& c : kCaptions) ini += std::to_wstring(c.textId) + L"=" + c.text + L"\r\n";
        fs::create_directories(root_ / "app" / "lang");
        WriteBytes(root_ / "app" / "lang" / "en_shell.lng",
                   std::string(reinterpret_cast<const char*>(ini.data()), ini.size() * sizeof(wchar_t)));
    }

    fs::path Module(const std::wstring& name) const { return root_ / "app" / "sfx" / name; }
    fs::path Data() const { return root_ / "data"; }

    fs::path MakeArchive(const std::wstring& name, const std::string& bytes) {
        const fs::path path = Data() / name;
        WriteBytes(path, bytes);
        return path;
    }

    void Launch(const std::wstring& arguments = {}) {
        app_.emplace(Process::Launch(root_ / "app" / "brevix.exe", arguments));
        ASSERT_TRUE(app_->Running()) << "brevix.exe did not start";
        window_ = WaitTopWindow(app_->id(), L"TForm1", L"Brevix");
        ASSERT_NE(window_, nullptr) << "no main window";
    }

    HWND Control(int id) const {
        const HWND control = Child(window_, id);
        EXPECT_NE(control, nullptr) << "no control " << id;
        return control;
    }

    void PickArchive(const fs::path& archive) {
        Click(Control(kBrowseArchive));
        ASSERT_TRUE(AnswerFileOpen(app_->id(), archive.wstring())) << "file-open dialog not answered";
        ASSERT_TRUE(WaitUntil([&] { return Text(Control(kArchive)) == archive.wstring(); }))
            << Narrow(Text(Control(kArchive)));
    }

    // Start is refused with a message naming `name`; the window stays usable
    // and then ends with Cancel.
    void ExpectRefusal(const std::wstring& name) {
        Click(Control(kStart));
        const auto box = WaitMessageBox(app_->id());
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->caption, L"Brevix");
        EXPECT_TRUE(ShowsSystemIcon(*box, IDI_ERROR));
        EXPECT_NE(box->text.find(name), std::wstring::npos) << Narrow(box->text);
        ASSERT_TRUE(Dismiss(*box));
        EXPECT_TRUE(app_->Running());
        EXPECT_TRUE(IsWindow(window_));
        EXPECT_TRUE(Enabled(Control(kStart)));
        Click(Control(kCancel));
        EXPECT_EQ(app_->WaitExit(), 0u);
    }

    fs::path root_;
    std::string englishStub_, italianStub_;
    std::optional<Process> app_;
    HWND window_ = nullptr;
};

TEST_F(MainWindow, OpensWithTheLanguageFileTextsAndStartDisabled) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right, 374);
    EXPECT_EQ(client.bottom, 285);

    for (const Caption& c : kCaptions) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(Text(Control(c.control)), c.text);
    }
    struct Placed {
        int id;
        RECT box; // in client pixels at 96 DPI
    } placed[] = {
        {kArchive, {16, 24, 16 + 297, 24 + 21}},         {kBrowseArchive, {325, 20, 325 + 30, 20 + 30}},
        {kLanguageGroup, {16, 64, 16 + 337, 64 + 65}},   {kDestination, {16, 160, 16 + 297, 160 + 21}},
        {kBrowseFolder, {325, 156, 325 + 30, 156 + 30}}, {kTestWhenDone, {16, 200, 16 + 145, 200 + 17}},
        {kStart, {248, 240, 248 + 113, 240 + 33}},       {kCancel, {16, 240, 16 + 113, 240 + 33}},
        {kInfo, {176, 240, 176 + 33, 240 + 33}},
    };
    for (const Placed& c : placed) {
        SCOPED_TRACE(c.id);
        const HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(Visible(control));
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.box.left);
        EXPECT_EQ(r.top, c.box.top);
        EXPECT_EQ(r.right, c.box.right);
        EXPECT_EQ(r.bottom, c.box.bottom);
    }
    EXPECT_EQ(Text(Control(kArchive)), L"");
    EXPECT_EQ(Text(Control(kDestination)), L"");
    EXPECT_EQ(ClassOf(Control(kBrowseArchive)), L"TSpeedButton");
    EXPECT_TRUE(GetWindowLongW(Control(kArchive), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(Checked(Control(kEnglish)));
    EXPECT_FALSE(Checked(Control(kItalian)));
    EXPECT_FALSE(Checked(Control(kTestWhenDone)));
    EXPECT_FALSE(Enabled(Control(kStart)));
    EXPECT_TRUE(Enabled(Control(kCancel)));
    EXPECT_FALSE(Visible(Control(kProgress)));
}

TEST_F(MainWindow, ChosenArchiveProposesTheDestinationAndEnablesStart) {
    // Outside the ANSI code page and with several dots: only ".rar" is replaced.
    const fs::path archive = MakeArchive(L"\u03B4\u03BF\u03BA\u03B9\u03BC\u03AE.v2.rar", "Rar!");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    EXPECT_EQ(Text(Control(kDestination)), (Data() / L"\u03B4\u03BF\u03BA\u03B9\u03BC\u03AE.v2.exe").wstring());
    EXPECT_TRUE(WaitUntil([&] { return Enabled(Control(kStart)); }));
}

TEST_F(MainWindow, ChosenFolderTakesTheArchiveName) {
    const fs::path archive = MakeArchive(L"pack.rar", "Rar!");
    const fs::path folder = root_ / "out";
    fs::create_directory(folder);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    Click(Control(kBrowseFolder));
    ASSERT_TRUE(AnswerFolderBrowser(app_->id(), folder.wstring())) << "folder browser not answered";
    const std::wstring expected = (folder / L"pack.exe").wstring();
    ASSERT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == expected; }))
        << Narrow(Text(Control(kDestination)));

    // Opened again, the browser starts at the folder chosen before.
    ASSERT_TRUE(SetText(Control(kDestination), L"typed.exe"));
    Click(Control(kBrowseFolder));
    ASSERT_TRUE(AnswerFolderBrowser(app_->id(), std::nullopt)) << "folder browser not answered";
    EXPECT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == expected; }))
        << Narrow(Text(Control(kDestination)));
}

struct Language {
    int button;
    const char* name;
};
void PrintTo(const Language& language, std::ostream* out) {
    *out << language.name;
}

class Conversion : public MainWindow, public ::testing::WithParamInterface<Language> {};

TEST_P(Conversion, WritesModuleThenArchiveOpensItAndEnds) {
    const fs::path fixture = fs::path(BREVIX_FIXTURES) / "test_read_format_rar.rar";
    const std::string archiveBytes = ReadBytes(fixture);
    ASSERT_FALSE(archiveBytes.empty()) << fixture;
    const fs::path archive = MakeArchive(L"r\u00E9sum\u00E9.rar", archiveBytes);
    const fs::path result = Data() / L"r\u00E9sum\u00E9.exe";
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    Click(Control(GetParam().button));
    ASSERT_TRUE(WaitUntil([&] { return Checked(Control(GetParam().button)); }));
    Click(Control(kTestWhenDone));
    ASSERT_TRUE(WaitUntil([&] { return Checked(Control(kTestWhenDone)); }));
    Click(Control(kStart));

    EXPECT_EQ(app_->WaitExit(), 0u);
    const std::string& stub = GetParam().button == kItalian ? italianStub_ : englishStub_;
    EXPECT_TRUE(ReadBytes(result) == stub + archiveBytes) << "result is not module + archive";
    fs::path marker = result;
    marker += L".ran";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); })) << "the result was not started";
    EXPECT_NE(ReadBytes(marker).find(Narrow(result.filename().wstring())), std::string::npos);
    EXPECT_EQ(ReadBytes(archive), archiveBytes);
    // Nothing else: no temporary file is left behind.
    EXPECT_EQ(Listing(Data()), (std::set<std::wstring>{archive.filename().wstring(), result.filename().wstring(),
                                                       marker.filename().wstring()}));
}

INSTANTIATE_TEST_SUITE_P(Languages, Conversion,
                         ::testing::Values(Language{kEnglish, "English"}, Language{kItalian, "Italian"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, CancelAndTheCloseBoxEndItWithCodeZero) {
    const std::function<void(HWND)> ways[] = {
        [this](HWND) { Click(Control(kCancel)); },
        [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); },
        [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    const fs::path archive = MakeArchive(L"keep.rar", "Rar!");
    for (const auto& end : ways) {
        SCOPED_TRACE(&end - ways);
        ASSERT_NO_FATAL_FAILURE(Launch());
        ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
        end(window_);
        EXPECT_EQ(app_->WaitExit(), 0u);
        EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"keep.rar"});
    }
}

TEST_F(MainWindow, DestinationThatIsTheArchiveIsRefused) {
    const fs::path archive = MakeArchive(L"self.rar", "Rar! must survive");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    // The same file under another spelling.
    ASSERT_TRUE(SetText(Control(kDestination), (Data() / L"." / L"SELF.RAR").wstring()));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusal(L"SELF.RAR"));
    EXPECT_EQ(ReadBytes(archive), "Rar! must survive");
    EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"self.rar"});
}

TEST_F(MainWindow, MissingModuleIsReported) {
    fs::remove(Module(L"enrardef.sfx"));
    const fs::path archive = MakeArchive(L"lone.rar", "Rar!");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusal(L"enrardef.sfx"));
    EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"lone.rar"});
}

TEST_F(MainWindow, ScreenshotShowsTheWindow) {
    // The picture shows the texts that ship with the program.
    const fs::path shipped = fs::path(BREVIX_STAGE) / "lang" / "en_shell.lng";
    ASSERT_TRUE(fs::exists(shipped)) << shipped;
    fs::copy_file(shipped, root_ / "app" / "lang" / "en_shell.lng", fs::copy_options::overwrite_existing);
    const fs::path archive = MakeArchive(L"sample.rar", "Rar!");
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
    ASSERT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == (Data() / L"sample.exe").wstring(); }));
    // The window has finished painting when two captures in a row agree.
    std::optional<Image> image;
    EXPECT_TRUE(WaitUntil([&] {
        std::optional<Image> next = Capture(window_);
        const bool same = next && image && next->rgb == image->rgb;
        image = std::move(next);
        return same;
    }));
    ASSERT_TRUE(image);
    RECT frame{};
    GetWindowRect(window_, &frame);
    EXPECT_EQ(image->width, frame.right - frame.left);
    EXPECT_EQ(image->height, frame.bottom - frame.top);
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < image->rgb.size(); i += 3)
        colours.insert(image->rgb[i] << 16 | image->rgb[i + 1] << 8 | image->rgb[i + 2]);
    EXPECT_GT(colours.size(), 8u) << "the capture is blank";
    fs::create_directories(BREVIX_SCREENSHOTS);
    EXPECT_TRUE(SavePng(*image, fs::path(BREVIX_SCREENSHOTS) / "main_window.png"));
}

// Keys as the other process's user would press them: posted to the focused control.
class Keyboard {
  public:
    explicit Keyboard(HWND window) : thread_(GetWindowThreadProcessId(window, nullptr)) {}

    HWND FocusedWindow() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread_, &info) ? info.hwndFocus : nullptr;
    }
    int Focused() const {
        const HWND focus = FocusedWindow();
        return focus ? GetDlgCtrlID(focus) : 0;
    }
    void Press(UINT key) const {
        const HWND focus = FocusedWindow();
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    }
    // Alt with a letter, as the system delivers it.
    void Alt(wchar_t letter) const {
        const HWND focus = FocusedWindow();
        const WPARAM upper = towupper(letter);
        PostMessageW(focus, WM_SYSKEYDOWN, upper, 0x20000001);
        PostMessageW(focus, WM_SYSCHAR, towlower(letter), 0x20000001);
        PostMessageW(focus, WM_SYSKEYUP, upper, 0xE0000001);
    }
    // Gives the thread time to handle what was posted: a message sent after
    // them is answered only once they are handled.
    void Settle(HWND window) const {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &ignored);
        Sleep(300);
    }

  private:
    DWORD thread_;
};

// Tab walks the fields in their order, skipping the glyph buttons and a
// disabled Start; Alt with an underlined letter reaches its control.
TEST_F(MainWindow, KeyboardReachesTheFieldsInOrder) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    const Keyboard keys(window_);
    ASSERT_TRUE(WaitUntil([&] { return keys.Focused() == kArchive; })) << "focus starts at " << keys.Focused();
    for (int expected : {kEnglish, kDestination, kTestWhenDone, kCancel, kArchive}) {
        keys.Press(VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return keys.Focused() == expected; }))
            << "expected " << expected << ", focus is on " << keys.Focused();
    }
    // The Italian item through its accelerator (the I of "&Italian module").
    keys.Alt(L'i');
    EXPECT_TRUE(WaitUntil([&] { return Checked(Control(kItalian)); })) << "Alt+I did not pick Italian";
    Click(Control(kCancel));
    EXPECT_EQ(app_->WaitExit(), 0u);
}

// With the texts that ship, in either language: the labels' and the group's
// accelerators move the focus to their field; Enter in a field and Esc do
// nothing (Start is no default button, Cancel no cancel button).
TEST_F(MainWindow, AcceleratorsReachTheFieldsAndEnterAndEscDoNothing) {
    for (const char* language : {"en_shell.lng", "it_shell.lng"}) {
        SCOPED_TRACE(language);
        const fs::path shipped = fs::path(BREVIX_STAGE) / "lang" / language;
        ASSERT_TRUE(fs::exists(shipped)) << shipped;
        // Without host settings the fallback file is read: give it these texts.
        fs::copy_file(shipped, root_ / "app" / "lang" / "en_shell.lng", fs::copy_options::overwrite_existing);
        const fs::path archive = MakeArchive(L"keys.rar", "Rar!");
        ASSERT_NO_FATAL_FAILURE(Launch());
        ASSERT_NO_FATAL_FAILURE(PickArchive(archive));
        ASSERT_TRUE(Enabled(Control(kStart)));
        const Keyboard keys(window_);
        // Start from the check box, away from every target.
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(kTestWhenDone)), TRUE);
        ASSERT_TRUE(WaitUntil([&] { return keys.Focused() == kTestWhenDone; }));

        const struct {
            wchar_t letter;
            int field;
        } accelerators[] = {{L'a', kArchive}, {L'd', kDestination}, {L'l', kEnglish}, {L'a', kArchive}};
        for (const auto& a : accelerators) {
            keys.Alt(a.letter);
            EXPECT_TRUE(WaitUntil([&] { return keys.Focused() == a.field; }))
                << "Alt+" << static_cast<char>(a.letter) << " left the focus on " << keys.Focused();
        }
        for (int field : {kArchive, kEnglish, kDestination, kTestWhenDone}) {
            SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(field)), TRUE);
            ASSERT_TRUE(WaitUntil([&] { return keys.Focused() == field; }));
            keys.Press(VK_RETURN);
            keys.Press(VK_ESCAPE);
            keys.Settle(window_);
            EXPECT_TRUE(app_->Running()) << "Enter or Esc in control " << field << " ended the program";
            if (!app_->Running()) break;
        }
        EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"keys.rar"}) << "Enter started a conversion";
        EXPECT_FALSE(Checked(Control(kTestWhenDone))) << "Enter toggled the check box";
        Click(Control(kCancel));
        EXPECT_EQ(app_->WaitExit(), 0u);
        app_.reset();
    }
}

// A file of `size` bytes whose blocks are not written, so that a copy of it
// runs long enough to be watched and stopped.
void MakeSparseFile(const fs::path& path, uint64_t size) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
}

// A running copy: progress shows and Cancel has the focus (Start, pressed, is
// disabled); Esc and Cancel each stop it and the window stays, with the focus
// back on Start; closing the window stops it and ends the program. Each time
// the older destination is left exactly as it was, and no temporary file.
TEST_F(MainWindow, RunningCopyShowsProgressAndStopsCleanly) {
    const fs::path archive = Data() / L"large.rar";
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(archive, 3ull << 30));
    const fs::path result = Data() / L"large.exe";
    WriteBytes(result, "older");
    const std::set<std::wstring> before = Listing(Data());
    const char* ways[] = {"Esc", "Cancel", "closing the window"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        // As the host starts it: no file dialog to wait for.
        ASSERT_NO_FATAL_FAILURE(Launch(L"-rar \"" + archive.wstring() + L"\""));
        ASSERT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == result.wstring(); }))
            << Narrow(Text(Control(kDestination)));
        const Keyboard keys(window_);
        const HWND progress = Control(kProgress);
        Click(Control(kStart));
        ASSERT_TRUE(WaitUntil([&] { return Visible(progress) && SendMessageW(progress, PBM_GETPOS, 0, 0) > 0; }))
            << "no progress shown";
        EXPECT_FALSE(Enabled(Control(kStart)));
        EXPECT_EQ(keys.Focused(), kCancel) << "during the copy the focus is on " << keys.Focused();
        if (way == ways[0]) {
            keys.Press(VK_ESCAPE);
        } else if (way == ways[1]) {
            Click(Control(kCancel));
        } else {
            PostMessageW(window_, WM_CLOSE, 0, 0);
            EXPECT_EQ(app_->WaitExit(), 0u) << "closing during a copy did not end the program";
        }
        if (way != ways[2]) {
            EXPECT_TRUE(WaitUntil([&] { return !Visible(progress); })) << "the copy did not stop";
            EXPECT_TRUE(app_->Running()) << "stopping the copy ended the program";
            EXPECT_TRUE(WaitUntil([&] { return Enabled(Control(kStart)) && keys.Focused() == kStart; }))
                << "after the copy the focus is on " << keys.Focused();
            Click(Control(kCancel));
            EXPECT_EQ(app_->WaitExit(), 0u);
        }
        EXPECT_EQ(ReadBytes(result), "older") << "the older destination changed";
        EXPECT_EQ(Listing(Data()), before) << "a temporary file was left";
        app_.reset();
    }
}

// Explorer's drop: a .rar file takes the open dialog's place; anything else,
// or any drop on an archive the host handed over, changes nothing.
TEST_F(MainWindow, DroppedRarFileFillsTheArchiveField) {
    const fs::path notes = MakeArchive(L"notes.txt", "text");
    const fs::path archive = MakeArchive(L"Dropped \u00E9.RAR", "Rar!");
    const fs::path second = MakeArchive(L"second.rar", "Rar!");
    ASSERT_NO_FATAL_FAILURE(Launch());
    const Keyboard keys(window_);
    ASSERT_TRUE(DropFiles(window_, {notes.wstring()}));
    keys.Settle(window_);
    EXPECT_EQ(Text(Control(kArchive)), L"");
    EXPECT_FALSE(Enabled(Control(kStart)));

    ASSERT_TRUE(DropFiles(window_, {notes.wstring(), archive.wstring()}));
    EXPECT_TRUE(WaitUntil([&] { return Text(Control(kArchive)) == archive.wstring(); }))
        << Narrow(Text(Control(kArchive)));
    EXPECT_EQ(Text(Control(kDestination)), (Data() / L"Dropped \u00E9.exe").wstring());
    EXPECT_TRUE(Enabled(Control(kStart)));
    Click(Control(kCancel));
    EXPECT_EQ(app_->WaitExit(), 0u);

    ASSERT_NO_FATAL_FAILURE(Launch(L"-rar \"" + archive.wstring() + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return Text(Control(kArchive)) == archive.wstring(); }));
    ASSERT_TRUE(DropFiles(window_, {second.wstring()}));
    Keyboard(window_).Settle(window_);
    EXPECT_EQ(Text(Control(kArchive)), archive.wstring()) << "the host's archive was replaced";
    Click(Control(kCancel));
    EXPECT_EQ(app_->WaitExit(), 0u);
}

// The Info window keeps what was typed into it for as long as the program runs:
// closing hides it, and it comes back where it was.
TEST_F(MainWindow, InfoWindowClosesOnAClickAndKeepsItsText) {
    ASSERT_NO_FATAL_FAILURE(Launch());
    auto open = [&] {
        Click(Control(kInfo));
        const HWND info = WaitTopWindow(app_->id(), L"TForm2", L"Info");
        EXPECT_NE(info, nullptr) << "no Info window";
        EXPECT_TRUE(WaitUntil([&] { return !Enabled(window_); })) << "the main window stays usable";
        return info;
    };
    HWND info = open();
    ASSERT_NE(info, nullptr);
    const HWND memo = Child(info, 201);
    ASSERT_NE(memo, nullptr);
    RECT client{};
    GetClientRect(info, &client);
    EXPECT_EQ(client.right, 290);
    EXPECT_EQ(client.bottom, 214);
    const std::wstring text = Text(memo);
    size_t lines = 1;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 11u);
    // Every line fits: none is wrapped.
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 11);
    EXPECT_NE(text.find(L"Thanks to RAR developers."), std::wstring::npos);
    EXPECT_NE(text.find(std::wstring(65, L'-')), std::wstring::npos);

    // Centred over the main window the first time.
    RECT main{}, box{};
    GetWindowRect(window_, &main);
    GetWindowRect(info, &box);
    EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (main.top + main.bottom) / 2, 2);

    // Typed at the end of the text, as a user would.
    SendMessageW(memo, EM_SETSEL, text.size(), text.size());
    for (wchar_t c : std::wstring(L" edited")) PostMessageW(memo, WM_CHAR, c, 0);
    ASSERT_TRUE(WaitUntil([&] { return Text(memo).ends_with(L" edited"); }));
    // Esc in the text does nothing: the window stays, the text too.
    const Keyboard keys(info);
    ASSERT_TRUE(WaitUntil([&] { return keys.FocusedWindow() == memo; }));
    keys.Press(VK_ESCAPE);
    keys.Settle(info);
    EXPECT_TRUE(Visible(info)) << "Esc closed the Info window";
    EXPECT_TRUE(Text(memo).ends_with(L" edited"));

    std::optional<Image> image;
    EXPECT_TRUE(WaitUntil([&] {
        std::optional<Image> next = Capture(info);
        const bool same = next && image && next->rgb == image->rgb;
        image = std::move(next);
        return same;
    }));
    if (image) {
        fs::create_directories(BREVIX_SCREENSHOTS);
        EXPECT_TRUE(SavePng(*image, fs::path(BREVIX_SCREENSHOTS) / "info_window.png"));
    }

    // Moved by the user; a click in the text closes it.
    SetWindowPos(info, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(info, &box);
    PostMessageW(memo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(memo, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return !Visible(info); })) << "a click in the text did not close it";
    EXPECT_TRUE(IsWindow(info)) << "closed means hidden, not destroyed";
    EXPECT_TRUE(WaitUntil([&] { return Enabled(window_); }));

    // Opened again: the same window, where it was, with the edit.
    ASSERT_EQ(open(), info);
    RECT again{};
    GetWindowRect(info, &again);
    EXPECT_EQ(again.left, box.left);
    EXPECT_EQ(again.top, box.top);
    EXPECT_TRUE(Text(memo).ends_with(L" edited"));

    // The close box, then a click on the window beside the text, close it too.
    PostMessageW(info, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Visible(info); })) << "the close box did not close it";
    ASSERT_EQ(open(), info);
    PostMessageW(info, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageW(info, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(WaitUntil([&] { return !Visible(info); })) << "a click on the window did not close it";

    Click(Control(kCancel));
    EXPECT_EQ(app_->WaitExit(), 0u);
}

} // namespace
