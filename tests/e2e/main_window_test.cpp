// Starts the real brevix.exe from a private copy of its folder and drives the
// main window from this process, as a user would.
#include "robot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace brevix::robot;

enum Id : int {
    kArchiveLabel = 100,
    kArchive = 101,
    kBrowseArchive = 102,
    kLanguageGroup = 110,
    kEnglish = 111,
    kItalian = 112,
    kDestinationLabel = 120,
    kDestination = 121,
    kBrowseFolder = 122,
    kTestWhenDone = 130,
    kStart = IDOK,
    kCancel = IDCANCEL,
    kInfo = 150,
    kProgress = 160,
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
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().wstring());
    return names;
}

std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Every test runs its own copy of the program, beside an sfx folder whose
// two modules are the recording test stub (the Italian one with a few extra
// bytes, so that the two can be told apart in the result).
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("brevix-e2e-" + std::to_string(seed()));
        fs::create_directories(root_ / "app" / "sfx");
        fs::create_directories(root_ / "data");
        ASSERT_TRUE(fs::exists(BREVIX_EXE)) << BREVIX_EXE;
        fs::copy_file(BREVIX_EXE, root_ / "app" / "brevix.exe");
        englishStub_ = ReadBytes(TEST_STUB);
        ASSERT_FALSE(englishStub_.empty()) << TEST_STUB;
        italianStub_ = englishStub_ + "italian";
        WriteBytes(Module(L"enrardef.sfx"), englishStub_);
        WriteBytes(Module(L"itrardef.sfx"), italianStub_);
    }

    void TearDown() override {
        if (app_)
            app_->Kill();
        app_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path Module(const std::wstring& name) const { return root_ / "app" / "sfx" / name; }
    fs::path Data() const { return root_ / "data"; }

    fs::path MakeArchive(const std::wstring& name, const std::string& bytes) {
        const fs::path path = Data() / name;
        WriteBytes(path, bytes);
        return path;
    }

    void Launch() {
        app_.emplace(Process::Launch(root_ / "app" / "brevix.exe"));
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

TEST_F(MainWindow, OpensWithDesignTextsAndStartDisabled) {
    Launch();
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right, 374);
    EXPECT_EQ(client.bottom, 285);

    struct Expected {
        int id;
        const wchar_t* text;
        RECT box; // left, top, right, bottom in client pixels; empty when not fixed
    } controls[] = {
        {kArchiveLabel, L">RAR Archive:", {}},
        {kArchive, L"", {16, 24, 16 + 297, 24 + 21}},
        {kBrowseArchive, nullptr, {325, 20, 325 + 30, 20 + 30}},
        {kLanguageGroup, L">SFX language", {16, 64, 16 + 337, 64 + 65}},
        {kEnglish, L">&English", {}},
        {kItalian, L">&Italian", {}},
        {kDestinationLabel, L">Destination folder:", {}},
        {kDestination, L"", {16, 160, 16 + 297, 160 + 21}},
        {kBrowseFolder, nullptr, {325, 156, 325 + 30, 156 + 30}},
        {kTestWhenDone, L">Test SFX when done", {16, 200, 16 + 145, 200 + 17}},
        {kStart, L">Start!", {248, 240, 248 + 113, 240 + 33}},
        {kCancel, L">Cancel", {16, 240, 16 + 113, 240 + 33}},
        {kInfo, nullptr, {176, 240, 176 + 33, 240 + 33}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.id);
        const HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(Visible(control));
        if (c.text) {
            EXPECT_EQ(Text(control), c.text);
        }
        if (c.box.right) {
            RECT r{};
            GetWindowRect(control, &r);
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.left, c.box.left);
            EXPECT_EQ(r.top, c.box.top);
            EXPECT_EQ(r.right, c.box.right);
            EXPECT_EQ(r.bottom, c.box.bottom);
        }
    }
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
    Launch();
    PickArchive(archive);
    EXPECT_EQ(Text(Control(kDestination)), (Data() / L"\u03B4\u03BF\u03BA\u03B9\u03BC\u03AE.v2.exe").wstring());
    EXPECT_TRUE(WaitUntil([&] { return Enabled(Control(kStart)); }));
}

TEST_F(MainWindow, ChosenFolderTakesTheArchiveName) {
    const fs::path archive = MakeArchive(L"pack.rar", "Rar!");
    const fs::path folder = root_ / "out";
    fs::create_directory(folder);
    Launch();
    PickArchive(archive);
    Click(Control(kBrowseFolder));
    ASSERT_TRUE(AnswerFolderBrowser(app_->id(), folder.wstring())) << "folder browser not answered";
    const std::wstring expected = (folder / L"pack.exe").wstring();
    EXPECT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == expected; }))
        << Narrow(Text(Control(kDestination)));
}

struct Language {
    int button;
    const char* name;
};

class Conversion : public MainWindow, public ::testing::WithParamInterface<Language> {};

TEST_P(Conversion, WritesModuleThenArchiveOpensItAndEnds) {
    const fs::path fixture = fs::path(BREVIX_FIXTURES) / "test_read_format_rar.rar";
    const std::string archiveBytes = ReadBytes(fixture);
    ASSERT_FALSE(archiveBytes.empty()) << fixture;
    const fs::path archive = MakeArchive(L"r\u00E9sum\u00E9.rar", archiveBytes);
    const fs::path result = Data() / L"r\u00E9sum\u00E9.exe";
    Launch();
    PickArchive(archive);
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
        Launch();
        PickArchive(archive);
        end(window_);
        EXPECT_EQ(app_->WaitExit(), 0u);
        EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"keep.rar"});
    }
}

TEST_F(MainWindow, DestinationThatIsTheArchiveIsRefused) {
    const fs::path archive = MakeArchive(L"self.rar", "Rar! must survive");
    Launch();
    PickArchive(archive);
    // The same file under another spelling.
    ASSERT_TRUE(SetText(Control(kDestination), (Data() / L"." / L"SELF.RAR").wstring()));
    ExpectRefusal(L"SELF.RAR");
    EXPECT_EQ(ReadBytes(archive), "Rar! must survive");
    EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"self.rar"});
}

TEST_F(MainWindow, MissingModuleIsReported) {
    fs::remove(Module(L"enrardef.sfx"));
    const fs::path archive = MakeArchive(L"lone.rar", "Rar!");
    Launch();
    PickArchive(archive);
    ExpectRefusal(L"enrardef.sfx");
    EXPECT_EQ(Listing(Data()), std::set<std::wstring>{L"lone.rar"});
}

TEST_F(MainWindow, ScreenshotShowsTheWindow) {
    const fs::path archive = MakeArchive(L"sample.rar", "Rar!");
    Launch();
    PickArchive(archive);
    // Let the window finish painting before it is photographed.
    ASSERT_TRUE(WaitUntil([&] { return Text(Control(kDestination)) == (Data() / L"sample.exe").wstring(); }));
    Sleep(500);
    const auto image = Capture(window_);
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

} // namespace
