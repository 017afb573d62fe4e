// The setup script's decisions, natively: real files below a temporary
// folder, the real extraction run, and a host that records what would be
// started and removed instead of starting it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "rar/common/utf.hpp"
#include "sfx/setup.hpp"
#include "sfx/setup_texts.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"
#include "support/files.hpp"
#include "support/rar5_writer.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using brevix::test::ReadBytes;
using brevix::test::WriteBytes;

namespace {

// The system's text (UTF-16 in wchar_t here, as shownText gives it) as the UTF-8 names on disk.
std::string narrow(const std::wstring& w) {
    return rar::utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

// The year 1970 on the FILETIME scale, which counts 100 ns ticks from 1601: 11644473600 seconds
// times 10000000.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

class RecordingHost : public sfx::SetupHost {
  public:
    explicit RecordingHost(fs::path system) : system_(std::move(system)) {}
    std::wstring expand(const std::wstring& s) override {
        std::wstring out = s;
        for (const auto& [var, value] :
             {std::pair<std::wstring, std::wstring>{L"%TOOLS%", L"C:\\tools"}, {L"%ROOTLESS%", L"\\tools"}})
            for (size_t at; (at = out.find(var)) != std::wstring::npos;) out.replace(at, var.size(), value);
        return out;
    }
    std::wstring programFiles() override { return L"C:\\Program Files"; }
    std::wstring fileIn(const std::wstring& folder, const std::wstring& name) override {
        const fs::path p = fs::path(folder) / fs::path(name);
        looked.push_back(narrow(p.wstring()));
        return fs::is_regular_file(fs::symlink_status(p)) ? p.wstring() : std::wstring();
    }
    std::wstring systemFolder() override { return system_.wstring(); }
    bool fileTime(const std::wstring& path, int64_t& ticks) override {
        struct stat st;
        if (lstat(narrow(path).c_str(), &st) != 0) return false;
        ticks = int64_t(st.st_mtime) * 10000000 + kUnixEpochTicks;
        return true;
    }
    bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder, bool wait,
               unsigned long& code) override {
        started.push_back(narrow(program) + "|" + narrow(arguments) + "|" + narrow(folder) + (wait ? "|wait" : ""));
        // What is still there when a program starts (TempMode removes it only afterwards).
        seenAtStart.push_back(fs::exists(fs::path(program)));
        lastElevated = false;
        code = codes.empty() ? 0 : codes.front();
        if (!codes.empty()) codes.erase(codes.begin());
        return code != kDoesNotStart && code != sfx::kElevationRequired;
    }
    bool startElevated(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                       bool wait, unsigned long& code) override {
        started.push_back("elevated|" + narrow(program) + "|" + narrow(arguments) + "|" + narrow(folder) +
                          (wait ? "|wait" : ""));
        lastElevated = true;
        code = consent;
        return consent != sfx::kDeclined;
    }
    sfx::Waited waited() override { return lastElevated ? elevatedWaitedAs : waitedAs; }
    bool mayRemoveNow(const std::wstring& folder, sfx::Waited waited) override {
        asked.push_back(narrow(folder));
        askedAfter.push_back(waited);
        return canAsk;
    }
    std::wstring makeTempFolder() override { return {}; }
    bool makeNewFolder(const std::wstring& path, unsigned long& error) override {
        made.push_back(narrow(path));
        std::error_code ec;
        const bool ok =
            !fs::exists(fs::symlink_status(fs::path(narrow(path)))) && fs::create_directory(fs::path(narrow(path)), ec);
        error = ok || !ec ? 0 : static_cast<unsigned long>(ec.value());
        return ok;
    }
    std::vector<sfx::Leftover> removeTree(const std::wstring& folder) override {
        removed.push_back(narrow(folder));
        if (!leaves.empty()) return leaves;
        fs::remove_all(folder); // removes links, follows none
        return {};
    }
    unsigned long makeFolder(const std::wstring& folder, std::vector<std::wstring>& madeNow) override {
        made.push_back(narrow(folder));
        madeNow.insert(madeNow.end(), creates.begin(), creates.end());
        return folderCode;
    }
    void removeEmptyFolder(const std::wstring& path) override {
        emptied.push_back(narrow(path));
        const fs::path p(narrow(path));
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(p))) fs::remove(p, ec); // an empty folder only
    }
    bool elevated() override { return isElevated; }
    bool startableIn(const std::wstring&) override {
        if (startableAnswers.empty()) return startable;
        const bool s = startableAnswers.front();
        startableAnswers.erase(startableAnswers.begin());
        return s;
    }

    bool makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name, const std::wstring& target,
                      const std::wstring& workingFolder, const std::wstring& description,
                      const std::wstring& icon) override {
        // Seven fields in the order of the parameters, from the letter of the place to the icon.
        // Empty ones stay in as nothing between two bars, so the number of bars is constant.
        shortcuts.push_back(std::string(1, where) + "|" + narrow(subfolder) + "|" + narrow(name) + "|" +
                            narrow(target) + "|" + narrow(workingFolder) + "|" + narrow(description) + "|" +
                            narrow(icon));
        return true;
    }

    static constexpr unsigned long kDoesNotStart = ENOEXEC;
    std::vector<unsigned long> codes; // what each start returns, in turn
    unsigned long consent = 0;        // what the consent prompt answers (kDeclined: No), else the exit code
    sfx::Waited waitedAs = sfx::Waited::Tree;
    std::vector<sfx::Waited> askedAfter; // how far the program asked about was waited for
    // As on Windows: a program started elevated cannot join the job of a process that is not.
    sfx::Waited elevatedWaitedAs = sfx::Waited::ProcessOnly;
    bool lastElevated = false;
    bool canAsk = false;
    std::vector<sfx::Leftover> leaves; // what removeTree cannot remove
    unsigned long folderCode = 0;
    bool isElevated = false;
    bool startable = true;
    std::vector<bool> startableAnswers; // startableIn's answers in turn, then startable
    std::vector<std::wstring> creates;  // what makeFolder says it made
    std::vector<std::string> started, looked, removed, shortcuts, asked, made, emptied;
    std::vector<bool> seenAtStart;

  private:
    fs::path system_;
};

// The default time lies between the 1600000000 and 1800000000 that the Update test gives to the
// files already on disk.
rartest::WriterEntry file(const std::string& name, const std::string& data, uint32_t mtime = 1700000000) {
    rartest::WriterEntry e;
    e.name = name;
    e.data.assign(data.begin(), data.end());
    e.unixMtime = mtime;
    return e;
}

// There is nobody to ask: a question about overwriting is answered No and a request for a password
// is turned down. A test that wants existing files replaced must therefore say so through the
// script or the switches.
class QuietHost : public sfx::Host {
  public:
    bool interactive() const override { return false; }
    sfx::Answer askOverwrite(const std::wstring&) override { return sfx::Answer::No; }
    bool askPassword(const std::wstring&, bool, std::string&) override { return false; }
    bool progress(const std::wstring&, uint64_t, uint64_t) override { return true; }
};

// The run of a module with a script, over the portable steps: Delete and
// Presetup, extraction (with Update), Setup and TempMode.
struct Installed {
    int exitCode = 0;
    std::wstring failure, notice;
    std::vector<sfx::Problem> refused;
    sfx::Outcome outcome;
    std::wstring destination;
};

