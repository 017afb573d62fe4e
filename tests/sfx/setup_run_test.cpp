// Self-extractors whose archive comment holds a setup script, run under Wine
// through both modules: the setup program (a probe carried in the archive that
// records how it was started) runs with its arguments in the destination,
// TempMode's folder is gone afterwards, SetupCode's exit code, the licence,
// shortcuts, the window's title and text.
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "robot.hpp"
#include "sfx_support.hpp"
#include "support/rar5_writer.hpp"

namespace {

using namespace sfxtest;
using namespace brevix::robot;

enum Id : int { kDestination = 1004, kCurrent = 1006, kComment = 1009, kLicense = 1030 };

// How the probe was started, as it wrote it down.
struct ProbeRun {
    std::wstring exe, cwd;
    std::vector<std::wstring> args;
    std::vector<std::wstring> notes; // what its other switches recorded, "name=value"
    std::optional<std::wstring> dll; // where BREVIX_PROBE_DLL was loaded from ("" when nowhere)
};

std::wstring Wide(const std::string& utf8) {
    std::wstring w(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), int(w.size()));
    return w;
}

std::vector<ProbeRun> ReadProbeLog(const fs::path& log) {
    std::vector<ProbeRun> runs;
    if (!fs::exists(log)) return runs;
    const std::string all = ReadAll(log);
    ProbeRun run;
    size_t from = 0;
    while (from < all.size()) {
        size_t to = all.find('\n', from);
        if (to == std::string::npos) to = all.size();
        const std::string line = all.substr(from, to - from);
        from = to + 1;
        if (line == "end") {
            runs.push_back(run);
            run = ProbeRun();
        } else if (line.rfind("exe=", 0) == 0) {
            run.exe = Wide(line.substr(4));
        } else if (line.rfind("cwd=", 0) == 0) {
            run.cwd = Wide(line.substr(4));
        } else if (line.rfind("arg=", 0) == 0) {
            run.args.push_back(Wide(line.substr(4)));
        } else if (line.rfind("dll=", 0) == 0) {
            run.dll = Wide(line.substr(4));
        } else {
            run.notes.push_back(Wide(line));
        }
    }
    return runs;
}

// The probe's runs once it wrote them: a setup program that is not waited for
// may still be running when the self-extractor exits.
std::vector<ProbeRun> WaitProbeLog(const fs::path& log, size_t runs) {
    WaitUntil([&] { return ReadProbeLog(log).size() >= runs; });
    return ReadProbeLog(log);
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// A self-extractor in dir: the script as the archive comment, the probe as
// setup.exe, and data.txt. The probe writes to dir/probe.log.
struct Installer {
    fs::path dir, exe, log;
};

// change, when given, alters the archive's bytes before conversion; extra
// entries follow data.txt.
Installer MakeInstaller(const std::string& name, const std::string& script, bool italian,
                        const char* probePath = SETUP_PROBE,
                        const std::function<std::vector<uint8_t>(std::vector<uint8_t>)>& change = {},
                        const std::vector<rartest::WriterEntry>& extra = {}) {
    Installer in;
    in.dir = FreshFolder("setup-" + name);
    in.exe = in.dir / (name + ".exe");
    in.log = in.dir / "probe.log";
    const rartest::WriterEntry comment = rartest::commentEntry(script);
    rartest::WriterEntry setup;
    setup.name = "setup.exe";
    const std::string probe = ReadAll(probePath);
    setup.data.assign(probe.begin(), probe.end());
    rartest::WriterEntry data;
    data.name = "data.txt";
    data.data = {'d', 'a', 't', 'a'};
    std::vector<rartest::WriterEntry> entries = {comment, setup, data};
    entries.insert(entries.end(), extra.begin(), extra.end());
    auto bytes = rartest::writeRar5Bytes(entries);
    if (change) bytes = change(std::move(bytes));
    WriteAll(in.dir / (name + ".rar"), std::string(bytes.begin(), bytes.end()));
    Convert(in.dir / (name + ".rar"), in.exe, italian);
    SetEnvironmentVariableW(L"BREVIX_PROBE_LOG", in.log.c_str());
    return in;
}

fs::path TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    return fs::path(std::wstring(temp, n));
}

bool Under(const fs::path& inner, const fs::path& outer) {
    const std::wstring i = fs::absolute(inner).lexically_normal().wstring();
    std::wstring o = fs::absolute(outer).lexically_normal().wstring();
    if (!o.empty() && o.back() != L'\\') o += L'\\';
    return i.size() > o.size() &&
           CompareStringOrdinal(i.c_str(), int(o.size()), o.c_str(), int(o.size()), TRUE) == CSTR_EQUAL;
}

