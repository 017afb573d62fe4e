#pragma once
// What the setup script makes a run do, decided in portable code: the
// destination and the ways of treating existing files, the names Delete may
// remove, which programs run in what order, from where and with what, and the
// exit code. The system's part is behind SetupHost (setup_win.cpp in the
// modules, a recording host in the tests).
#include <cstdint>
#include <string>
#include <vector>

#include "sfx/job.hpp"
#include "sfx/output.hpp"
#include "sfx/setup_script.hpp"

namespace sfx {

// A program of the script could not be found or started.
constexpr int kSetupFailed = 5;
// The destination needs administrator rights this run does not have (-s).
constexpr int kNeedsAdmin = 6;

// Windows' error codes the decisions tell apart; the hosts answer with them.
constexpr unsigned long kAccessDenied = 5;        // ERROR_ACCESS_DENIED
constexpr unsigned long kElevationRequired = 740; // ERROR_ELEVATION_REQUIRED
constexpr unsigned long kDeclined = 1223;         // ERROR_CANCELLED: the consent prompt answered No

// What removal could not remove: its name below the folder removed, in UTF-8
// as the system gave it (empty: that folder itself), and why. Names made
// from archive entries: escaped when shown.
struct Leftover {
    std::string name;
    std::wstring reason;
};

// How far a program that was waited for could be followed: with every
// process it started (a job), itself alone (it could not join the job: an
// elevated one, a job of ours inside another on Windows 7), or not at all
// (the shell opened the file and gave no process).
enum class Waited { Tree, ProcessOnly, Nothing };

class SetupHost {
  public:
    virtual ~SetupHost() = default;
    // %NAME% environment variables expanded.
    virtual std::wstring expand(const std::wstring& s) = 0;
    // Where a relative Path lies.
    virtual std::wstring programFiles() = 0;
    // The full path of the file name (relative, already checked) in folder;
    // empty when there is no such file.
    virtual std::wstring fileIn(const std::wstring& folder, const std::wstring& name) = 0;
    virtual std::wstring systemFolder() = 0;
    // The modification time of the file at path; false when there is none.
    virtual bool fileTime(const std::wstring& path, int64_t& ticks) = 0;
    // Starts program (a full path): an executable as a process, another file
    // with the shell's default action, in folder. When wait, waits and puts
    // its exit code in code. False with the system's error code in code when
    // it does not start.
    virtual bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                       bool wait, unsigned long& code) = 0;
    // As start, with administrator rights through the shell (the consent
    // prompt); false with kDeclined when the person says no.
    virtual bool startElevated(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                               bool wait, unsigned long& code) = 0;
    // How far the last program started with wait was waited for.
    virtual Waited waited() = 0;
    // TempMode after a program that could not be waited for whole (waited:
    // Nothing, or in a window ProcessOnly): whether its folder may go now (the
    // window asks the person to say when the setup is over; with nobody to
    // ask, false: the folder is kept and reported).
    virtual bool mayRemoveNow(const std::wstring& folder, Waited waited) = 0;
    // A new folder under the temporary folder; empty when it cannot be made.
    virtual std::wstring makeTempFolder() = 0;
    // Makes the folder path, which may not be there yet: false when it cannot,
    // error then 0 when something already has that name, otherwise the
    // system's error code.
    virtual bool makeNewFolder(const std::wstring& path, unsigned long& error) = 0;
    // Removes folder and everything in it; links are removed, never followed.
    // What could not be removed, with why; empty when all is gone.
    virtual std::vector<Leftover> removeTree(const std::wstring& folder) = 0;
    // Makes folder with its missing parents and checks that a file can be
    // made in it: 0, or the system's error code. Each folder it made is
    // added to made, outermost first (also when it fails further on).
    virtual unsigned long makeFolder(const std::wstring& folder, std::vector<std::wstring>& made) = 0;
    // Removes the folder path when it is an empty folder this run may still
    // call its own (opened itself, not through a link, where its path says).
    virtual void removeEmptyFolder(const std::wstring& path) = 0;
    // Whether this process has administrator rights.
    virtual bool elevated() = 0;
    // Whether a program can be started with folder as its working folder:
    // Windows refuses one longer than MAX_PATH, unless its short form fits.
    // Asked before folder is made too: then whether it may fit once made.
    virtual bool startableIn(const std::wstring& folder) = 0;
    // NAME.lnk in the user's place where (D, S, P, T), in its subfolder
    // (relative, checked; made when missing), pointing to target.
    virtual bool makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name,
                              const std::wstring& target, const std::wstring& workingFolder,
                              const std::wstring& description, const std::wstring& icon) = 0;
};

