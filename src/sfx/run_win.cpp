// The self-extractor module's start: the command line, the archive found
// after its own program image, the setup script's questions, then the
// silent run or the window.
#include "sfx/module_win.hpp"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "sfx/output.hpp"
#include "sfx/setup_texts.hpp"
#include "sfx/system.hpp"
#include "sfx/web_mark.hpp"
#include "winapi/program_path.hpp"
#include "winapi/system_dll.hpp"

namespace sfx {

HINSTANCE g_instance;

namespace {

// The archive starts this far at most after the end of the program image
// (modules are padded with zeros up to a fixed size); brevixc checks the same reach.
constexpr uint64_t kScanLimit = rar::kSfxArchiveReach;

// The file name at the end of path, inside path's own text.
const wchar_t* fileNameOf(const std::wstring& path) {
    return path.c_str() + (path.find_last_of(L"\\/") + 1);
}

// The command line's switches, and what is not one.
Settings readCommandLine() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const brevix::winapi::LocalMemory held(argv);
    return parse(argc, argv);
}

// The help, after the switch that was not one when there was one; the exit code.
int showHelp(const Settings& settings) {
    std::wstring help;
    if (!settings.badOption.empty()) {
        help = settings.badOption;
        help += L"?\n\n";
    }
    help += text::Help;
    if (!writeStd(STD_OUTPUT_HANDLE, help))
        MessageBoxW(nullptr, help.c_str(), text::Title, settings.help ? MB_ICONINFORMATION : MB_ICONWARNING);
    return settings.help ? kAllDone : kUnreadable;
}

// The archive after the module's program image, with the volumes beside it;
// null when there is none to extract (the person was told, exitCode says why).
std::unique_ptr<rar::Archive> openArchive(const std::wstring& self, bool silent, Passwords& passwords,
                                          const Host& asked, Volumes*& vols, int& exitCode, FileIdentity& identity) {
    exitCode = kUnreadable;
    unsigned long error = 0;
    std::shared_ptr<rar::ByteSource> file = openFile(self, error, &identity);
    if (!file) {
        std::wstring why = self;
        why += L'\n';
        why += systemReason(error);
        tell(silent, text::Unreadable, why.c_str());
        return nullptr;
    }
    const uint64_t start = imageEnd(*file);
    if (!start) {
        tell(silent, text::Unreadable, self.c_str());
        return nullptr;
    }
    auto volumes = std::make_unique<Volumes>(self);
    vols = volumes.get();
    rar::Options opt;
    opt.maxSfxScan = kScanLimit;
    opt.password = std::ref(passwords);
    try {
        return rar::Archive::openAppended(file, start, std::move(volumes), opt);
    } catch (const rar::Error& err) {
        if (asked.cancelled()) {
            exitCode = kCancelled;
        } else if (err.kind() == rar::ErrorKind::NotArchive && !rar::signatureBytesWithin(*file, start, kScanLimit)) {
            tell(silent, text::NoArchive);
        } else {
            tell(silent, text::Unreadable, reasonFor(err, nullptr, &vols->missing()).c_str());
            if (codeFor(err) == kPassword) exitCode = kPassword;
        }
    } catch (const std::exception&) {
        tell(silent, text::Unreadable, text::Damaged);
    }
    return nullptr;
}

// A comment that could not be read, or volumes beside: said before anything
// is written or run. kAllDone when the run goes on.
int refuseArchive(const rar::Archive& archive, bool silent, Install& install) {
    std::wstring why;
    const int refused = archiveRefusal(archive, install.script, why);
    if (refused == kSetupFailed) {
        tell(silent, text::CannotRun, why.c_str());
        return refused;
    }
    if (refused != kAllDone) {
        if (silent) {
            tell(true, text::Unreadable, why.c_str());
            return refused;
        }
        // The person may still take the files, knowing; nothing runs without the script.
        if (MessageBoxW(nullptr, (why + L"\n\n" + text::CommentAsk).c_str(), text::Title,
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return refused;
        install.damage = std::move(why);
    }
    return kAllDone;
}

// A text of the script as the window shows it: what could disguise it escaped, as the comment is.
std::wstring shownScriptText(const std::string& utf8) {
    return shownText(rar::displayText(utf8));
}

// The script's licence and TempMode's question, before anything is written;
// false when the person declined either.
bool accepted(const Install& install, const Settings& settings) {
    const SetupScript& script = install.script;
    const std::wstring& title = install.title;
    if (install.plan.askLicense) {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        const std::wstring licenseTitle = shownScriptText(script.licenseTitle);
        if (!showLicenseDialog((licenseTitle.empty() ? title : licenseTitle).c_str(), script.licenseText)) return false;
    }
    if (install.plan.temp) {
        const std::wstring& q = shownScriptText(script.tempQuestion);
        if (!q.empty() && !settings.silent && !settings.elevatedRun &&
            MessageBoxW(nullptr, q.c_str(),
                        script.tempTitle.empty() ? title.c_str() : shownScriptText(script.tempTitle).c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    return true;
}

// A silent run's destination into target, made and taking files; false when
// it is not (said on the standard error, or a run with administrator rights
// took over), with the run's exit code.
bool silentDestination(Install& install, const Settings& settings, std::wstring& target, int& exitCode) {
    exitCode = kSomeFailed;
    if (install.plan.temp) {
        target = install.plan.destination = install.host.makeTempFolder();
        if (target.empty()) tell(true, text::NoTempFolder);
        return !target.empty();
    }
    std::wstring failure;
    target = startDestination(install.plan, install.plan.destination, false, install.host, failure);
    if (target.empty() && !failure.empty()) {
        tell(true, failure.c_str());
        return false;
    }
    // Nothing is written before the destination is there and takes files.
    std::wstring reason;
    const DestinationStep step =
        prepareDestination(target, !settings.silent, runsPrograms(install.script), install.plan, install.host, reason);
    unsigned long code = 0;
    // Silent=2 without -s: the consent prompt is the only question.
    if (step == DestinationStep::Elevate) {
        const bool ran = runElevated(install, elevatedArguments(target, settings, install.plan), nullptr, code);
        // Nothing is extracted by this run into what it made, whatever came of it.
        removeMadeFolders(install.plan, install.host);
        if (ran) {
            exitCode = int(code);
            return false;
        }
        if (code == kDeclined) {
            exitCode = kCancelled;
            return false;
        }
        reason = elevationFailure(code);
    }
    if (step != DestinationStep::Ready) {
        std::wstring message;
        exitCode = destinationFailure(step, target, reason, message);
        tell(true, message.c_str());
        return false;
    }
    return true;
}

// -s, or Silent=2: no window and no question from here on; the exit code.
int runSilent(std::unique_ptr<rar::Archive>& archive, Install& install, const Settings& settings, Host& silentHost,
              Passwords& passwords, const Volumes& vols) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring target;
    int exitCode = kAllDone;
    if (!silentDestination(install, settings, target, exitCode)) return exitCode;
    const Outcome o =
        extractAndClose(archive, target, silentHost, passwords, install.plan.existing, vols.missing(), install);
    if (!install.notice.empty()) writeStd(STD_ERROR_HANDLE, install.notice, true);
    if (!install.failure.empty()) {
        tell(true, text::CannotRun, install.failure.c_str());
        return install.exitCode;
    }
    writeStd(o.exitCode ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, summary(o, target), true);
    return install.exitCode;
}

int run() {
    Settings settings = readCommandLine();
    if (settings.help || !settings.badOption.empty()) return showHelp(settings);
    const bool silent = settings.silent;
    const std::wstring self = brevix::winapi::ProgramPath();
    // Only the module starts itself so, elevated; anyone else gets the help.
    if (settings.elevatedRun && !WinSetupHost().elevated()) {
        tell(silent, kElevatedSwitch, text::Help);
        return kUnreadable;
    }
    loadWebMark(self);
    // -d as a full path: the plan takes it as it is (even when only blanks
    // and quotes were given, which leave nothing).
    const bool destinationGiven = !settings.destination.empty();
    if (destinationGiven) {
        trim(settings.destination);
        makeFull(settings.destination);
    }

    SilentHost silentHost;
    Session session;
    session.archiveName = fileNameOf(self);
    // The script may still make a run silent: the password questions go where routed says.
    RoutedHost routed;
    routed.to = silent ? static_cast<Host*>(&silentHost) : &session.host;
    Passwords passwords(routed);
    Volumes* vols = nullptr;
    int exitCode = kAllDone;
    FileIdentity identity;
    std::unique_ptr<rar::Archive> archive = openArchive(self, silent, passwords, routed, vols, exitCode, identity);
    if (!archive) return exitCode;

    // Read straight into its place: no script moved from one object to another.
    Install install{readSetupScript(archive->comment())};
    if (const int refused = refuseArchive(*archive, silent, install); refused != kAllDone) return refused;
    install.self = self;
    install.selfIdentity = identity;
    install.switches = &settings;
    // The module's path only where no -d was given (a -d that came to nothing stays empty).
    install.plan = planSetup(install.script, settings, destinationGiven ? std::wstring() : self, install.host);
    if (!install.plan.failure.empty()) {
        tell(silent, text::BadPath, install.plan.failure.c_str());
        return kSetupFailed;
    }
    install.title = install.script.hasTitle ? shownScriptText(install.script.title) : std::wstring(text::Title);
    if (!accepted(install, settings)) return kCancelled;
    install.host.title = install.title.c_str();
    if (silent || install.plan.silent == 2) {
        // Silent=2: as -s, the host that asks nothing from here on.
        routed.to = &silentHost;
        return runSilent(archive, install, settings, silentHost, passwords, *vols);
    }
    install.host.interactive = true;

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    session.archive = std::move(archive);
    session.destination = install.plan.destination;
    session.existing = install.plan.existing;
    session.install = &install;
    session.volumes = vols;
    session.passwords = &passwords;
    return showMainWindow(session);
}

} // namespace
} // namespace sfx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    brevix::winapi::RestrictSearch();
    sfx::g_instance = instance;
    return sfx::run();
}