// From the plan on, into r.destination: Delete and Presetup, extraction
// (with Update), then Setup and TempMode.
void runPlanned(const sfx::SetupScript& s, const sfx::SetupPlan& plan, std::unique_ptr<rar::Archive> a,
                RecordingHost& host, sfx::Existing existing, Installed& r) {
    QuietHost quiet;
    sfx::Passwords passwords(quiet);
    sfx::Output out(rar::openFolderFileSystem(narrow(r.destination)));
    const sfx::ProgramsRun pre = sfx::beforeExtraction(s, plan, r.destination, out, host, r.refused);
    if (!pre.failure.empty()) {
        r.exitCode = pre.exitCode;
        r.failure = pre.failure;
        return;
    }
    const auto skip = [&](const rar::Entry& e, const std::wstring& path) {
        return sfx::updateSkips(plan.update, e, path, host);
    };
    const std::wstring none;
    r.outcome = sfx::extractAll(*a, out, quiet, passwords, existing, &none, skip);
    r.exitCode = sfx::afterExtraction(s, plan, r.destination, r.outcome, host, r.failure, r.notice);
}

// As the module runs from self (its path; -d given when sw has it), the
// destination possibly changed in the window to typed.
Installed installFrom(const std::string& comment, const std::vector<uint8_t>& archive, const std::wstring& self,
                      RecordingHost& host, const sfx::Switches& sw = {}, const std::wstring* typed = nullptr,
                      sfx::Existing* existing = nullptr) {
    const sfx::SetupScript s = sfx::readSetupScript(comment);
    sfx::SetupPlan plan = sfx::planSetup(s, sw, sw.destination.empty() ? self : std::wstring(), host);
    Installed r;
    if (!plan.failure.empty()) {
        r.exitCode = sfx::kSetupFailed;
        r.failure = plan.failure;
        return r;
    }
    r.destination = sfx::startDestination(plan, typed ? *typed : plan.destination, typed != nullptr, host, r.failure);
    if (r.destination.empty()) return r;
    runPlanned(s, plan, rar::Archive::open(rar::makeMemorySource(archive), nullptr, {}), host,
               existing ? *existing : plan.existing, r);
    return r;
}

Installed install(const std::string& comment, const std::vector<rartest::WriterEntry>& entries, const fs::path& dest,
                  RecordingHost& host, sfx::Switches sw = {}) {
    const sfx::SetupScript s = sfx::readSetupScript(comment);
    // Into dest, as -d would have it (TempMode: as its folder); never the own folder.
    if (sw.destination.empty()) sw.destination = dest.wstring();
    sfx::SetupPlan plan = sfx::planSetup(s, sw, std::wstring(), host);
    if (plan.temp) plan.destination = dest.wstring();
    Installed r;
    r.destination = plan.destination;
    runPlanned(s, plan, rar::Archive::open(rartest::writeRar5(entries), nullptr, {}), host, plan.existing, r);
    return r;
}

} // namespace

// What the script and the switches make of a run: the switches win; a
// relative Path lies under Program Files; TempMode ignores both.
TEST(SfxSetup, PlanFromScriptAndSwitches) {
    using E = sfx::Existing;
    struct Case {
        const char* script;
        sfx::Switches sw;
        int silent;
        E existing;
        std::string destination;
        bool askLicense;
    };
    const sfx::Switches none, s{true, false, E::Ask, L""}, keep{false, true, E::Keep, L""},
        d{false, false, E::Ask, L"D:\\chosen"};
    const Case cases[] = {
        {"", none, 0, E::Ask, "/own", false},
        {"", s, 2, E::KeepAndReport, "/own", false},
        {"Path=Acme\\Tool", none, 0, E::Ask, "C:\\Program Files\\Acme\\Tool", false},
        {"Path=%TOOLS%\\acme", none, 0, E::Ask, "C:\\tools\\acme", false},
        {"Path=\\\\srv\\share\\acme", none, 0, E::Ask, "\\\\srv\\share\\acme", false},
        {"Path=D:\\Apps", d, 0, E::Ask, "D:\\chosen", false},
        {"Silent=1", none, 1, E::Ask, "/own", false},
        {"Silent=2", none, 2, E::KeepAndReport, "/own", false},
        {"Overwrite=1", none, 0, E::Replace, "/own", false},
        {"Overwrite=2\nSilent=2", none, 2, E::Keep, "/own", false},
        {"Overwrite=1", keep, 0, E::Keep, "/own", false},
        {"Update=U", none, 0, E::Replace, "/own", false},
        {"Update=U\nOverwrite=0", none, 0, E::Ask, "/own", false},
        {"TempMode\nPath=C:\\x", d, 0, E::Ask, "", false},
        {"License=EULA\n{\nterms\n}\nSilent=2", none, 2, E::KeepAndReport, "/own", true},
        {"License=EULA\n{\nterms\n}", s, 2, E::KeepAndReport, "/own", false},
    };
    RecordingHost host("/sys");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const sfx::SetupPlan p = sfx::planSetup(sfx::readSetupScript(c.script), c.sw, L"/own/Acme Setup.exe", host);
        EXPECT_EQ(p.silent, c.silent);
        EXPECT_EQ(int(p.existing), int(c.existing));
        EXPECT_EQ(narrow(p.destination), c.destination);
        EXPECT_EQ(p.askLicense, c.askLicense);
    }
}

