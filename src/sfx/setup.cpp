// The setup script's decisions; see setup.hpp.
#include "sfx/setup.hpp"

#include "rar/extract/engine.hpp"
#include "sfx/setup_texts.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"

namespace sfx {

namespace {

// The script's UTF-8 as the system's text (shownText converts, it escapes nothing).
std::wstring wide(const std::string& s) {
    return shownText(s);
}

bool separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool driveLetter(const std::wstring& p) {
    return p.size() >= 2 && p[1] == L':' && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
}

// A full path: X:\..., \\server\share\... or \\?\...; nothing that depends on
// which drive is current or on a drive's current folder.
bool absolute(const std::wstring& p) {
    if (driveLetter(p)) return p.size() >= 3 && separator(p[2]);
    if (p.size() < 3 || !separator(p[0]) || !separator(p[1])) return false;
    if (p.size() >= 4 && p[2] == L'?' && separator(p[3])) return true;
    // \\server\share: both named; "." and "?" are no servers.
    size_t server = 2;
    while (server < p.size() && !separator(p[server])) ++server;
    const std::wstring_view name(p.data() + 2, server - 2);
    if (name.empty() || name == L"." || name == L"?" || server + 1 >= p.size()) return false;
    return !separator(p[server + 1]);
}

// Why a name that is not a full path but not relative either is not used
// (\x, C:x); null for one that is either.
const wchar_t* halfRooted(const std::wstring& p) {
    if (absolute(p)) return nullptr;
    if (!p.empty() && separator(p[0])) return text::RootRelative;
    return driveLetter(p) ? text::DriveRelative : nullptr;
}

// "name: why", the name escaped.
std::wstring failureOf(const std::string& name, const wchar_t* why) {
    std::wstring f = shownText(rar::displayName(name));
    f += L": ";
    f += why;
    return f;
}

// Whether name follows the rules of entry names (relative, no "..", no
// drive, no stream); parts then gets its components. One place that asks.
bool entryName(const std::string& name, rar::Parts& parts) {
    return rar::Extractor::checkName(name, &parts, true).empty() && !parts.empty();
}

// A file this run wrote, by its name in the script; empty when none.
std::wstring writtenFile(const std::string& name, const std::vector<WrittenFile>& written) {
    rar::Parts parts;
    if (!entryName(name, parts)) return {};
    const std::string key = writtenKey(parts);
    for (const WrittenFile& f : written)
        if (f.key == key) return f.path;
    return {};
}

} // namespace

SetupPlan planSetup(const SetupScript& s, const Switches& sw, const std::wstring& self, SetupHost& host) {
    SetupPlan p;
    p.silent = sw.silent ? 2 : s.silent;
    p.update = s.update;
    p.temp = s.tempMode;
    // The user accepts a licence; -s is the acceptance of whoever scripted the run.
    p.askLicense = s.license && !sw.silent && !sw.elevatedRun;
    // The elevated run continues what the person started: no start window again.
    if (sw.elevatedRun && p.silent == 0) p.silent = 1;
    if (p.temp) {
        // A folder of its own, made when extraction starts: Path and -d do not apply.
    } else if (!sw.destination.empty()) {
        p.destination = sw.destination;
        // The elevated run's -d is the first run's destination, whoever chose it.
        p.presetupInDestination = !sw.elevatedRun || sw.elevatedGiven;
    } else if (s.hasPath) {
        const std::wstring path = host.expand(wide(s.path));
        if (const wchar_t* why = halfRooted(path)) {
            p.failure = failureOf("Path=" + s.path, why);
            return p;
        }
        if (!absolute(path)) {
            p.destination = host.programFiles();
            p.destination += L'\\';
        }
        p.destination += path;
        p.presetupInDestination = true;
    } else if (!self.empty()) {
        // The folder of the .exe, whose root keeps its separator ("C:\").
        const size_t sep = self.find_last_of(L"\\/");
        p.destination = self.substr(0, sep == std::wstring::npos ? 0 : sep + (sep == 2 && self[1] == L':'));
        if (!s.setup.empty() || !s.presetup.empty()) {
            // Whatever lies beside the .exe (Downloads) may have been put there by anyone.
            std::wstring name = self.substr(sep + 1);
            const size_t dot = name.find_last_of(L'.');
            if (dot != std::wstring::npos && dot > 0) name.resize(dot);
            if (!p.destination.empty() && !separator(p.destination.back())) p.destination += self[sep];
            p.destination += name;
            p.newFolder = true;
        }
    }
    if (sw.overwriteGiven)
        p.existing = sw.existing;
    else if (s.overwrite == 1 || (s.overwrite < 0 && s.update))
        p.existing = Existing::Replace; // what Update selects is meant to replace what is there
    else if (s.overwrite == 2)
        p.existing = Existing::Keep;
    else
        p.existing = p.silent == 2 ? Existing::KeepAndReport : Existing::Ask;
    return p;
}

std::wstring startDestination(SetupPlan& plan, const std::wstring& chosen, bool changed, SetupHost& host,
                              std::wstring& failure) {
    if (changed) {
        plan.newFolder = false;
        plan.presetupInDestination = false;
        return chosen;
    }
    if (!plan.newFolder) return chosen;
    unsigned long error = 0;
    // A new folder is only made for programs to run in it: not one too deep for that.
    const bool tooDeep = !host.startableIn(chosen);
    // "NAME", then "NAME (2)", "NAME (3)"...: never a folder that was there.
    for (unsigned i = 1; i <= 100 && !tooDeep; ++i) {
        std::wstring path = chosen;
        if (i > 1) {
            path += L" (";
            path += decimal(i);
            path += L')';
        }
        if (host.makeNewFolder(path, error)) {
            // Made once: pressing Extract again after a refusal takes it as it
            // is, unless the refusal removed it.
            plan.newFolder = false;
            plan.madeNewFolder = true;
            plan.made.push_back(path);
            plan.destination = path;
            return path;
        }
        if (error) break;
    }
    failure = fill(text::CannotCreateFolder, chosen);
    failure += L'\n';
    failure += tooDeep ? text::TooDeep : error ? systemReason(error) : std::wstring(text::NameTaken);
    return {};
}

int archiveRefusal(const rar::Archive& a, const SetupScript& s, std::wstring& reason) {
    if (a.commentUnreadable()) {
        reason = text::CommentUnreadable;
        reason += L" (";
        reason += shownText(rar::displayName(a.commentError()));
        reason += L')';
        return kUnreadable;
    }
    if (a.isMultiVolume() && (!s.setup.empty() || !s.presetup.empty())) {
        reason = text::VolumesBeside;
        return kSetupFailed;
    }
    return kAllDone;
}

bool updateSkips(char update, const rar::Entry& e, const std::wstring& path, SetupHost& host) {
    if (!update) return false;
    int64_t ticks = 0;
    const bool there = host.fileTime(path, ticks);
    const bool newer = !there || (e.mtime.present && e.mtime.ticks > ticks);
    return update == 'U' ? there && !newer : !there || !newer;
}

std::vector<Problem> deleteListed(Output& out, const std::vector<std::string>& names) {
    std::vector<Problem> refused;
    for (const std::string& name : names) {
        try {
            out.remove(name);
        } catch (const rar::Error& err) {
            refused.push_back({shownText(rar::displayName(name)), reasonFor(err, &out, nullptr)});
        }
    }
    return refused;
}

std::wstring findProgram(const std::string& program, const std::wstring& lookIn,
                         const std::vector<WrittenFile>* written, SetupHost& host, const wchar_t** refusal) {
    const std::wstring name = wide(program);
    if (program.find('%') != std::string::npos || absolute(name) || halfRooted(name)) {
        const std::wstring expanded = host.expand(name);
        if (refusal) *refusal = halfRooted(expanded);
        // Only a full path is taken as written; what a variable made relative is not looked for.
        return absolute(expanded) ? expanded : std::wstring();
    }
    // A name that could leave the destination is looked for nowhere.
    rar::Parts parts;
    if (!entryName(program, parts)) return {};
    std::wstring found = written           ? writtenFile(program, *written)
                         : !lookIn.empty() ? host.fileIn(lookIn, name)
                                           : std::wstring();
    if (!found.empty()) return found;
    return parts.size() == 1 ? host.fileIn(host.systemFolder(), name) : std::wstring();
}

ProgramsRun runPrograms(const std::vector<SetupProgram>& programs, const std::wstring& destination,
                        const std::vector<WrittenFile>* written, bool waitLast, SetupHost& host, bool inDestination) {
    ProgramsRun r;
    for (size_t i = 0; i < programs.size(); ++i) {
        const SetupProgram& p = programs[i];
        const wchar_t* refusal = nullptr;
        const std::wstring path =
            findProgram(p.program, inDestination ? destination : std::wstring(), written, host, &refusal);
        const bool wait = waitLast || i + 1 < programs.size();
        unsigned long code = 0;
        bool started = false;
        if (!path.empty()) {
            const std::wstring arguments = wide(p.arguments);
            started = host.start(path, arguments, destination, wait, code);
            // Its manifest asks for administrator rights: the consent prompt decides.
            if (!started && code == kElevationRequired)
                started = host.startElevated(path, arguments, destination, wait, code);
        }
        if (started) {
            if (wait) {
                r.exitCode = int(code);
                const Waited w = host.waited();
                if (int(w) > int(r.waited)) r.waited = w;
            }
            continue;
        }
        const bool declined = !path.empty() && code == kDeclined;
        r.exitCode = declined ? kCancelled : kSetupFailed;
        r.failure = shownText(rar::displayName(p.program));
        r.failure += L": ";
        if (path.empty()) {
            r.failure += refusal ? refusal : text::ProgramNotFound;
        } else if (declined) {
            r.failure += text::AdminDeclined;
        } else {
            const std::wstring why = systemReason(code);
            r.failure += why.empty() ? decimal(code) : why;
        }
        return r;
    }
    return r;
}

ProgramsRun beforeExtraction(const SetupScript& s, const SetupPlan& plan, const std::wstring& destination, Output& out,
                             SetupHost& host, std::vector<Problem>& refused) {
    refused = deleteListed(out, s.deletes);
    return runPrograms(s.presetup, destination, nullptr, true, host, plan.presetupInDestination);
}

void makeShortcuts(const SetupScript& s, const std::wstring& destination, const std::vector<WrittenFile>& written,
                   SetupHost& host) {
    rar::Parts parts;
    for (const SetupShortcut& c : s.shortcuts) {
        if ((!c.folder.empty() && !entryName(c.folder, parts)) || !entryName(c.name, parts) || parts.size() != 1)
            continue;
        const std::wstring target = writtenFile(c.source, written);
        if (target.empty()) continue;
        host.makeShortcut(c.where, wide(c.folder), wide(c.name), target, destination, wide(c.description),
                          writtenFile(c.icon, written));
    }
}

int afterExtraction(const SetupScript& s, const SetupPlan& plan, const std::wstring& destination, const Outcome& o,
                    SetupHost& host, std::wstring& failure, std::wstring& notice) {
    int code = o.exitCode;
    if (code == kAllDone && !plan.temp) makeShortcuts(s, destination, o.written, host);
    Waited waited = Waited::Tree;
    // Only after a complete extraction: a setup program may miss its files otherwise.
    if (code == kAllDone && !s.setup.empty()) {
        ProgramsRun r = runPrograms(s.setup, destination, &o.written, s.setupCode || plan.temp, host);
        failure = std::move(r.failure);
        waited = r.waited;
        if (!failure.empty() || s.setupCode) code = r.exitCode;
    }
    if (plan.temp) {
        // A program the shell opened without a process may still read its
        // files; so may what an elevated one started (it could not join the
        // job): in the window the person says when the setup is over, -s
        // removes the folder once the program itself ended.
        const bool unsure = waited == Waited::Nothing || (waited == Waited::ProcessOnly && plan.silent != 2);
        if (unsure && !host.mayRemoveNow(destination, waited))
            notice = fill(text::TempKept, destination);
        else
            notice = removeTempFolder(destination, host);
    }
    return code;
}

std::wstring removeTempFolder(const std::wstring& folder, SetupHost& host) {
    const std::vector<Leftover> left = host.removeTree(folder);
    if (left.empty()) return {};
    std::wstring n = fill(text::TempLeft, folder);
    const size_t shown = left.size() > 12 ? 10 : left.size();
    for (size_t i = 0; i < shown; ++i) {
        n += L'\n';
        // Below our folder, names are the archive's (or the setup program's): escaped as any other.
        n += left[i].name.empty() ? folder : shownText(rar::displayName(left[i].name));
        n += L": ";
        n += left[i].reason;
    }
    if (shown < left.size()) {
        n += L'\n';
        n += fill(text::More, decimal(left.size() - shown));
    }
    return n;
}

DestinationStep prepareDestination(const std::wstring& folder, bool mayElevate, bool runsPrograms, SetupPlan& plan,
                                   SetupHost& host, std::wstring& reason) {
    // Too deep even before it is made: nothing is made.
    const bool tooDeep = runsPrograms && !host.startableIn(folder);
    const unsigned long code = tooDeep ? 0 : host.makeFolder(folder, plan.made);
    DestinationStep step = DestinationStep::Ready;
    if (tooDeep || (code == 0 && runsPrograms && !host.startableIn(folder))) {
        reason = text::TooDeep;
        step = DestinationStep::Failed;
    } else if (code) {
        reason = systemReason(code);
        if (reason.empty()) reason = decimal(code);
        // Denied to a process that is already elevated: rights would not help.
        step = code != kAccessDenied || host.elevated() ? DestinationStep::Failed
               : mayElevate                             ? DestinationStep::Elevate
                                                        : DestinationStep::NeedsAdmin;
    }
    if (step == DestinationStep::Failed || step == DestinationStep::NeedsAdmin) removeMadeFolders(plan, host);
    return step;
}

void removeMadeFolders(SetupPlan& plan, SetupHost& host) {
    for (size_t i = plan.made.size(); i > 0; --i) host.removeEmptyFolder(plan.made[i - 1]);
    plan.made.clear();
    if (plan.madeNewFolder) plan.newFolder = true;
    plan.madeNewFolder = false;
}

int destinationFailure(DestinationStep step, const std::wstring& folder, const std::wstring& reason,
                       std::wstring& message) {
    const bool admin = step == DestinationStep::NeedsAdmin;
    message = admin ? text::NeedsAdmin : text::CannotMakeFolder;
    message += L'\n';
    message += folder;
    message += L": ";
    message += reason;
    return admin ? kNeedsAdmin : kSomeFailed;
}

std::wstring elevatedArguments(const std::wstring& destination, const Switches& sw, const SetupPlan& plan) {
    // One argument, quoted; backslashes before the closing quote doubled, as
    // CommandLineToArgvW reads them (a folder holds no quote).
    std::wstring a = L"\"-d";
    a += destination;
    for (size_t i = destination.size(); i > 0 && destination[i - 1] == L'\\'; --i) a += L'\\';
    a += L"\" ";
    if (sw.overwriteGiven) a += sw.existing == Existing::Replace ? L"-o+ " : L"-o- ";
    a += plan.presetupInDestination ? kElevatedGivenSwitch : kElevatedSwitch;
    return a;
}

std::wstring afterExtractionLine(const SetupScript& s) {
    std::wstring what;
    for (const SetupProgram& p : s.setup) {
        if (!what.empty()) what += L"; ";
        what += shownText(rar::displayText(p.program));
        if (!p.arguments.empty()) {
            what += L' ';
            what += shownText(rar::displayText(p.arguments));
        }
    }
    if (!what.empty()) what = fill(text::AfterExtraction, what);
    return what;
}

} // namespace sfx