// -s: the setup program taken from what was extracted, run with the script's
// arguments in the destination; its exit code with SetupCode, the summary
// still the extraction's; a setup.exe beside the self-extractor is never run.
TEST(SetupRun, SilentRunsTheExtractedSetupProgram) {
    struct Case {
        const char* name;
        bool italian;
        std::string script;
        DWORD code;
        std::vector<std::wstring> args;
        const char* summary;
    } cases[] = {
        {"plain", false, "Setup=setup.exe /quiet \"a b\" c\r\n", 0, {L"/quiet", L"a b", L"c"}, "All done"},
        {"code_it", true, "Setup=setup.exe /exit=7\r\nSetupCode\r\n", 7, {L"/exit=7"}, "Estrazione completata"},
        // Exit code 3 of the setup program is not a cancelled extraction.
        {"code3", false, "SetupCode\r\nSetup=setup.exe /exit=3\r\n", 3, {L"/exit=3"}, "All done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Installer in = MakeInstaller(std::string("silent-") + c.name, c.script, c.italian);
        // A program of the setup's name where the self-extractor lies (and starts).
        fs::copy_file(SETUP_PROBE, in.dir / "setup.exe");
        const fs::path out = in.dir / "out";
        const RunResult r = Start(in.exe, L"-s \"-d" + out.wstring() + L"\"");
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(SameFolder(fs::path(runs[0].exe).parent_path(), out)) << runs[0].exe;
        EXPECT_TRUE(SameFolder(runs[0].cwd, out)) << runs[0].cwd;
        EXPECT_EQ(runs[0].args, c.args);
        EXPECT_EQ(ReadAll(out / "data.txt"), "data");
    }
}

// A setup program that is not there ends the run with exit code 5, named.
TEST(SetupRun, MissingSetupProgramIsNamedWithExitCode5) {
    const Installer in = MakeInstaller("missing", "Setup=nothere.exe\r\n", false);
    fs::copy_file(SETUP_PROBE, in.dir / "nothere.exe");
    const RunResult r = Start(in.exe, L"-s \"-d" + (in.dir / "out").wstring() + L"\"");
    EXPECT_EQ(r.code, 5u);
    EXPECT_NE(r.err.find("Cannot run the setup program"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothere.exe: program not found"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
}

// TempMode: extracted into a new folder under %TEMP%, the setup program runs
// there and is waited for, and the folder is gone when the self-extractor
// exits; -d does not apply.
TEST(SetupRun, TempModeRunsFromATemporaryFolderThatIsThenRemoved) {
    struct Case {
        const char* name;
        bool italian;
        const char* probe;
    } cases[] = {
        {"temp", false, SETUP_PROBE},
        {"temp-it", true, SETUP_PROBE},
        // A console program gets a console of its own, which may outlive it for a moment.
        {"temp-console", false, SETUP_PROBE_CONSOLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool italian = c.italian;
        const Installer in =
            MakeInstaller(c.name, "TempMode\r\nSetup=setup.exe /exit=3\r\nSetupCode\r\n", italian, c.probe);
        const fs::path out = in.dir / "out";
        const RunResult r = Start(in.exe, L"-s \"-d" + out.wstring() + L"\"");
        EXPECT_EQ(r.code, 3u) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find(italian ? "annullata" : "cancelled"), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists(out));
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        const fs::path folder = runs[0].cwd;
        EXPECT_TRUE(Under(folder, TempFolder())) << folder;
        EXPECT_TRUE(Under(runs[0].exe, folder)) << runs[0].exe;
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

// Shortcut: NAME.lnk in the user's Start menu programs, in its subfolder
// (three levels, made one by one, either separator), pointing to the
// extracted file with the destination as working folder.
TEST(SetupRun, ShortcutPointsToTheExtractedFile) {
    wchar_t programs[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs), S_OK);
    const std::string sub = "Brevix test " + std::to_string(GetCurrentProcessId());
    const fs::path folder = fs::path(programs) / sub;
    const Installer in = MakeInstaller(
        "shortcut", "Shortcut=P, \"data.txt\", \"" + sub + "\\Tools/Deep\", \"The data\", \"Data file\"\r\n", false);
    const fs::path out = in.dir / "out";
    const RunResult r = Start(in.exe, L"-s \"-d" + out.wstring() + L"\"");
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    const fs::path lnk = folder / "Tools" / "Deep" / "Data file.lnk";
    ASSERT_TRUE(fs::is_regular_file(lnk)) << lnk;

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    EXPECT_TRUE(SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)));
    wchar_t buf[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, 0)));
    EXPECT_TRUE(SameFolder(buf, out / "data.txt")) << fs::path(buf);
    buf[0] = 0;
    EXPECT_TRUE(SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH)));
    EXPECT_TRUE(SameFolder(buf, out)) << fs::path(buf);
    buf[0] = 0;
    EXPECT_TRUE(SUCCEEDED(link->GetDescription(buf, MAX_PATH)));
    EXPECT_EQ(std::wstring(buf), L"The data");
    file->Release();
    link->Release();
    CoUninitialize();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The licence comes first: not accepted ("I do not accept", closing it, Esc)