// Which programs run, in what order, from where, with what: Presetup before
// extraction from the destination, Setup after it only from what this run
// wrote, then the system folder; nothing else, and a missing one ends the run
// with exit code 5.
TEST(SfxSetup, ProgramsRunInOrderFromTheDestinationOrTheSystemFolder) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path dest = root / "dest", sys = root / "sys";
    fs::create_directories(sys);
    fs::create_directories(dest);
    WriteBytes(sys / "sysprog.exe", "MZ");
    WriteBytes(dest / "pre.exe", "MZ"); // there before, not extracted
    WriteBytes(root / "own.exe", "MZ"); // beside the self-extractor: never run
    const std::vector<rartest::WriterEntry> entries = {file("setup.exe", "MZ"), file("bin/tool.exe", "MZ")};
    const std::string d = dest.string(), sy = sys.string();
    struct Case {
        const char* what;
        std::string script;
        std::vector<unsigned long> codes;
        std::vector<std::string> started;
        int exitCode;
        std::string failure;
        bool extracted = true;
    };
    const Case cases[] = {
        {"Presetup from the destination, then Setups in order, the last not waited for",
         "Presetup=pre.exe -x\nSetup=setup.exe /quiet \"a b\"\nSetup=BIN\\Tool.exe\nSetup=sysprog.exe",
         {},
         {d + "/pre.exe|-x|" + d + "|wait", d + "/setup.exe|/quiet \"a b\"|" + d + "|wait",
          d + "/bin/tool.exe||" + d + "|wait", sy + "/sysprog.exe||" + d},
         sfx::kAllDone,
         ""},
        {"SetupCode: every one waited for, the last one's code is the run's",
         "Setup=setup.exe\nSetup=sysprog.exe\nSetupCode",
         {3, 7},
         {d + "/setup.exe||" + d + "|wait", sy + "/sysprog.exe||" + d + "|wait"},
         7,
         ""},
        {"without SetupCode a program's code does not matter",
         "Setup=setup.exe",
         {9},
         {d + "/setup.exe||" + d},
         sfx::kAllDone,
         ""},
        {"Setup takes only what this run wrote", "Setup=pre.exe", {}, {}, sfx::kSetupFailed, "pre.exe: "},
        {"never the self-extractor's folder, nor above the destination",
         "Setup=..\\own.exe",
         {},
         {},
         sfx::kSetupFailed,
         "..\\own.exe: "},
        {"a missing one stops the rest",
         "Setup=setup.exe\nSetup=nothere.exe\nSetup=sysprog.exe",
         {},
         {d + "/setup.exe||" + d + "|wait"},
         sfx::kSetupFailed,
         "nothere.exe: "},
        {"an absolute path after expansion is taken as written",
         "Setup=%TOOLS%/x.exe a",
         {},
         {"C:\\tools/x.exe|a|" + d},
         sfx::kAllDone,
         ""},
        {"a Presetup that does not start: nothing extracted",
         "Presetup=pre.exe\nSetup=setup.exe",
         {RecordingHost::kDoesNotStart},
         {d + "/pre.exe||" + d + "|wait"},
         sfx::kSetupFailed,
         "pre.exe: ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest / "setup.exe");
        fs::remove_all(dest / "bin");
        RecordingHost host(sys);
        host.codes = c.codes;
        const Installed r = install(c.script, entries, dest, host);
        EXPECT_EQ(host.started, c.started);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(narrow(r.failure).substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(r.failure.empty(), c.failure.empty()) << narrow(r.failure);
        // Nothing outside the destination and the system folder was even looked at.
        for (const std::string& l : host.looked)
            EXPECT_TRUE(l.rfind(d + "/", 0) == 0 || l.rfind(sy + "/", 0) == 0) << l;
        EXPECT_EQ(fs::exists(dest / "setup.exe"), c.extracted);
    }
    // The reason of a program that did not start is the system's.
    RecordingHost host(sys);
    host.codes = {RecordingHost::kDoesNotStart};
    const Installed r = install("Setup=setup.exe", entries, dest, host);
    EXPECT_EQ(r.failure, L"setup.exe: " + sfx::systemReason(RecordingHost::kDoesNotStart));
    // Nothing runs after an extraction that failed.
    RecordingHost failing(sys);
    const Installed bad = install("Setup=setup.exe", {file("setup.exe", "MZ"), file("../out.txt", "x")}, dest, failing);
    EXPECT_TRUE(failing.started.empty());
    EXPECT_EQ(bad.exitCode, sfx::kSomeFailed);
}

// Delete removes files and links in the destination and refuses everything
// the rules of entry names refuse, or that would go through a link.
TEST(SfxSetup, DeleteRemovesOnlyWhatTheRulesAllow) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path dest = root / "dest", outside = root / "outside";
    fs::create_directories(dest / "sub");
    fs::create_directories(dest / "folder");
    fs::create_directories(outside);
    // The first two may be deleted. The other two lie outside dest and must survive the lines that
    // try to reach them.
    for (const fs::path& p : {dest / "old.txt", dest / "sub" / "old.txt", outside / "keep.txt", root / "up.txt"})
        WriteBytes(p, "x");
    fs::create_directory_symlink(outside, dest / "linkdir");
    fs::create_symlink(outside / "keep.txt", dest / "linkfile");
    // The order matters for linkdir: linkdir/keep.txt has to be tried while the link is still
    // there, since after Delete=linkdir it would be just an absent name.
    const std::string script = "Delete=old.txt\nDelete=sub\\old.txt\nDelete=..\\up.txt\nDelete=/etc/passwd\n"
                               "Delete=C:x.txt\nDelete=old.txt:stream\nDelete=linkdir/keep.txt\nDelete=linkfile\n"
                               "Delete=folder\nDelete=absent.txt\nDelete=linkdir";
    RecordingHost host(root / "sys");
    // The archive's one file shows that refused lines do not stop the run.
    const Installed r = install(script, {file("new.txt", "n")}, dest, host);
    EXPECT_EQ(r.exitCode, sfx::kAllDone);
    EXPECT_FALSE(fs::exists(dest / "old.txt"));
    EXPECT_FALSE(fs::exists(dest / "sub" / "old.txt"));
    // symlink_status looks at the link itself. fs::exists alone would follow it, and report a link
    // left behind as gone if its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "linkfile")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "linkdir")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(root / "up.txt"));
    EXPECT_TRUE(fs::is_directory(dest / "folder"));
    EXPECT_EQ(ReadBytes(dest / "new.txt"), "n");
    std::vector<std::string> refused;
    for (const auto& p : r.refused) {
        refused.push_back(narrow(p.name));
        // The engine's own reason follows the module's words.
        EXPECT_EQ(p.reason.rfind(sfx::text::Refused, 0), 0u) << narrow(p.reason);
    }
    // In the order of the script and spelled as written there. absent.txt is not in the list: a
    // name that is not there is neither refused nor a failure.
    const std::vector<std::string> want = {"..\\up.txt",     "/etc/passwd",      "C:x.txt",
                                           "old.txt:stream", "linkdir/keep.txt", "folder"};
    EXPECT_EQ(refused, want);
}

// Update: U takes what is absent or newer, F only what is there and older;
// what they leave out is no failure.
TEST(SfxSetup, UpdateTakesOnlyNewerFiles) {
    struct Case {
        const char* script;
        std::string older, newer, absent; // what each holds afterwards ("": not there)
    };
    const Case cases[] = {
        {"Update=U", "new", "old", "new"},
        {"Update=F", "new", "old", ""},
        {"", "new", "new", "new"}, // without Update, -o+ replaces everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        brevix::test::TempFolder dest("sfxsetup");
        WriteBytes(dest / "older.txt", "old");
        WriteBytes(dest / "newer.txt", "old");
        const utimbuf before{1600000000, 1600000000}, after{1800000000, 1800000000};
        utime((dest / "older.txt").c_str(), &before);
        utime((dest / "newer.txt").c_str(), &after);
        RecordingHost host(dest / "sys");
        sfx::Switches sw;
        if (!*c.script) {
            sw.overwriteGiven = true;
            sw.existing = sfx::Existing::Replace;
        }
        const Installed r = install(c.script,
                                    {file("older.txt", "new", 1700000000), file("newer.txt", "new", 1700000000),
                                     file("absent.txt", "new", 1700000000)},
                                    dest.Path(), host, sw);
        EXPECT_EQ(r.exitCode, sfx::kAllDone);
        EXPECT_TRUE(r.outcome.problems.empty());
        EXPECT_EQ(ReadBytes(dest / "older.txt"), c.older);
        EXPECT_EQ(ReadBytes(dest / "newer.txt"), c.newer);
        EXPECT_EQ(fs::exists(dest / "absent.txt") ? ReadBytes(dest / "absent.txt") : "", c.absent);
    }
}