// The command line's choices; its switches win over the script.
struct Switches {
    bool silent = false;
    bool overwriteGiven = false;
    Existing existing = Existing::Ask;
    std::wstring destination; // -d, full path; empty when not given
    // Started again elevated by a run that had the licence accepted (and
    // TempMode's question answered): extraction starts at once.
    bool elevatedRun = false;
    // ...and in the first run Path or -d had chosen the destination (not the
    // person, nor the new folder): a relative Presetup may lie there.
    bool elevatedGiven = false;
};

struct SetupPlan {
    int silent = 0; // 0 the start window, 1 progress and questions only, 2 no window
    Existing existing = Existing::Ask;
    char update = 0;
    std::wstring destination; // proposed; TempMode: made when extraction starts
    bool temp = false;
    bool askLicense = false;
    // The destination is a folder this run makes beside the self-extractor
    // (with a new name when that one is taken), unless the person chooses another.
    bool newFolder = false;
    // Path or -d chose the destination: a relative Presetup may lie there.
    bool presetupInDestination = false;
    // The folders this run made for the destination, outermost first (the new
    // folder is the first when made): removed again, when empty, if the run
    // stops before extracting into them.
    std::vector<std::wstring> made;
    bool madeNewFolder = false;
    std::wstring failure; // "Path: why" when Path cannot be used (kSetupFailed)
};

// self: the self-extractor's full path; empty when -d was given (even one
// that came to nothing). When the script runs a program and neither Path nor
// -d chose the destination, it is a new folder beside self, named after it:
// never the folder where anything may have been put beside it.
SetupPlan planSetup(const SetupScript& s, const Switches& sw, const std::wstring& self, SetupHost& host);

// When extraction starts, into the destination chosen: the plan's, or
// (changed) what the person typed instead, which is then taken as it is.
// The plan's new folder is made here. Empty, with why in failure, when it
// cannot be made.
std::wstring startDestination(SetupPlan& plan, const std::wstring& chosen, bool changed, SetupHost& host,
                              std::wstring& failure);

// What the archive itself rules out, before anything is written or run: a
// comment that could not be read (the script it may have held is lost:
// kUnreadable), or programs to run when the archive continues in volume
// files beside the self-extractor, which anyone may have put there
// (kSetupFailed). kAllDone when nothing is ruled out; why in reason.
int archiveRefusal(const rar::Archive& a, const SetupScript& s, std::wstring& reason);

// Whether Update leaves the entry out, given what is at path.
bool updateSkips(char update, const rar::Entry& e, const std::wstring& path, SetupHost& host);

// Delete: each name removed from the destination when the rules of entry
// names let it; what was refused or failed, with why.
std::vector<Problem> deleteListed(Output& out, const std::vector<std::string>& names);

// Where a program of the script is: a full path (X:\..., \\server\share\...,
// \\?\...) as written (after expansion); relative in lookIn, when given (for
// Setup only among the files this run wrote), then in the system folder.
// Empty when not found; refusal then says why a name rooted only halfway
// (\x, C:x) is not used.
std::wstring findProgram(const std::string& program, const std::wstring& lookIn,
                         const std::vector<WrittenFile>* written, SetupHost& host, const wchar_t** refusal = nullptr);