// ends with exit code 3 and writes nothing; accepted, the run goes on;
// Silent=2 alone still asks, -s counts as acceptance.
TEST(SetupRun, LicenceDecidesWhetherAnythingIsWritten) {
    const std::string script = "Silent=2\r\nSetup=setup.exe\r\nLicense=Terms of use\r\n{\r\nBe nice.\r\n}\r\n";
    struct Case {
        const char* how;
        bool italian;
    } cases[] = {{"button", false}, {"close", true}, {"escape", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const Installer in = MakeInstaller(std::string("licence-") + c.how, script, c.italian);
        Process p = Process::Launch(in.exe);
        HWND dlg = WaitTopWindow(p.id(), L"#32770", L"Terms of use");
        ASSERT_TRUE(dlg);
        EXPECT_EQ(Text(Child(dlg, kLicense)), L"Be nice.");
        EXPECT_TRUE(GetWindowLongW(Child(dlg, kLicense), GWL_STYLE) & ES_READONLY);
        EXPECT_EQ(Text(Child(dlg, IDOK)), c.italian ? L"Accetto" : L"I accept");
        EXPECT_EQ(Text(Child(dlg, IDCANCEL)), c.italian ? L"Non accetto" : L"I do not accept");
        if (std::string(c.how) == "button") {
            Click(Child(dlg, IDCANCEL));
        } else if (std::string(c.how) == "close") {
            PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            // Where the focus starts: on "I do not accept"; Esc goes through the dialog's keys.
            PostMessageW(Child(dlg, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        }
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
        EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
        EXPECT_FALSE(fs::exists(in.dir / "setup.exe"));
        EXPECT_FALSE(fs::exists(in.dir / (std::string("licence-") + c.how))); // the new folder not even made
        EXPECT_TRUE(ReadProbeLog(in.log).empty());
    }
    // Accepted: Silent=2 then goes on without a window, into a new folder
    // beside the self-extractor (a setup program runs, and no Path was given).
    {
        const Installer in = MakeInstaller("licence-accept", script, false);
        Process p = Process::Launch(in.exe);
        HWND dlg = WaitTopWindow(p.id(), L"#32770", L"Terms of use");
        ASSERT_TRUE(dlg);
        Click(Child(dlg, IDOK));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
        EXPECT_EQ(ReadAll(in.dir / "licence-accept" / "data.txt"), "data");
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(SameFolder(runs[0].cwd, in.dir / "licence-accept")) << runs[0].cwd;
    }
    // -s: accepted by whoever scripted the run.
    const Installer in = MakeInstaller("licence-s", script, false);
    const RunResult r = Start(in.exe, L"-s \"-d" + (in.dir / "out").wstring() + L"\"");
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_EQ(ReadAll(in.dir / "out" / "data.txt"), "data");
    EXPECT_EQ(WaitProbeLog(in.log, 1).size(), 1u);
}

// The window: the script's Title, the comment's own text then Text (HTML shown
// as text), the line saying what runs afterwards, Path in the destination box.
// Extract runs the setup program, which speaks for itself afterwards.
TEST(SetupRun, WindowShowsTitleTextAndWhatRunsAfterwards) {
    struct Case {
        bool italian;
        const wchar_t* after;
    } cases[] = {{false, L"After extraction: setup.exe /quiet"}, {true, L"Dopo l'estrazione: setup.exe /quiet"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.italian ? "it" : "en");
        const std::string name = c.italian ? "window-it" : "window";
        const std::string script = "Welcome, reader.\r\nTitle=Acme Tools 2.0\r\nPath=%BREVIX_SETUP_TO%\\acme\r\n"
                                   "Setup=setup.exe /quiet\r\nText\r\n{\r\n<b>Acme</b> &amp; friends<br>"
                                   "Second line\r\n}\r\n";
        const Installer in = MakeInstaller(name, script, c.italian);
        const fs::path to = in.dir / "chosen";
        SetEnvironmentVariableW(L"BREVIX_SETUP_TO", to.c_str());
        Process p = Process::Launch(in.exe);
        SetEnvironmentVariableW(L"BREVIX_SETUP_TO", nullptr);
        HWND main = WaitTopWindow(p.id(), L"#32770", L"Acme Tools 2.0");
        ASSERT_TRUE(main);
        EXPECT_EQ(Text(Child(main, kComment)), L"Welcome, reader.\r\n\r\nAcme & friends\r\nSecond line");
        EXPECT_EQ(Text(Child(main, kCurrent)), c.after);
        EXPECT_EQ(fs::path(Text(Child(main, kDestination))), to / "acme");
        // Painted in full before the picture: the window has answered a message, and a moment more.
        DWORD_PTR r = 0;
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
        Sleep(500);
        if (const auto image = Capture(main)) {
            fs::create_directories(BREVIX_SCREENSHOTS);
            EXPECT_TRUE(SavePng(*image, fs::path(BREVIX_SCREENSHOTS) / ("sfx_setup_" + name + ".png")));
        }
        Click(Child(main, IDOK));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(SameFolder(runs[0].cwd, to / "acme")) << runs[0].cwd;
        EXPECT_EQ(runs[0].args, std::vector<std::wstring>{L"/quiet"});
    }
}

// TempMode through the window: the destination cannot be chosen; Extract runs
// the setup program from its folder under %TEMP%, which is gone at exit.
TEST(SetupRun, TempModeThroughTheWindow) {
    const Installer in = MakeInstaller("temp-window", "TempMode\r\nSetup=setup.exe /exit=4\r\nSetupCode\r\n", false);
    Process p = Process::Launch(in.exe);
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    EXPECT_FALSE(Enabled(Child(main, kDestination)));
    Click(Child(main, IDOK));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(4));
    const auto runs = WaitProbeLog(in.log, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(Under(runs[0].cwd, TempFolder())) << runs[0].cwd;
    EXPECT_FALSE(fs::exists(runs[0].cwd)) << runs[0].cwd;
    EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
}

// TempMode's question: No ends the run with exit code 3, nothing written.
TEST(SetupRun, TempModeQuestionAnsweredNoWritesNothing) {
    const Installer in =
        MakeInstaller("temp-question", "TempMode=Install Acme now?,Acme\r\nSetup=setup.exe\r\n", false);
    Process p = Process::Launch(in.exe);
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, L"Acme");
    EXPECT_EQ(box->text, L"Install Acme now?");
    Click(Child(box->window, IDNO));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
    EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
}

// A folder's access list as SDDL; empty when it cannot be read.
std::wstring AccessList(const fs::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    wchar_t* sddl = nullptr;
    std::wstring s;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl,
                                                             nullptr))
        s = sddl;
    LocalFree(sddl);
    LocalFree(sd);
    return s;
}