// TempMode: the Setup program runs from the folder and is waited for, then
// the folder is removed (how, without following links, is the Win32 host's
// part: tested under Wine).
TEST(SfxSetup, TempModeRemovesItsFolderAfterSetup) {
    brevix::test::TempFolder root("sfxsetup");
    // Not created beforehand: the extraction makes it.
    const fs::path temp = root / "tmp-sfx";
    RecordingHost host(root / "sys");
    const Installed r =
        install("TempMode\nSetup=setup.exe /i", {file("setup.exe", "MZ"), file("data/a.bin", "1")}, temp, host);
    EXPECT_EQ(r.exitCode, sfx::kAllDone);
    const std::string t = temp.string();
    // Waited for although it is the last Setup and there is no SetupCode, because its folder is
    // removed as soon as it ends.
    EXPECT_EQ(host.started, std::vector<std::string>{t + "/setup.exe|/i|" + t + "|wait"});
    EXPECT_EQ(host.seenAtStart, std::vector<bool>{true});
    EXPECT_EQ(host.removed, std::vector<std::string>{t});
    EXPECT_FALSE(fs::exists(temp));
    // Not after a failed extraction either: the folder goes, nothing runs.
    RecordingHost failing(root / "sys");
    // The removal in the first run left no folder, so this run writes setup.exe again before
    // "../x" fails it.
    const Installed bad =
        install("TempMode\nSetup=setup.exe", {file("setup.exe", "MZ"), file("../x", "1")}, temp, failing);
    EXPECT_EQ(bad.exitCode, sfx::kSomeFailed);
    EXPECT_TRUE(failing.started.empty());
    EXPECT_EQ(failing.removed, std::vector<std::string>{t});
}

// Shortcuts only to files this run wrote, in folders and under names the
// rules of entry names allow; none after a failed extraction.
TEST(SfxSetup, ShortcutsPointToExtractedFiles) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path dest = root / "dest";
    fs::create_directories(dest);
    WriteBytes(dest / "there.exe", "MZ");
    // The fields are place, target, subfolder, description, name and icon. The first two lines are
    // good, the second with another case and slash in the target. The third points to a file this
    // run did not write, the fourth has a subfolder that climbs out, and the fifth has a backslash
    // in its name.
    const std::string script = "Shortcut=D, \"bin\\app.exe\", \"\", \"Acme app\", \"Acme\", \"bin\\app.ico\"\n"
                               "Shortcut=P, \"BIN/APP.EXE\", \"Acme\\Tools\", \"\", \"App\"\n"
                               "Shortcut=S, \"there.exe\", \"\", \"\", \"Not extracted\"\n"
                               "Shortcut=T, \"bin\\app.exe\", \"..\\up\", \"\", \"Escapes\"\n"
                               "Shortcut=T, \"bin\\app.exe\", \"\", \"\", \"a\\b\"\n";
    const std::vector<rartest::WriterEntry> entries = {file("bin/app.exe", "MZ"), file("bin/app.ico", "ico")};
    RecordingHost host(root / "sys");
    const Installed r = install(script, entries, dest, host);
    // The three shortcuts left out do not count as a failure.
    EXPECT_EQ(r.exitCode, sfx::kAllDone);
    const std::string d = dest.string();
    // The working folder is the destination itself, not the bin folder of the target. The second
    // shortcut ends in "||" because both its description and its icon are empty.
    const std::vector<std::string> want = {"D||Acme|" + d + "/bin/app.exe|" + d + "|Acme app|" + d + "/bin/app.ico",
                                           "P|Acme\\Tools|App|" + d + "/bin/app.exe|" + d + "||"};
    EXPECT_EQ(host.shortcuts, want);
    RecordingHost failing(root / "sys");
    std::vector<rartest::WriterEntry> bad = entries;
    // One refused entry fails the extraction, and then even the two good shortcuts are not made.
    bad.push_back(file("../x", "1"));
    install(script, bad, dest, failing);
    EXPECT_TRUE(failing.shortcuts.empty());
}

// Several Setup lines are joined with "; " and lose the quotes around a name with spaces. Presetup
// does not belong in the line, so a script without Setup gives an empty one.
TEST(SfxSetup, TheWindowSaysWhatRunsAfterExtraction) {
    EXPECT_EQ(sfx::afterExtractionLine(sfx::readSetupScript("Setup=setup.exe /quiet\nSetup=\"b c.msi\"")),
              sfx::fill(sfx::text::AfterExtraction, L"setup.exe /quiet; b c.msi"));
    EXPECT_EQ(sfx::afterExtractionLine(sfx::readSetupScript("Presetup=x.exe\nPath=a")), L"");
}

// A program whose manifest asks for administrator rights (CreateProcessW
// answers 740) starts again through the consent prompt and is waited for as
// any other; a No there ends the run as cancelled, naming the program, and
// nothing after it runs.
TEST(SfxSetup, ProgramsThatNeedAdministratorRightsAskForThem) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path dest = root / "dest";
    fs::create_directories(dest);
    const std::vector<rartest::WriterEntry> entries = {file("setup.exe", "MZ"), file("two.exe", "MZ")};
    const std::string d = dest.string();
    const std::string declined = "setup.exe: " + narrow(sfx::text::AdminDeclined);
    struct Case {
        const char* what;
        std::string script;
        unsigned long consent;
        std::vector<std::string> started;
        int exitCode;
        std::string failure;
        bool extracted = true;
    };
    const Case cases[] = {
        {"740, then started elevated and waited for with SetupCode",
         "Setup=setup.exe /q\nSetupCode",
         7,
         {d + "/setup.exe|/q|" + d + "|wait", "elevated|" + d + "/setup.exe|/q|" + d + "|wait"},
         7,
         ""},
        {"740 on the last one, not waited for",
         "Setup=setup.exe",
         0,
         {d + "/setup.exe||" + d, "elevated|" + d + "/setup.exe||" + d},
         sfx::kAllDone,
         ""},
        {"consent declined: cancelled, the next one never runs",
         "Setup=setup.exe\nSetup=two.exe",
         sfx::kDeclined,
         {d + "/setup.exe||" + d + "|wait", "elevated|" + d + "/setup.exe||" + d + "|wait"},
         sfx::kCancelled,
         declined},
        {"a Presetup declined: nothing extracted",
         "Presetup=setup.exe",
         sfx::kDeclined,
         {d + "/setup.exe||" + d + "|wait", "elevated|" + d + "/setup.exe||" + d + "|wait"},
         sfx::kCancelled,
         declined,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        fs::create_directories(dest);
        // Presetup is taken from the destination: there before, not extracted.
        if (!c.extracted) WriteBytes(dest / "setup.exe", "MZ");
        RecordingHost host(root / "sys");
        host.codes = {sfx::kElevationRequired};
        host.consent = c.consent;
        const Installed r = install(c.script, entries, dest, host);
        EXPECT_EQ(host.started, c.started);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(narrow(r.failure), c.failure);
        EXPECT_EQ(fs::exists(dest / "two.exe"), c.extracted);
    }
}