struct ProgramsRun {
    int exitCode = kAllDone; // kSetupFailed, kCancelled, or the last program's code with SetupCode
    std::wstring failure;    // "name: reason" of the program that did not start
    // Of the programs waited for, how far the one followed least was.
    Waited waited = Waited::Tree;
};

// Runs programs in order, each after the previous one ended, in the
// destination; the last one is waited for only when waitLast. A relative one
// is looked for in the destination only when inDestination. One that needs
// administrator rights is started again through the consent prompt; a "No"
// there ends the run as cancelled.
ProgramsRun runPrograms(const std::vector<SetupProgram>& programs, const std::wstring& destination,
                        const std::vector<WrittenFile>* written, bool waitLast, SetupHost& host,
                        bool inDestination = true);

// Before extraction, into out: Delete (what was refused goes to refused),
// then Presetup, waited for (from the destination only when Path or -d chose it).
ProgramsRun beforeExtraction(const SetupScript& s, const SetupPlan& plan, const std::wstring& destination, Output& out,
                             SetupHost& host, std::vector<Problem>& refused);

// After extraction: the shortcuts whose source this run wrote and whose
// folder and name follow the rules of entry names.
void makeShortcuts(const SetupScript& s, const std::wstring& destination, const std::vector<WrittenFile>& written,
                   SetupHost& host);

// After extraction: shortcuts and Setup when all went well (waited for with SetupCode or
// TempMode), then TempMode's folder removed. The run's exit code: the
// extraction's, kSetupFailed, or with SetupCode the last program's.
// notice: what the run left behind (TempMode's folder kept, or what of it
// could not be removed), empty when nothing.
int afterExtraction(const SetupScript& s, const SetupPlan& plan, const std::wstring& destination, const Outcome& o,
                    SetupHost& host, std::wstring& failure, std::wstring& notice);

// TempMode's folder removed; what was left of it, as a notice (empty when all went).
std::wstring removeTempFolder(const std::wstring& folder, SetupHost& host);

// The destination made before anything is written into it.
enum class DestinationStep {
    Ready,
    Elevate,    // it needs administrator rights: start again elevated (the window asks first)
    NeedsAdmin, // it needs administrator rights and this run may not ask for them (-s)
    Failed,     // it cannot be made; reason says why
};
// runsPrograms: the script starts programs there, so it must be a folder
// Windows starts programs in (checked before extracting, not after, and
// before anything is made when it cannot be one). What it made is recorded in
// plan.made; Failed and NeedsAdmin remove it again (Elevate: the caller, once
// the elevated run is over or did not start).
DestinationStep prepareDestination(const std::wstring& folder, bool mayElevate, bool runsPrograms, SetupPlan& plan,
                                   SetupHost& host, std::wstring& reason);

// The empty folders this run made for the destination removed, innermost
// first; a new folder beside the self-extractor is then made anew (under a
// new name if one is there by then) when extraction is asked for again.
void removeMadeFolders(SetupPlan& plan, SetupHost& host);

// For a destination that is not Ready (and not offered elevated): the
// message, naming the folder and the reason, and the run's exit code
// (kNeedsAdmin, or kSomeFailed).
int destinationFailure(DestinationStep step, const std::wstring& folder, const std::wstring& reason,
                       std::wstring& message);

// The command line of the run started again elevated: the destination, the
// overwrite mode given, and the answers this run already has (kElevatedSwitch,
// or kElevatedGivenSwitch when the plan takes a relative Presetup from the
// destination).
std::wstring elevatedArguments(const std::wstring& destination, const Switches& sw, const SetupPlan& plan);

// Carries the licence accepted and the TempMode question answered into the
// elevated run; honoured only by an elevated process (see README).
inline constexpr const wchar_t* kElevatedSwitch = L"-elevated";
// The same, for a destination that Path or -d chose in the first run: the -d
// that the elevated run gets does not say so by itself.
inline constexpr const wchar_t* kElevatedGivenSwitch = L"-elevated=given";

// The line the window shows before extraction: what runs afterwards
// (empty when nothing does).
std::wstring afterExtractionLine(const SetupScript& s);

} // namespace sfx