// The folders TempMode made under %TEMP% (brevix- and 32 hex digits).
std::vector<fs::path> TempModeFolders() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(TempFolder())) {
        const std::wstring n = e.path().filename().wstring();
        if (n.size() == 39 && n.rfind(L"brevix-", 0) == 0 &&
            n.find_first_not_of(L"0123456789abcdef", 7) == std::wstring::npos)
            found.push_back(e.path());
    }
    return found;
}

bool Has(const std::vector<std::wstring>& notes, const std::wstring& note) {
    for (const std::wstring& n : notes)
        if (n == note) return true;
    return false;
}

// A bootstrapper: the setup program starts the real installer and exits at
// once. The self-extractor waits for both (a job object), so the child still
// finds its files, and TempMode's folder goes only after it ended.
TEST(SetupRun, TempModeWaitsForWhatTheSetupProgramStarted) {
    for (const bool italian : {false, true}) {
        SCOPED_TRACE(italian ? "it" : "en");
        const Installer in =
            MakeInstaller(italian ? "bootstrap-it" : "bootstrap", "TempMode\r\nSetup=setup.exe /spawn\r\n", italian);
        const RunResult r = Start(in.exe, L"-s");
        EXPECT_EQ(r.code, 0u) << r.out << r.err;
        // Read at once: the child's record is there before the self-extractor ended.
        const auto runs = ReadProbeLog(in.log);
        ASSERT_EQ(runs.size(), 2u) << r.err;
        EXPECT_EQ(runs[1].args, (std::vector<std::wstring>{L"/child", L"/sleep=1500"}));
        EXPECT_TRUE(Has(runs[1].notes, L"data=1")) << "the payload was still there after 1.5 s";
        EXPECT_TRUE(SameFolder(runs[0].cwd, runs[1].cwd) || !fs::exists(runs[0].cwd));
        EXPECT_FALSE(fs::exists(runs[0].cwd)) << runs[0].cwd;
    }
}