// The destination is made before anything is written. Denied to a standard
// user (Program Files): the window offers to continue as administrator, -s
// ends with kNeedsAdmin and the system's reason; an elevated run that is
// denied, or any other failure, just fails with the system's reason.
TEST(SfxSetup, DestinationThatNeedsAdministratorRights) {
    struct Case {
        const char* what;
        unsigned long code;
        bool mayElevate, isElevated;
        sfx::DestinationStep step;
    } cases[] = {
        {"made", 0, true, false, sfx::DestinationStep::Ready},
        {"denied, the window", sfx::kAccessDenied, true, false, sfx::DestinationStep::Elevate},
        {"denied, -s", sfx::kAccessDenied, false, false, sfx::DestinationStep::NeedsAdmin},
        {"denied to an elevated run", sfx::kAccessDenied, true, true, sfx::DestinationStep::Failed},
        {"another reason", RecordingHost::kDoesNotStart, true, false, sfx::DestinationStep::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host("/nonexistent");
        host.folderCode = c.code;
        host.isElevated = c.isElevated;
        std::wstring reason;
        sfx::SetupPlan plan;
        EXPECT_EQ(sfx::prepareDestination(L"C:\\Program Files\\Acme", c.mayElevate, true, plan, host, reason), c.step);
        EXPECT_EQ(host.made, std::vector<std::string>{"C:\\Program Files\\Acme"});
        EXPECT_EQ(reason, c.code ? sfx::systemReason(c.code) : std::wstring());
        if (c.step == sfx::DestinationStep::Ready || c.step == sfx::DestinationStep::Elevate) continue;
        // What -s says and ends with: the missing rights named, or the failure, with the system's reason.
        std::wstring message;
        const int code = sfx::destinationFailure(c.step, L"C:\\Program Files\\Acme", reason, message);
        const bool admin = c.step == sfx::DestinationStep::NeedsAdmin;
        EXPECT_EQ(code, admin ? sfx::kNeedsAdmin : sfx::kSomeFailed);
        EXPECT_EQ(message, std::wstring(admin ? sfx::text::NeedsAdmin : sfx::text::CannotMakeFolder) +
                               L"\nC:\\Program Files\\Acme: " + sfx::systemReason(c.code));
    }
    // Too deep for Windows to start a program in: said before anything is
    // extracted, when the script starts programs; plain extraction goes on.
    for (const bool programs : {true, false}) {
        RecordingHost host("/nonexistent");
        host.startable = false;
        std::wstring reason;
        sfx::SetupPlan plan;
        EXPECT_EQ(sfx::prepareDestination(L"C:\\deep", true, programs, plan, host, reason),
                  programs ? sfx::DestinationStep::Failed : sfx::DestinationStep::Ready);
        EXPECT_EQ(reason, programs ? std::wstring(sfx::text::TooDeep) : std::wstring());
    }
    // The elevated run gets the destination and the overwrite mode given, and
    // extracts at once without asking for the licence again.
    sfx::Switches sw;
    const sfx::SetupPlan typedThere;
    EXPECT_EQ(sfx::elevatedArguments(L"C:\\Program Files\\Acme", sw, typedThere),
              L"\"-dC:\\Program Files\\Acme\" -elevated");
    sw.overwriteGiven = true;
    sw.existing = sfx::Existing::Replace;
    // A backslash before the closing quote is doubled, or it would escape it.
    EXPECT_EQ(sfx::elevatedArguments(L"D:\\", sw, typedThere), L"\"-dD:\\\\\" -o+ -elevated");
    sw.existing = sfx::Existing::Keep;
    EXPECT_EQ(sfx::elevatedArguments(L"\\\\srv\\share\\a b\\\\", sw, typedThere),
              L"\"-d\\\\srv\\share\\a b\\\\\\\\\" -o- -elevated");
    RecordingHost host("/nonexistent");
    const sfx::SetupScript licensed = sfx::readSetupScript("License=Terms\n{\nYou agree.\n}\nPath=Acme");
    sfx::Switches elevated;
    elevated.elevatedRun = true;
    elevated.destination = L"C:\\Program Files\\Acme";
    const sfx::SetupPlan p = sfx::planSetup(licensed, elevated, L"C:\\own", host);
    EXPECT_FALSE(p.askLicense);
    EXPECT_EQ(p.silent, 1);
    EXPECT_EQ(p.destination, elevated.destination);
    EXPECT_TRUE(sfx::planSetup(licensed, sfx::Switches(), L"C:\\own", host).askLicense);

    // Who chose the destination goes with it: the elevated run takes a
    // relative Presetup from its -d only when Path or -d had chosen it in the
    // first run, not when the person typed it or it is the new folder beside the .exe.
    const sfx::SetupScript pre = sfx::readSetupScript("Path=C:\\Acme\nPresetup=prepare.exe\nSetup=setup.exe");
    const sfx::SetupScript noPath = sfx::readSetupScript("Presetup=prepare.exe\nSetup=setup.exe");
    sfx::Switches given;
    given.destination = L"D:\\Given";
    sfx::SetupPlan typed = sfx::planSetup(pre, {}, L"C:\\own\\a.exe", host);
    std::wstring failure;
    EXPECT_EQ(sfx::startDestination(typed, L"D:\\Typed", true, host, failure), L"D:\\Typed");
    struct Chosen {
        const char* what;
        const sfx::SetupScript& script;
        sfx::SetupPlan first;
        bool fromDestination;
    } chosen[] = {
        {"Path", pre, sfx::planSetup(pre, {}, L"C:\\own\\a.exe", host), true},
        {"-d", noPath, sfx::planSetup(noPath, given, L"", host), true},
        {"typed in the window", pre, typed, false},
        {"the new folder", noPath, sfx::planSetup(noPath, {}, L"C:\\own\\a.exe", host), false},
    };
    for (const Chosen& c : chosen) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.first.presetupInDestination, c.fromDestination);
        const std::wstring args = sfx::elevatedArguments(c.first.destination, {}, c.first);
        const std::wstring tail = c.fromDestination ? sfx::kElevatedGivenSwitch : sfx::kElevatedSwitch;
        ASSERT_GE(args.size(), tail.size());
        EXPECT_EQ(args.substr(args.size() - tail.size()), tail) << narrow(args);
        // The elevated run, as its command line reads.
        sfx::Switches again;
        again.elevatedRun = true;
        again.elevatedGiven = c.fromDestination;
        again.destination = c.first.destination;
        const sfx::SetupPlan second = sfx::planSetup(c.script, again, L"", host);
        EXPECT_EQ(second.presetupInDestination, c.fromDestination);
        EXPECT_EQ(second.destination, c.first.destination);
    }
}

