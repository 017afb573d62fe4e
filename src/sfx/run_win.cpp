// The self-extractor module's start: the command line, the archive found
// after its own program image, the setup script's questions, then the
// silent run or the window.
#include "sfx/module_win.hpp"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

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

// A RAR signature within reach that the reader did not accept: a damaged
// archive rather than none. The bytes are tested one by one so that the
// module itself never holds the signature as a block.
bool signatureNear(rar::ByteSource& file, uint64_t start) {
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kScanLimit + 8, file.size() - std::min(file.size(), start))));
    if (buf.size() < 7 || file.readAt(start, buf.data(), buf.size()) != buf.size()) return false;
    for (size_t i = 0; i + 7 <= buf.size(); ++i)
        if (buf[i] == 'R' && buf[i + 1] == 'a' && buf[i + 2] == 'r' && buf[i + 3] == '!' && buf[i + 4] == 0x1a &&
            buf[i + 5] == 0x07 && buf[i + 6] <= 1)
            return true;
    return false;
}

int run() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Settings settings = parse(argc, argv);
    if (argv) LocalFree(argv);
    if (settings.help || !settings.badOption.empty()) {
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

    std::shared_ptr<rar::ByteSource> file = openFile(self);
    const uint64_t start = file ? imageEnd(*file) : 0;
    if (!start) {
        tell(silent, text::Unreadable, self.c_str());
        return kUnreadable;
    }
    auto volumes = std::make_unique<Volumes>(self);
    Volumes* vols = volumes.get();
    rar::Options opt;
    opt.maxSfxScan = kScanLimit;
    opt.password = std::ref(passwords);
    std::unique_ptr<rar::Archive> archive;
    try {
        archive = rar::Archive::openAppended(file, start, std::move(volumes), opt);
    } catch (const rar::Error& err) {
        if (session.host.cancelled()) return kCancelled;
        if (err.kind() == rar::ErrorKind::NotArchive && !signatureNear(*file, start)) {
            tell(silent, text::NoArchive);
            return kUnreadable;
        }
        tell(silent, text::Unreadable, reasonFor(err, nullptr, &vols->missing()).c_str());
        return codeFor(err) == kPassword ? kPassword : kUnreadable;
    } catch (const std::exception&) {
        tell(silent, text::Unreadable, text::Damaged);
        return kUnreadable;
    }

    // Read straight into its place: no script moved from one object to another.
    Install install{readSetupScript(archive->comment())};
    {
        // Damage or volumes beside: said before anything is written or run.
        std::wstring why;
        const int refused = archiveRefusal(*archive, install.script, why);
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
    }
    install.self = self;
    install.switches = &settings;
    // The module's path only where no -d was given (a -d that came to nothing stays empty).
    install.plan = planSetup(install.script, settings, destinationGiven ? std::wstring() : self, install.host);
    const SetupPlan& plan = install.plan;
    if (!plan.failure.empty()) {
        tell(silent, text::BadPath, plan.failure.c_str());
        return kSetupFailed;
    }
    // Shown as the comment is: what could disguise it escaped.
    const auto shown = [](const std::string& utf8) { return shownText(rar::displayText(utf8)); };
    if (install.script.hasTitle)
        install.title = shown(install.script.title);
    else
        install.title = text::Title;
    const std::wstring& title = install.title;
    if (plan.askLicense) {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        const std::wstring licenseTitle = shown(install.script.licenseTitle);
        if (!showLicenseDialog((licenseTitle.empty() ? title : licenseTitle).c_str(), install.script.licenseText))
            return kCancelled;
    }
    if (plan.temp) {
        const std::wstring& q = shown(install.script.tempQuestion);
        if (!q.empty() && !settings.silent && !settings.elevatedRun &&
            MessageBoxW(nullptr, q.c_str(),
                        install.script.tempTitle.empty() ? title.c_str() : shown(install.script.tempTitle).c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
            return kCancelled;
    }
    install.host.title = title.c_str();
    if (silent || plan.silent == 2) {
        // Silent=2: as -s, the host that asks nothing from here on.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        routed.to = &silentHost;
        std::wstring target;
        if (plan.temp) {
            target = install.plan.destination = install.host.makeTempFolder();
            if (target.empty()) {
                tell(true, text::NoTempFolder);
                return kSomeFailed;
            }
        } else {
            std::wstring failure;
            target = startDestination(install.plan, plan.destination, false, install.host, failure);
            if (target.empty() && !failure.empty()) {
                tell(true, failure.c_str());
                return kSomeFailed;
            }
            // Nothing is written before the destination is there and takes files.
            std::wstring reason;
            const DestinationStep step =
                prepareDestination(target, !silent, runsPrograms(install.script), install.host, reason);
            unsigned long code = 0;
            // Silent=2 without -s: the consent prompt is the only question.
            if (step == DestinationStep::Elevate) {
                if (runElevated(self, elevatedArguments(target, settings), nullptr, code)) return int(code);
                if (code == kDeclined) return kCancelled;
                reason = systemReason(code);
            }
            if (step != DestinationStep::Ready) {
                std::wstring message;
                const int exitCode = destinationFailure(step, target, reason, message);
                tell(true, message.c_str());
                return exitCode;
            }
        }
        const Outcome o =
            extractAndClose(archive, target, silentHost, passwords, plan.existing, vols->missing(), install);
        if (!install.notice.empty()) writeStd(STD_ERROR_HANDLE, install.notice, true);
        if (!install.failure.empty()) {
            tell(true, text::CannotRun, install.failure.c_str());
            return install.exitCode;
        }
        writeStd(o.exitCode ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, summary(o, target), true);
        return install.exitCode;
    }
    install.host.interactive = true;

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    session.archive = std::move(archive);
    session.destination = plan.destination;
    session.existing = plan.existing;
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