// TempMode's folder: a new name from the system's random source each run,
// right under the temporary folder, with an access list of its own (protected:
// the user, SYSTEM and Administrators, nothing inherited). Under Wine every
// process is elevated and access lists are stored but not enforced: what the
// list keeps out is Windows' part.
TEST(SetupRun, TempModeFolderIsRandomAndPrivate) {
    // Whether this system keeps a folder's access list at all (Wine here does
    // not: it shows one made from the Unix mode instead).
    const fs::path trial = FreshFolder("acl-trial") / "made";
    PSECURITY_DESCRIPTOR mine = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)", SDDL_REVISION_1, &mine, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, mine, FALSE};
    ASSERT_TRUE(CreateDirectoryW(trial.c_str(), &sa));
    LocalFree(mine);
    const bool keepsAcls = AccessList(trial) == L"D:P(A;OICI;FA;;;SY)";
    const Installer in = MakeInstaller("temp-private", "TempMode\r\nSetup=setup.exe /acl\r\n", false);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Start(in.exe, L"-s").code, 0u);
    const auto runs = ReadProbeLog(in.log);
    ASSERT_EQ(runs.size(), 2u);
    for (const ProbeRun& run : runs) {
        const fs::path folder = run.cwd;
        const std::wstring parent = folder.parent_path().wstring() + L"\\", temp = TempFolder().wstring();
        EXPECT_EQ(CompareStringOrdinal(parent.c_str(), -1, temp.c_str(), -1, TRUE), CSTR_EQUAL) << folder;
        const std::wstring name = folder.filename().wstring();
        EXPECT_EQ(name.size(), 39u) << name;
        EXPECT_EQ(name.rfind(L"brevix-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef", 7), std::wstring::npos) << name;
        EXPECT_FALSE(fs::exists(folder));
        std::wstring acl;
        for (const std::wstring& n : run.notes)
            if (n.rfind(L"acl=", 0) == 0) acl = n.substr(4);
        if (!keepsAcls) {
            std::cout << "access lists are not kept here; the folder showed " << fs::path(acl) << "\n";
            continue;
        }
        // Protected, three entries inherited by what is made inside: the user's, SYSTEM's, Administrators'.
        EXPECT_EQ(acl.rfind(L"D:P(A;OICI;FA;;;", 0), 0u) << acl;
        EXPECT_NE(acl.find(L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"), std::wstring::npos) << acl;
        EXPECT_EQ(std::count(acl.begin(), acl.end(), L'('), 3) << acl;
    }
    EXPECT_NE(runs[0].cwd, runs[1].cwd);
}

// Removal by handle: a link the setup program left in TempMode's folder,
// pointing outside, is never followed. Under Wine a Unix symbolic link shows
// as a reparse point whose handle leads to its target: the final path of that
// handle is outside the folder, so it is left alone and reported, and
// nothing outside is touched. (A junction swapped in during removal cannot be
// made under Wine: the same check on every handle is what refuses it.)
TEST(SetupRun, TempModeRemovalDoesNotFollowALink) {
    const fs::path outside = FreshFolder("temp-outside");
    WriteAll(outside / "keep.txt", "keep");
    fs::create_directories(outside / "sub");
    WriteAll(outside / "sub" / "deep.txt", "deep");
    std::wstring unix = outside.wstring().substr(2);
    for (wchar_t& c : unix)
        if (c == L'\\') c = L'/';
    const Installer in = MakeInstaller(
        "temp-link", "TempMode\r\nSetup=setup.exe \"/plant=" + std::string(unix.begin(), unix.end()) + "\"\r\n", false);
    const RunResult r = Start(in.exe, L"-s");
    EXPECT_EQ(r.code, 0u) << r.out << r.err;
    const auto runs = ReadProbeLog(in.log);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(Has(runs[0].notes, L"planted=1"));
    EXPECT_EQ(ReadAll(outside / "keep.txt"), "keep");
    EXPECT_EQ(ReadAll(outside / "sub" / "deep.txt"), "deep");
    // What was extracted went; the link is named as left.
    const fs::path folder = runs[0].cwd;
    EXPECT_FALSE(fs::exists(folder / "data.txt"));
    EXPECT_FALSE(fs::exists(folder / "setup.exe"));
    EXPECT_NE(r.err.find("could not be removed completely"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("link: outside the temporary folder"), std::string::npos) << r.err;
    // The link itself, from this side: the folder's contents stay.
    RemoveDirectoryW((folder / "link").c_str());
    DeleteFileW((folder / "link").c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(ReadAll(outside / "keep.txt"), "keep");

    // Through the window, in Italian: what was left is shown after the setup program ran.
    const Installer win =
        MakeInstaller("temp-link-window",
                      "TempMode\r\nSetup=setup.exe \"/plant=" + std::string(unix.begin(), unix.end()) + "\"\r\n", true);
    Process p = Process::Launch(win.exe);
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Autoestrazione Brevix");
    ASSERT_TRUE(main);
    Click(Child(main, IDOK));
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(L"Impossibile rimuovere del tutto la cartella temporanea"), std::wstring::npos)
        << box->text;
    EXPECT_NE(box->text.find(L"link: fuori dalla cartella temporanea"), std::wstring::npos) << box->text;
    Click(Child(box->window, IDOK));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
    EXPECT_EQ(ReadAll(outside / "sub" / "deep.txt"), "deep");
    const auto runs2 = ReadProbeLog(win.log);
    ASSERT_EQ(runs2.size(), 1u);
    const fs::path folder2 = runs2[0].cwd;
    RemoveDirectoryW((folder2 / "link").c_str());
    DeleteFileW((folder2 / "link").c_str());
    RemoveDirectoryW(folder2.c_str());
}

// A deep tree in TempMode's folder: removed whole, level by level without a
// frame of the thread's stack each (the modules' 1 MB held some 60), and the
// setup program's code is still the run's. As deep as Wine goes: its
// GetFinalPathNameByHandleW fails for a path longer than MAX_PATH, so the
// engine refuses (and removal reports) what lies deeper; about 100 levels.
TEST(SetupRun, TempModeRemovesADeepTree) {
    // C:\users\NAME\Temp\brevix-<32 digits>\ and two characters a level, within MAX_PATH.
    const size_t levels = (MAX_PATH - 8 - (TempFolder().wstring().size() + 40)) / 2;
    ASSERT_GT(levels, 80u);
    std::vector<rartest::WriterEntry> deep;
    std::string name;
    for (size_t level = 1; level <= levels; ++level) {
        name += "d/";
        if (level % 20 != 0 && level != levels) continue;
        rartest::WriterEntry e;
        e.name = name + "f";
        e.data = {'x'};
        deep.push_back(e);
    }
    const Installer in = MakeInstaller("temp-deep", "TempMode\r\nSetup=setup.exe /exit=7\r\nSetupCode\r\n", false,
                                       SETUP_PROBE, {}, deep);
    const RunResult r = Start(in.exe, L"-s");
    EXPECT_EQ(r.code, 7u) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const auto runs = ReadProbeLog(in.log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(Under(runs[0].cwd, TempFolder())) << runs[0].cwd;
    EXPECT_FALSE(fs::exists(runs[0].cwd)) << runs[0].cwd;
}

// TempMode's folder is made when extraction starts: Cancel in the window
// before that leaves none behind.
TEST(SetupRun, TempModeCancelledLeavesNoFolder) {
    const std::vector<fs::path> before = TempModeFolders();
    const Installer in = MakeInstaller("temp-cancel", "TempMode\r\nSetup=setup.exe\r\n", false);
    Process p = Process::Launch(in.exe);
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    Click(Child(main, IDCANCEL));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    EXPECT_EQ(TempModeFolders(), before);
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
}

// A destination that cannot be made is named with the system's reason (never
// the reader's "read error"), and nothing is written; -s ends with exit code 1.
TEST(SetupRun, DestinationThatCannotBeMadeIsNamedWithTheSystemsReason) {
    for (const bool italian : {false, true}) {
        SCOPED_TRACE(italian ? "it" : "en");
        const Installer in = MakeInstaller(italian ? "dest-file-it" : "dest-file", "Setup=setup.exe\r\n", italian);
        WriteAll(in.dir / "afile", "x");
        const RunResult r = Start(in.exe, L"-s \"-d" + (in.dir / "afile").wstring() + L"\"");
        EXPECT_EQ(r.code, 1u) << r.err;
        EXPECT_NE(r.err.find(italian ? "Impossibile creare la cartella di destinazione"
                                     : "Cannot make the destination folder"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find(italian ? "errore di lettura" : "read error"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadProbeLog(in.log).empty());
        EXPECT_EQ(ReadAll(in.dir / "afile"), "x");
    }
}

// A destination refused after the run made folders on the way to it leaves
// none of them: here a name Windows does not take ("a<b") below two new folders.
TEST(SetupRun, RefusedDestinationLeavesNoFolderItMade) {
    const Installer in = MakeInstaller("dest-partway", "Setup=setup.exe\r\n", false);
    const fs::path made = in.dir / "new";
    const RunResult r = Start(in.exe, L"-s \"-d" + (made / "deeper" / "a<b" / "x").wstring() + L"\"");
    EXPECT_EQ(r.code, 1u) << r.err;
    EXPECT_NE(r.err.find("Cannot make the destination folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(made)) << "the folders made on the way are removed";
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
    // A folder that was there before is not the run's to remove.
    fs::create_directories(made / "deeper");
    const RunResult again = Start(in.exe, L"-s \"-d" + (made / "deeper" / "a<b").wstring() + L"\"");
    EXPECT_EQ(again.code, 1u) << again.err;
    EXPECT_TRUE(fs::is_directory(made / "deeper"));
}

// The run the module starts elevated (-elevated, honoured only by an elevated
// process, which every Wine process is): the licence already accepted, the
// window extracts at once into the destination given, and the setup
// program's code is the run's.
TEST(SetupRun, TheElevatedRunContinuesWithoutAskingAgain) {
    const Installer in = MakeInstaller(
        "elevated", "License=Terms of use\r\n{\r\nBe nice.\r\n}\r\nSetup=setup.exe /exit=9\r\nSetupCode\r\n", false);
    const fs::path out = in.dir / "Program Files" / "Acme";
    Process p = Process::Launch(in.exe, L"\"-d" + out.wstring() + L"\" -elevated");
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(9));
    EXPECT_EQ(ReadAll(out / "data.txt"), "data");
    const auto runs = ReadProbeLog(in.log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(SameFolder(runs[0].cwd, out)) << runs[0].cwd;
}

// The script's Title, TempMode question and title and the licence's title
// are shown as the comment is: what could disguise them escaped.
TEST(SetupRun, ScriptTitlesAreShownEscaped) {
    {
        const Installer in = MakeInstaller("escaped-temp", "TempMode=Install\x1b now?,Ques\xe2\x80\xaetion\r\n", false);
        Process p = Process::Launch(in.exe);
        auto box = WaitMessageBox(p.id());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->caption, L"Ques\\u202etion");
        EXPECT_EQ(box->text, L"Install\\x1b now?");
        Click(Child(box->window, IDNO));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    }
    {
        const Installer in = MakeInstaller("escaped-licence", "License=Ter\xe2\x80\xaems\r\n{\r\nx\r\n}\r\n", true);
        Process p = Process::Launch(in.exe);
        HWND dlg = WaitTopWindow(p.id(), L"#32770", L"Ter\\u202ems");
        ASSERT_TRUE(dlg);
        Click(Child(dlg, IDCANCEL));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    }
    const Installer in = MakeInstaller("escaped-title", "Title=Acme\xe2\x80\xaeTools\r\nPath=C:\\x\r\n", false);
    Process p = Process::Launch(in.exe);
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Acme\\u202eTools");
    ASSERT_TRUE(main);
    Click(Child(main, IDCANCEL));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
}

// The archive's bytes with the first byte of what changed.
std::vector<uint8_t> Damaged(std::vector<uint8_t> a, const std::string& what) {
    const std::string all(a.begin(), a.end());
    const size_t at = all.find(what);
    if (at != std::string::npos) a[at] ^= 0x20;
    return a;
}

// With a setup program and neither Path nor -d, nothing planted beside the
// self-extractor runs or loads: the destination is a new folder named after
// the .exe (a new name when that one is taken), where the setup program runs
// and looks for its DLLs; a relative Presetup is not taken from beside it.
TEST(SetupRun, NothingPlantedBesideTheSelfExtractorRunsOrLoads) {
    for (const bool italian : {false, true}) {
        SCOPED_TRACE(italian ? "it" : "en");
        const std::string name = italian ? "beside-it" : "beside";
        const Installer in = MakeInstaller(name, "Setup=setup.exe /i\r\n", italian);
        fs::copy_file(SETUP_PROBE, in.dir / "setup.exe");
        fs::copy_file(SETUP_PROBE_DLL, in.dir / "probe_helper.dll");
        fs::create_directories(in.dir / name); // there before: not this run's
        SetEnvironmentVariableW(L"BREVIX_PROBE_DLL", L"probe_helper.dll");
        const RunResult r = Start(in.exe, L"-s");
        SetEnvironmentVariableW(L"BREVIX_PROBE_DLL", nullptr);
        EXPECT_EQ(r.code, 0u) << r.out << r.err;
        const fs::path made = in.dir / (name + " (2)");
        EXPECT_EQ(ReadAll(made / "data.txt"), "data");
        EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
        EXPECT_TRUE(fs::is_empty(in.dir / name));
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(SameFolder(fs::path(runs[0].exe).parent_path(), made)) << runs[0].exe;
        EXPECT_TRUE(SameFolder(runs[0].cwd, made)) << runs[0].cwd;
        ASSERT_TRUE(runs[0].dll);
        EXPECT_EQ(*runs[0].dll, L"");
    }
    // A Presetup of that name beside it is never run: not found, exit 5, nothing extracted.
    const Installer in = MakeInstaller("beside-pre", "Presetup=prepare.exe\r\nSetup=setup.exe\r\n", false);
    fs::copy_file(SETUP_PROBE, in.dir / "prepare.exe");
    const RunResult r = Start(in.exe, L"-s");
    EXPECT_EQ(r.code, 5u) << r.out << r.err;
    EXPECT_NE(r.err.find("prepare.exe: program not found"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
    EXPECT_FALSE(fs::exists(in.dir / "beside-pre" / "data.txt"));
    EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
}

// The window proposes the new folder; Extract makes it then. A folder the
// person types instead is taken as it is.
TEST(SetupRun, TheWindowProposesTheNewFolder) {
    const Installer in = MakeInstaller("window-new", "Setup=setup.exe\r\n", false);
    {
        Process p = Process::Launch(in.exe);
        HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
        ASSERT_TRUE(main);
        EXPECT_EQ(fs::path(Text(Child(main, kDestination))), in.dir / "window-new");
        EXPECT_FALSE(fs::exists(in.dir / "window-new")); // not before extraction starts
        Click(Child(main, IDOK));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
        const auto runs = WaitProbeLog(in.log, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(SameFolder(runs[0].cwd, in.dir / "window-new")) << runs[0].cwd;
    }
    // The folder is there now; typed as the destination, it is used as typed.
    Process p = Process::Launch(in.exe);
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    const fs::path typed = in.dir / "chosen";
    SetText(Child(main, kDestination), typed.wstring());
    Click(Child(main, IDOK));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
    const auto runs = WaitProbeLog(in.log, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(SameFolder(runs[1].cwd, typed)) << runs[1].cwd;
    EXPECT_FALSE(fs::exists(in.dir / "window-new (2)"));
}

// A comment that fails its checksum: its script is lost, so nothing runs.
// Silent: nothing extracted, exit 2, the damage named. The window says so
// before anything is written; No ends the run, Yes extracts without the
// script and never reads as all done.
TEST(SetupRun, DamagedCommentRunsNothing) {
    const std::string script = "Setup=setup.exe\r\nSilent=2\r\n";
    const auto damage = [](std::vector<uint8_t> a) { return Damaged(std::move(a), "Setup="); };
    for (const bool italian : {false, true}) {
        SCOPED_TRACE(italian ? "it" : "en");
        const Installer in = MakeInstaller(italian ? "comment-it" : "comment", script, italian, SETUP_PROBE, damage);
        const RunResult r = Start(in.exe, L"-s \"-d" + (in.dir / "out").wstring() + L"\"");
        EXPECT_EQ(r.code, 2u) << r.out << r.err;
        EXPECT_NE(r.err.find(italian ? "commento dell'archivio" : "archive comment cannot be read"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("checksum"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(in.dir / "out"));
        EXPECT_TRUE(ReadProbeLog(in.log).empty());
    }
    const Installer in = MakeInstaller("comment-window", script, false, SETUP_PROBE, damage);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Process p = Process::Launch(in.exe);
        auto box = WaitMessageBox(p.id());
        ASSERT_TRUE(box);
        EXPECT_NE(box->text.find(L"archive comment cannot be read"), std::wstring::npos) << box->text;
        EXPECT_NE(box->text.find(L"Extract the files anyway?"), std::wstring::npos) << box->text;
        EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
        if (!yes) {
            Click(Child(box->window, IDNO));
            EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(2));
            EXPECT_FALSE(fs::exists(in.dir / "data.txt"));
            continue;
        }
        Click(Child(box->window, IDYES));
        HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
        ASSERT_TRUE(main);
        Click(Child(main, IDOK));
        auto done = WaitMessageBox(p.id());
        ASSERT_TRUE(done);
        EXPECT_EQ(done->text.find(L"All done"), std::wstring::npos) << done->text;
        EXPECT_NE(done->text.find(L"archive comment cannot be read"), std::wstring::npos) << done->text;
        ASSERT_TRUE(Dismiss(*done));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(1));
        EXPECT_EQ(ReadAll(in.dir / "data.txt"), "data");
    }
    EXPECT_TRUE(ReadProbeLog(in.log).empty());
}

// A self-extractor made from the first volume of a set takes the next ones
// from beside it, where anyone may put one: it runs no program of its script
// (a setup.exe in a planted part 2 neither), says why, extracts nothing.
TEST(SetupRun, VolumesBesideRunNoProgram) {
    for (const bool italian : {false, true}) {
        SCOPED_TRACE(italian ? "it" : "en");
        const std::string name = italian ? "vol-it.part1" : "vol.part1";
        const Installer in = MakeInstaller(name, "Setup=setup.exe\r\n", italian, SETUP_PROBE,
                                           [](std::vector<uint8_t> a) { return rartest::markVolume(a, false); });
        // A part 2 of someone else's, with a setup program of its own.
        rartest::WriterEntry planted;
        planted.name = "setup.exe";
        const std::string probe = ReadAll(SETUP_PROBE);
        planted.data.assign(probe.begin(), probe.end());
        const auto part2 = rartest::markVolume(rartest::writeRar5Bytes({planted}), true);
        WriteAll(in.dir / (italian ? "vol-it.part2.rar" : "vol.part2.rar"), std::string(part2.begin(), part2.end()));
        const fs::path out = in.dir / "out";
        const RunResult r = Start(in.exe, L"-s \"-d" + out.wstring() + L"\"");
        EXPECT_EQ(r.code, 5u) << r.out << r.err;
        EXPECT_NE(r.err.find(italian ? "file di volume" : "volume files beside this program"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(ReadProbeLog(in.log).empty());
    }
}

} // namespace