// TempMode's folder after the setup program: removed once it and what it
// started ended; when it could not join the job (started elevated), removed
// after it alone with -s and when the person says the setup is over in the
// window; with nothing to wait for, removed when the person says so, or
// kept and reported when nobody can be asked; what removal left is reported.
TEST(SfxSetup, TempModeSaysWhatItLeavesBehind) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path temp = root / "tmp-sfx";
    const std::string t = temp.string();
    const std::vector<rartest::WriterEntry> entries = {file("setup.exe", "MZ")};
    struct Case {
        const char* what;
        sfx::Waited waited;
        bool canAsk;
        std::vector<sfx::Leftover> leaves;
        bool asked, removed, gone;
        std::wstring notice;
        bool silent = false;
    } cases[] = {
        {"the whole tree waited for", sfx::Waited::Tree, false, {}, false, true, true, L""},
        {"a job that could not be joined, -s: removed after the process alone",
         sfx::Waited::ProcessOnly,
         false,
         {},
         false,
         true,
         true,
         L"",
         true},
        {"a job that could not be joined, the window: the person says when",
         sfx::Waited::ProcessOnly,
         true,
         {},
         true,
         true,
         true,
         L""},
        {"a job that could not be joined, nobody to ask: kept",
         sfx::Waited::ProcessOnly,
         false,
         {},
         true,
         false,
         false,
         sfx::fill(sfx::text::TempKept, temp.wstring())},
        {"nothing to wait for, nobody to ask: kept",
         sfx::Waited::Nothing,
         false,
         {},
         true,
         false,
         false,
         sfx::fill(sfx::text::TempKept, temp.wstring())},
        {"nothing to wait for, the person says when", sfx::Waited::Nothing, true, {}, true, true, true, L""},
        {"what could not be removed",
         sfx::Waited::Tree,
         false,
         {{"x\\held.dll", L"in use"}},
         false,
         true,
         true,
         sfx::fill(sfx::text::TempLeft, temp.wstring()) + L"\nx\\held.dll: in use"},
        // Names below the folder are the archive's or the setup program's: escaped.
        {"names escaped, the folder itself named as it is",
         sfx::Waited::Tree,
         false,
         {{"x\x1b]0;ok\x07\\a\xe2\x80\xaelld.exe", L"in use"}, {"", L"denied"}},
         false,
         true,
         true,
         sfx::fill(sfx::text::TempLeft, temp.wstring()) + L"\nx\\x1b]0;ok\\x07\\a\\u202elld.exe: in use\n" +
             temp.wstring() + L": denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host(root / "sys");
        host.waitedAs = c.waited;
        host.canAsk = c.canAsk;
        host.leaves = c.leaves;
        host.codes = {5};
        sfx::Switches sw;
        sw.silent = c.silent;
        const Installed r = install("TempMode\nSetup=setup.exe\nSetupCode", entries, temp, host, sw);
        EXPECT_EQ(r.exitCode, 5) << "the setup program's code, whatever was left";
        EXPECT_EQ(host.asked, c.asked ? std::vector<std::string>{t} : std::vector<std::string>{});
        EXPECT_EQ(host.askedAfter, c.asked ? std::vector<sfx::Waited>{c.waited} : std::vector<sfx::Waited>{});
        EXPECT_EQ(host.removed, c.removed ? std::vector<std::string>{t} : std::vector<std::string>{});
        EXPECT_EQ(r.notice, c.notice);
        if (c.leaves.empty()) {
            EXPECT_EQ(fs::exists(temp), !c.gone);
        }
        fs::remove_all(temp);
    }
    // The setup program needs administrator rights (740, then the consent
    // prompt): what it starts is not waited for, so the window asks before
    // the folder goes; -s removes it once the program ended.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "elevated, -s" : "elevated, the window");
        RecordingHost host(root / "sys");
        host.codes = {sfx::kElevationRequired};
        host.consent = 0;
        host.canAsk = true;
        sfx::Switches sw;
        sw.silent = silent;
        const Installed r = install("TempMode\nSetup=setup.exe", entries, temp, host, sw);
        EXPECT_EQ(r.exitCode, sfx::kAllDone);
        EXPECT_EQ(host.started, (std::vector<std::string>{t + "/setup.exe||" + t + "|wait",
                                                          "elevated|" + t + "/setup.exe||" + t + "|wait"}));
        EXPECT_EQ(host.askedAfter, silent ? std::vector<sfx::Waited>{} : std::vector{sfx::Waited::ProcessOnly});
        EXPECT_EQ(host.removed, std::vector<std::string>{t});
        EXPECT_EQ(r.notice, L"");
    }
    // More than twelve left: ten and how many more.
    RecordingHost host(root / "sys");
    for (int i = 0; i < 13; ++i) host.leaves.push_back({"f" + std::to_string(i), L"r"});
    const std::wstring n = sfx::removeTempFolder(temp.wstring(), host);
    EXPECT_NE(n.find(L"\nf9: r"), std::wstring::npos);
    EXPECT_EQ(n.find(L"\nf10"), std::wstring::npos);
    EXPECT_NE(n.find(sfx::fill(sfx::text::More, L"3")), std::wstring::npos);
}
namespace {

// The archive's bytes with the first byte of what (stored data or a comment) changed.
std::vector<uint8_t> damaged(std::vector<uint8_t> a, const std::string& what) {
    const auto at = std::search(a.begin(), a.end(), what.begin(), what.end());
    if (at == a.end()) throw std::runtime_error("not in the archive: " + what);
    *at ^= 0x20;
    return a;
}

} // namespace

// A full path is X:\..., \\server\share\... or \\?\...; one rooted only
// halfway (the current drive's root, a drive's current folder) is refused
// with its reason, in Setup, Presetup and Path; a relative one is looked for.
TEST(SfxSetup, OnlyFullPathsAreTakenAsWritten) {
    const std::wstring root = sfx::text::RootRelative, drive = sfx::text::DriveRelative;
    struct Case {
        const char* name;
        std::string found;   // what findProgram gives
        std::wstring reason; // why it is refused, if it is
    } cases[] = {
        {"C:\\x\\s.exe", "C:\\x\\s.exe", L""},
        {"c:/x/s.exe", "c:/x/s.exe", L""},
        {"\\\\srv\\share\\s.exe", "\\\\srv\\share\\s.exe", L""},
        {"//srv/share/s.exe", "//srv/share/s.exe", L""},
        {"\\\\?\\C:\\s.exe", "\\\\?\\C:\\s.exe", L""},
        {"%TOOLS%\\s.exe", "C:\\tools\\s.exe", L""},
        {"\\tools\\setup.exe", "", root},
        {"/tools/setup.exe", "", root},
        {"%ROOTLESS%\\s.exe", "", root},
        {"\\\\srv", "", root},
        {"\\\\srv\\\\s.exe", "", root},
        {"\\\\.\\pipe\\s", "", root},
        {"C:setup.exe", "", drive},
        {"c:..\\x.exe", "", drive},
        {"C:", "", drive},
        {"setup.exe", "", L""}, // relative: looked for, not there
    };
    RecordingHost host("/nonexistent-sys");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wchar_t* why = nullptr;
        EXPECT_EQ(narrow(sfx::findProgram(c.name, L"/nonexistent", nullptr, host, &why)), c.found);
        EXPECT_EQ(std::wstring(why ? why : L""), c.reason);
        // Path the same way: refused with its reason, exit code 5.
        const sfx::SetupPlan p =
            sfx::planSetup(sfx::readSetupScript(std::string("Path=") + c.name), {}, L"/own/a.exe", host);
        if (c.reason.empty()) {
            EXPECT_EQ(p.failure, L"");
        } else {
            const std::string path = std::string("Path=") + c.name;
            EXPECT_EQ(p.failure, std::wstring(path.begin(), path.end()) + L": " + c.reason);
            EXPECT_EQ(p.destination, L"");
        }
    }
    // Through the run: Setup refused after extraction, Presetup before it (nothing extracted).
    brevix::test::TempFolder dest("sfxsetup");
    for (const char* script : {"Setup=\\tools\\setup.exe", "Presetup=C:prep.exe\nSetup=setup.exe"}) {
        SCOPED_TRACE(script);
        RecordingHost run(dest / "sys");
        const Installed r = install(script, {file("setup.exe", "MZ")}, dest.Path(), run);
        EXPECT_EQ(r.exitCode, sfx::kSetupFailed);
        EXPECT_TRUE(run.started.empty());
        const std::wstring want = std::string(script).rfind("Setup", 0) == 0 ? root : drive;
        EXPECT_EQ(r.failure.substr(r.failure.find(L": ") + 2), want);
        EXPECT_EQ(fs::exists(dest / "setup.exe"), want == root);
        fs::remove_all(dest / "setup.exe");
    }
}

