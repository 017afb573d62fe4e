#pragma once
// What the module's Win32 files share: the command line (switches_win.cpp),
// its messages (report_win.cpp), the run's steps around extraction
// (install_win.cpp), the hosts that answer the run's questions
// (hosts_win.cpp), the dialogs (dialogs_win.cpp) and the main window
// (window_win.cpp, its comment box in comment_box_win.cpp). Start-up is
// run_win.cpp.
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "rar/archive.hpp"
#include "sfx/files.hpp"
#include "sfx/job.hpp"
#include "sfx/setup_win.hpp"
#include "sfx/texts.hpp"
#include "winapi/critical_section.hpp"
#include "winapi/unique_handle.hpp"

namespace sfx {

// The module's own image, for its dialogs and icon.
extern HINSTANCE g_instance;

// ---------------------------------------------------------------- the command line

// The command line: the switches the script's plan reads, and what is not one.
struct Settings : Switches {
    bool help = false;
    std::wstring badOption;
};

Settings parse(int argc, wchar_t** argv);
// p made a full path, in place; left as it is when the system cannot.
void makeFull(std::wstring& p);
// Blanks and quotes off both ends, in place.
void trim(std::wstring& s);

// ---------------------------------------------------------------- messages

// Writes to the standard output or error if the caller gave us one (a GUI
// program has none when started from Explorer); line: with a line break.
bool writeStd(DWORD which, const std::wstring& s, bool line = false);
// Why nothing can be extracted, or what did not run; reason, when given, on
// a line of its own.
void tell(bool silent, const wchar_t* message, const wchar_t* reason = nullptr, HWND owner = nullptr);

// ---------------------------------------------------------------- the run around extraction

// What the archive comment's setup script asks of this run.
struct Install {
    SetupScript script;
    SetupPlan plan;
    WinSetupHost host;
    std::wstring title;   // the windows' title: the script's, or ours
    std::wstring failure; // the program that did not start, and why
    std::wstring notice;  // what TempMode left behind
    std::wstring self;    // the module's own file
    // The file self named when the archive was read from it: the one the
    // person opened, and the only one to start again elevated.
    FileIdentity selfIdentity;
    const Switches* switches = nullptr;
    std::wstring damage; // the comment that could not be read, extracted anyway
    // The run's: the extraction's, kSetupFailed, or with SetupCode the setup
    // program's. The Outcome keeps the extraction's, for its summary.
    int exitCode = kAllDone;
};

// Everything into destination, with the script's steps before and after.
// Then nothing reads the archive any more: the reader's copies of the
// password go with it, before the final message waits for the user.
Outcome extractAndClose(std::unique_ptr<rar::Archive>& archive, const std::wstring& destination, Host& host,
                        Passwords& passwords, Existing existing, const std::wstring& missingVolume, Install& in);
// The module's own file started again with administrator rights, with
// arguments, and waited for (owner's messages handled meanwhile); false with
// the system's code when it did not start (kDeclined: the person said No;
// kSelfChanged: another file has the module's name now).
bool runElevated(const Install& in, const std::wstring& arguments, HWND owner, unsigned long& code);
constexpr unsigned long kSelfChanged = ERROR_FILE_INVALID;
// Why the elevated run did not start, for the message.
std::wstring elevationFailure(unsigned long code);
inline bool runsPrograms(const SetupScript& s) {
    return !s.setup.empty() || !s.presetup.empty();
}

// ---------------------------------------------------------------- dialogs

std::wstring windowText(HWND w);
void setTexts(HWND dlg, std::initializer_list<std::pair<int, const wchar_t*>> texts);
// Text for an edit box: its line breaks as CR LF, what could disguise it escaped.
std::wstring editText(const std::string& utf8);

// Nothing may cross the system's dialog procedure: what a handler lets
// escape is shown, and the message counts as handled.
template <INT_PTR (*Proc)(HWND, UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK guarded(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    try {
        return Proc(dlg, msg, wp, lp);
    } catch (...) {
        MessageBoxW(dlg, text::Unexpected, text::Title, MB_ICONERROR);
        return TRUE;
    }
}

struct PasswordRequest {
    const std::wstring& entry;
    bool wrong;
    // The asker's string: what is typed goes straight there, with no copy of ours.
    std::string& password;
};

// Whether a password was given.
bool showPasswordDialog(HWND owner, PasswordRequest& req);
Answer showOverwriteDialog(HWND owner, const std::wstring& path);
// Whether the licence was accepted.
bool showLicenseDialog(const wchar_t* title, const std::string& text);

// ---------------------------------------------------------------- the hosts

// Asks nothing; the password only from the environment.
class SilentHost : public Host {
  public:
    bool interactive() const override { return false; }
    Answer askOverwrite(const std::wstring&) override { return Answer::No; }
    bool askPassword(const std::wstring&, bool wrong, std::string& password) override;
    bool progress(const std::wstring&, uint64_t, uint64_t) override { return true; }
};

// Passes the questions on to whichever host the run turned out to have.
class RoutedHost : public Host {
  public:
    bool interactive() const override { return to->interactive(); }
    Answer askOverwrite(const std::wstring& path) override { return to->askOverwrite(path); }
    bool askPassword(const std::wstring& entry, bool wrong, std::string& password) override {
        return to->askPassword(entry, wrong, password);
    }
    bool progress(const std::wstring& current, uint64_t done, uint64_t total) override {
        return to->progress(current, done, total);
    }
    bool cancelled() const override { return to->cancelled(); }
    Host* to = nullptr;
};

class Session;

// Asks from the extraction thread through the window's thread, which owns every dialog.
class WindowHost : public Host {
  public:
    explicit WindowHost(Session& s) : s_(s) {}
    bool interactive() const override { return true; }
    Answer askOverwrite(const std::wstring& path) override;
    bool askPassword(const std::wstring& entry, bool wrong, std::string& password) override;
    bool progress(const std::wstring& current, uint64_t done, uint64_t total) override;
    bool cancelled() const override;

  private:
    Session& s_;
};

// ---------------------------------------------------------------- the main window

// What the extraction thread sends the window's thread.
constexpr UINT kMsgProgress = WM_APP + 1;
constexpr UINT kMsgOverwrite = WM_APP + 2;
constexpr UINT kMsgPassword = WM_APP + 3;
constexpr UINT kMsgDone = WM_APP + 4;
constexpr UINT kMsgCommentTop = WM_APP + 5;

class Session {
  public:
    Session() : host(*this) {}

    WindowHost host;
    std::unique_ptr<rar::Archive> archive;
    Volumes* volumes = nullptr;
    Passwords* passwords = nullptr;
    const wchar_t* archiveName = nullptr; // inside the module's path
    std::wstring destination;
    Existing existing = Existing::Ask;
    DWORD uiThread = GetCurrentThreadId();
    HWND dlg = nullptr;
    brevix::winapi::KernelHandle worker;
    volatile LONG cancel = 0;
    Outcome outcome;
    Install* install = nullptr;

    brevix::winapi::CriticalSection lock;
    std::wstring current; // guarded by lock
    uint64_t done = 0, total = 0;
    LONG posted = 0;
    std::wstring shown;
};

// The main window, until the run ends: its exit code.
int showMainWindow(Session& s);
// The archive's comment, as plain text in a read-only box above the
// destination: as tall as its lines, up to ten, then it scrolls. The controls
// below move down and the window grows by as much.
void showComment(HWND dlg, const std::string& comment);
// Its first line in view (kMsgCommentTop, once the window is up).
void showCommentFromTop(HWND dlg);

} // namespace sfx