// With a program to run and neither Path nor -d, the destination is a new
// folder beside the self-extractor, named after it (a new name when that one
// is taken), made when extraction starts; what lies beside the .exe is never
// run, and a relative Presetup is then looked for in the system folder only.
// A destination the person typed instead is taken as it is.
TEST(SfxSetup, ProgramsGoToANewFolderBesideTheSelfExtractor) {
    brevix::test::TempFolder root("sfxsetup");
    const fs::path own = root / "Downloads", sys = root / "sys";
    fs::create_directories(own / "Acme Setup"); // there before: not ours
    fs::create_directories(sys);
    const std::string self = (own / "Acme Setup.exe").string();
    for (const char* planted : {"Acme Setup.exe", "prepare.exe", "setup.exe", "version.dll", "Acme Setup/setup.exe"})
        WriteBytes(own / planted, "planted");
    WriteBytes(sys / "syscheck.exe", "MZ");
    const std::vector<uint8_t> archive = rartest::writeRar5Bytes({file("setup.exe", "MZ"), file("data.txt", "d")});
    const std::wstring wself(self.begin(), self.end());
    const std::string o = own.string();

    // Setup runs from the new folder, the extracted copy.
    RecordingHost host(sys);
    Installed r = installFrom("Setup=setup.exe /i", archive, wself, host);
    EXPECT_EQ(r.exitCode, sfx::kAllDone) << narrow(r.failure);
    EXPECT_EQ(narrow(r.destination), o + "/Acme Setup (2)");
    EXPECT_EQ(host.made, (std::vector<std::string>{o + "/Acme Setup", o + "/Acme Setup (2)"}));
    EXPECT_EQ(host.started, std::vector<std::string>{o + "/Acme Setup (2)/setup.exe|/i|" + o + "/Acme Setup (2)"});
    EXPECT_EQ(ReadBytes(own / "Acme Setup (2)" / "data.txt"), "d");
    EXPECT_EQ(ReadBytes(own / "Acme Setup" / "setup.exe"), "planted");

    // The next run: a file of the next name is taken too.
    WriteBytes(own / "Acme Setup (3)", "x");
    RecordingHost next(sys);
    r = installFrom("Setup=setup.exe", archive, wself, next);
    EXPECT_EQ(narrow(r.destination), o + "/Acme Setup (4)");

    // A relative Presetup: never the one beside the .exe, from the system folder only.
    RecordingHost pre(sys);
    r = installFrom("Presetup=prepare.exe\nSetup=setup.exe", archive, wself, pre);
    EXPECT_EQ(r.exitCode, sfx::kSetupFailed);
    EXPECT_EQ(r.failure, L"prepare.exe: " + std::wstring(sfx::text::ProgramNotFound));
    EXPECT_TRUE(pre.started.empty());
    for (const std::string& l : pre.looked) EXPECT_EQ(l.rfind(sys.string() + "/", 0), 0u) << l;
    RecordingHost fromSys(sys);
    r = installFrom("Presetup=syscheck.exe", archive, wself, fromSys);
    EXPECT_EQ(r.exitCode, sfx::kAllDone);
    EXPECT_EQ(fromSys.started,
              std::vector<std::string>{sys.string() + "/syscheck.exe||" + narrow(r.destination) + "|wait"});

    // The person typed the .exe's own folder: taken as typed, no folder made,
    // and still no Presetup from it.
    const std::wstring typed(o.begin(), o.end());
    RecordingHost chose(sys);
    r = installFrom("Presetup=prepare.exe\nSetup=setup.exe", archive, wself, chose, {}, &typed);
    EXPECT_EQ(r.destination, typed);
    EXPECT_TRUE(chose.made.empty());
    EXPECT_EQ(r.exitCode, sfx::kSetupFailed);
    EXPECT_TRUE(chose.started.empty());

    // -d or Path chose it: no new folder, and a Presetup there is an earlier installation's.
    sfx::Switches d;
    d.destination = typed;
    RecordingHost given(sys);
    r = installFrom("Presetup=prepare.exe", archive, wself, given, d);
    EXPECT_TRUE(given.made.empty());
    EXPECT_EQ(given.started, std::vector<std::string>{o + "/prepare.exe||" + o + "|wait"});
    RecordingHost path(sys);
    const sfx::SetupPlan p = sfx::planSetup(sfx::readSetupScript("Path=C:\\Acme\nSetup=a.exe"), {}, wself, path);
    EXPECT_FALSE(p.newFolder);
    EXPECT_TRUE(p.presetupInDestination);
    EXPECT_EQ(p.destination, L"C:\\Acme");
    // Without a program to run, the .exe's folder as before.
    EXPECT_EQ(sfx::planSetup(sfx::readSetupScript("Overwrite=1"), {}, wself, path).destination, typed);
    EXPECT_EQ(sfx::planSetup(sfx::readSetupScript("Setup=a.exe"), {}, L"C:\\Acme.exe", path).destination, L"C:\\Acme");
}

// A destination that is refused leaves no folder this run made for it: too
// deep is said before anything is made when it cannot fit even once made;
// what was made on the way (also by a step that failed further on) is
// removed, innermost first, when the step is Failed or NeedsAdmin, and by the
// caller once the elevated run is over; a new folder beside the .exe that
// was removed is made anew when Extract is pressed again.
TEST(SfxSetup, RefusedDestinationsLeaveNoFoldersBehind) {
    using Step = sfx::DestinationStep;
    const std::vector<std::wstring> creates = {L"C:\\Acme", L"C:\\Acme\\App"};
    const std::vector<std::string> innermostFirst = {"C:\\Acme\\App", "C:\\Acme"};
    struct Case {
        const char* what;
        unsigned long code;
        std::vector<bool> startable; // startableIn's answers in turn
        bool mayElevate;
        Step step;
        bool makes;   // whether makeFolder was asked at all
        bool removes; // whether prepareDestination removed what was made
    } cases[] = {
        {"made", 0, {true, true}, true, Step::Ready, true, false},
        {"too deep before anything is made", 0, {false}, true, Step::Failed, false, false},
        {"too deep once made", 0, {true, false}, true, Step::Failed, true, true},
        {"denied, -s", sfx::kAccessDenied, {true}, false, Step::NeedsAdmin, true, true},
        {"another failure on the way", RecordingHost::kDoesNotStart, {true}, true, Step::Failed, true, true},
        {"denied, the window: left to the caller", sfx::kAccessDenied, {true}, true, Step::Elevate, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host("/nonexistent");
        host.folderCode = c.code;
        host.startableAnswers = c.startable;
        host.creates = creates;
        sfx::SetupPlan plan;
        std::wstring reason;
        EXPECT_EQ(sfx::prepareDestination(L"C:\\Acme\\App", c.mayElevate, true, plan, host, reason), c.step);
        EXPECT_EQ(host.made, c.makes ? std::vector<std::string>{"C:\\Acme\\App"} : std::vector<std::string>{});
        EXPECT_EQ(host.emptied, c.removes ? innermostFirst : std::vector<std::string>{});
        const bool kept = c.makes && !c.removes;
        EXPECT_EQ(plan.made, kept ? creates : std::vector<std::wstring>{});
        if (c.step != Step::Elevate) continue;
        // Declined, failed or over: the caller removes them.
        sfx::removeMadeFolders(plan, host);
        EXPECT_EQ(host.emptied, innermostFirst);
        EXPECT_TRUE(plan.made.empty());
    }

    // The new folder beside the .exe, refused as too deep: removed, and made
    // again on the next Extract (under a new name if one is there by then).
    brevix::test::TempFolder root("sfxsetup");
    const fs::path own = root / "Downloads";
    fs::create_directories(own);
    const std::wstring self = (own / "Acme Setup.exe").wstring();
    const std::string folder = (own / "Acme Setup").string();
    RecordingHost host(root / "sys");
    sfx::SetupPlan plan = sfx::planSetup(sfx::readSetupScript("Setup=setup.exe"), {}, self, host);
    ASSERT_TRUE(plan.newFolder);
    std::wstring failure, reason;
    // Too deep before it is made: not made at all.
    host.startableAnswers = {false};
    EXPECT_EQ(sfx::startDestination(plan, plan.destination, false, host, failure), L"");
    EXPECT_NE(failure.find(sfx::text::TooDeep), std::wstring::npos) << narrow(failure);
    EXPECT_TRUE(host.made.empty());
    failure.clear();
    const std::wstring first = sfx::startDestination(plan, plan.destination, false, host, failure);
    EXPECT_EQ(narrow(first), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    host.startableAnswers = {true, false};
    EXPECT_EQ(sfx::prepareDestination(first, true, true, plan, host, reason), Step::Failed);
    EXPECT_EQ(reason, sfx::text::TooDeep);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(plan.newFolder);
    // Extract again, the window still showing the folder's name.
    EXPECT_EQ(narrow(sfx::startDestination(plan, first, first != plan.destination, host, failure)), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // Something put inside it meanwhile: not empty, so it stays, and the next try takes a new name.
    WriteBytes(own / "Acme Setup" / "planted.dll", "x");
    host.startableAnswers = {false};
    EXPECT_EQ(sfx::prepareDestination(first, true, true, plan, host, reason), Step::Failed);
    EXPECT_EQ(ReadBytes(own / "Acme Setup" / "planted.dll"), "x");
    EXPECT_EQ(narrow(sfx::startDestination(plan, first, false, host, failure)), folder + " (2)");
}

// What the archive itself rules out before anything runs: a comment that
// fails its checksum (the reader says so; no text is matched), programs to
// run from an archive that continues in volumes beside the self-extractor.
TEST(SfxSetup, DamagedCommentsAndVolumesBesideRunNothing) {
    const std::string script = "Path=C:\\Acme\nSetup=setup.exe\n";
    const auto bytes = [&](const std::string& comment) {
        return rartest::writeRar5Bytes({rartest::commentEntry(comment), file("setup.exe", "MZ")});
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        int code;
        std::wstring reason;
    } cases[] = {
        {"whole", bytes(script), sfx::kAllDone, L""},
        {"damaged comment", damaged(bytes(script), "Setup"), sfx::kUnreadable,
         std::wstring(sfx::text::CommentUnreadable) + L" (its checksum does not match)"},
        {"damaged comment without a script", damaged(bytes("Hello"), "Hello"), sfx::kUnreadable,
         std::wstring(sfx::text::CommentUnreadable) + L" (its checksum does not match)"},
        {"volumes beside, with a program", rartest::markVolume(bytes(script), false), sfx::kSetupFailed,
         sfx::text::VolumesBeside},
        {"volumes beside, the last one", rartest::markVolume(bytes("Presetup=a.exe"), true), sfx::kSetupFailed,
         sfx::text::VolumesBeside},
        {"volumes beside, nothing to run", rartest::markVolume(bytes("Path=C:\\Acme"), false), sfx::kAllDone, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = rar::Archive::open(rar::makeMemorySource(c.archive), nullptr, {});
        std::wstring why;
        EXPECT_EQ(sfx::archiveRefusal(*a, sfx::readSetupScript(a->comment()), why), c.code);
        EXPECT_EQ(why, c.reason);
    }
}

// Update asks about the file on disk, not its escaped name; what it leaves
// out, and what is kept, is decoded all the same: damage there is never all
// done, and no Setup runs after it.
TEST(SfxSetup, WhatIsLeftOutOrKeptIsStillChecked) {
    const std::string bidi = "\xe2\x80\xae"
                             "fdp.exe"; // shown escaped
    brevix::test::TempFolder dest("sfxsetup");
    const std::vector<uint8_t> whole =
        rartest::writeRar5Bytes({file(bidi, "new-b", 1700000000), file("setup.exe", "MZ"), file("keep.txt", "new-k")});
    const utimbuf later{1800000000, 1800000000};
    struct Case {
        const char* what;
        std::string script;
        sfx::Existing existing;
        bool damage;
        int exitCode;
    } cases[] = {
        {"Update: the newer file there is left alone", "Update=U\nSetup=setup.exe", sfx::Existing::Replace, false,
         sfx::kAllDone},
        {"Update: what it leaves out is damaged", "Update=U\nSetup=setup.exe", sfx::Existing::Replace, true,
         sfx::kSomeFailed},
        {"kept (Overwrite=2, -o-, No)", "Setup=setup.exe", sfx::Existing::Keep, false, sfx::kAllDone},
        {"kept and damaged", "Setup=setup.exe", sfx::Existing::Keep, true, sfx::kSomeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest / "setup.exe");
        WriteBytes(dest / bidi, "mine");
        WriteBytes(dest / "keep.txt", "mine");
        utime((dest / bidi).c_str(), &later);
        utime((dest / "keep.txt").c_str(), &later);
        sfx::Switches sw;
        sw.destination = dest.Path().wstring();
        RecordingHost host(dest / "sys");
        sfx::Existing existing = c.existing;
        const auto archive = c.damage ? damaged(damaged(whole, "new-b"), "new-k") : whole;
        const Installed r = installFrom(c.script, archive, L"", host, sw, nullptr, &existing);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(ReadBytes(dest / bidi), "mine");
        EXPECT_EQ(ReadBytes(dest / "keep.txt"), "mine");
        EXPECT_EQ(host.started.size(), c.damage ? 0u : 1u);
        if (c.damage) {
            ASSERT_EQ(r.outcome.problems.size(), 2u);
            EXPECT_EQ(r.outcome.problems[0].name, L"\\u202efdp.exe");
            EXPECT_EQ(r.outcome.problems[0].reason, sfx::text::ChecksumBad);
            EXPECT_NE(sfx::summary(r.outcome, dest.Path().wstring()).find(sfx::text::NotExtracted), std::wstring::npos);
        } else {
            EXPECT_TRUE(r.outcome.problems.empty());
        }
    }
}
