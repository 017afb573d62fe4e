// The self-extractor module: finds the archive stored after its own program
// image and extracts it, in a window or silently (-s).
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rar/archive.hpp"
#include "sfx/files.hpp"
#include "sfx/job.hpp"
#include "sfx/output.hpp"
#include "sfx/resource.h"
#include "sfx/setup_texts.hpp"
#include "sfx/setup_win.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"
#include "sfx/web_mark.hpp"
#include "winapi/folder_browser.hpp"
#include "winapi/program_path.hpp"
#include "winapi/system_dll.hpp"
#include "winapi/unique_handle.hpp"
#include "winapi/utf.hpp"

namespace sfx {
namespace {

// The archive starts this far at most after the end of the program image
// (modules are padded with zeros up to a fixed size); brevixc checks the same reach.
constexpr uint64_t kScanLimit = rar::kSfxArchiveReach;

// The command line: the switches the script's plan reads, and what is not one.
struct Settings : Switches {
    bool help = false;
    std::wstring badOption;
};

Settings parse(int argc, wchar_t** argv) {
    Settings s;
    bool& overwriteGiven = s.overwriteGiven;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view a = argv[i];
        if (a.size() < 2 || (a[0] != L'-' && a[0] != L'/')) {
            s.badOption = a;
            continue;
        }
        const wchar_t c = wchar_t(towlower(a[1]));
        if ((a[1] == L'?' || c == L'h') && a.size() == 2)
            s.help = true;
        else if (c == L's' && a.size() == 2)
            s.silent = true;
        else if (a == kElevatedSwitch)
            s.elevatedRun = true;
        else if (c == L'd' && (a.size() > 2 || i + 1 < argc))
            s.destination = a.size() > 2 ? a.substr(2) : std::wstring_view(argv[++i]);
        else if (c == L'o' && a.size() == 3 && (a[2] == L'+' || a[2] == L'-')) {
            s.existing = a[2] == L'+' ? Existing::Replace : Existing::Keep;
            overwriteGiven = true;
        } else
            s.badOption = a;
    }
    if (s.silent && !overwriteGiven) s.existing = Existing::KeepAndReport;
    return s;
}

// The file name at the end of path, inside path's own text.
const wchar_t* fileNameOf(const std::wstring& path) {
    return path.c_str() + (path.find_last_of(L"\\/") + 1);
}

// p made a full path, in place; left as it is when the system cannot.
void makeFull(std::wstring& p) {
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (!n) return;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
    out.resize(n);
    p = std::move(out);
}

// Blanks and quotes off both ends, in place.
void trim(std::wstring& s) {
    while (!s.empty() && (s.back() == L' ' || s.back() == L'"')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'"')) ++i;
    s.resize(size_t(std::copy(s.begin() + i, s.end(), s.begin()) - s.begin()));
}

// Writes to the standard output or error if the caller gave us one (a GUI
// program has none when started from Explorer); line: with a line break.
bool writeStd(DWORD which, const std::wstring& s, bool line = false) {
    HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return false;
    std::string u = brevix::winapi::WideToUtf8(s);
    if (line) u += '\n';
    DWORD wrote = 0;
    return WriteFile(h, u.data(), DWORD(u.size()), &wrote, nullptr) != 0;
}

std::wstring windowText(HWND w) {
    std::wstring s(size_t(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(w, s.data(), int(s.size()))));
    return s;
}

// The destination as typed, without blanks and quotes around it.
std::wstring typedDestination(HWND dlg) {
    std::wstring s = windowText(GetDlgItem(dlg, IDC_DEST));
    trim(s);
    return s;
}

// Why nothing can be extracted, or what did not run; reason, when given, on
// a line of its own.
void tell(bool silent, const wchar_t* message, const wchar_t* reason = nullptr, HWND owner = nullptr) {
    std::wstring m = message;
    if (reason) {
        m += L'\n';
        m += reason;
    }
    if (silent)
        writeStd(STD_ERROR_HANDLE, m, true);
    else
        MessageBoxW(owner, m.c_str(), text::Title, MB_ICONERROR);
}

// ---------------------------------------------------------------- silent mode

class SilentHost : public Host {
  public:
    bool interactive() const override { return false; }
    Answer askOverwrite(const std::wstring&) override { return Answer::No; }
    bool askPassword(const std::wstring&, bool wrong, std::string& password) override {
        if (wrong) return false;
        // Only from the environment: a command line is visible to every user of the machine.
        wchar_t buf[1024];
        const DWORD n = GetEnvironmentVariableW(L"SFX_PASSWORD", buf, 1024);
        const bool ok = n > 0 && n < 1024;
        if (ok) {
            // Straight into the caller's string: no copy of our own is left behind.
            const int len = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
            rar::crypto::wipe(password);
            password.resize(size_t(len));
            WideCharToMultiByte(CP_UTF8, 0, buf, int(n), password.data(), len, nullptr, nullptr);
            // Nothing we start needs it: overwrite our environment's copy, then drop it.
            for (DWORD i = 0; i < n; ++i) buf[i] = L'*';
            SetEnvironmentVariableW(L"SFX_PASSWORD", buf);
            SetEnvironmentVariableW(L"SFX_PASSWORD", nullptr);
        }
        rar::crypto::wipe(buf, sizeof buf);
        return ok;
    }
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

// What the archive comment's setup script asks of this run.
struct Install {
    SetupScript script;
    SetupPlan plan;
    WinSetupHost host;
    std::wstring title;   // the windows' title: the script's, or ours
    std::wstring failure; // the program that did not start, and why
    std::wstring notice;  // what TempMode left behind
    std::wstring self;    // the module's own file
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
                        Passwords& passwords, Existing existing, const std::wstring& missingVolume, Install& in) {
    Outcome o;
    std::wstring failed;
    try {
        Output out = openOutput(destination);
        std::vector<Problem> refused;
        ProgramsRun pre = beforeExtraction(in.script, in.plan, destination, out, in.host, refused);
        if (!pre.failure.empty()) {
            in.failure = std::move(pre.failure);
            in.exitCode = pre.exitCode;
        } else {
            const auto skip = [&](const rar::Entry& e, const std::wstring& path) {
                return updateSkips(in.plan.update, e, path, in.host);
            };
            o = extractAll(*archive, out, host, passwords, existing, &missingVolume, skip);
            // Never all done when the comment was lost.
            if (!in.damage.empty()) refused.insert(refused.begin(), {text::ArchiveWord, in.damage});
            if (!refused.empty()) {
                // What Delete refused comes first.
                for (Problem& p : o.problems) refused.push_back(std::move(p));
                o.problems.swap(refused);
                if (o.exitCode == kAllDone) o.exitCode = kSomeFailed;
            }
        }
    } catch (const rar::Error& err) {
        failed = reasonFor(err, nullptr, nullptr);
    } catch (const std::exception&) {
        failed = text::WriteFailed;
    }
    if (!failed.empty()) {
        o.problems.push_back({destination, std::move(failed)});
        o.exitCode = kSomeFailed;
    }
    archive.reset();
    passwords.forget();
    if (!in.failure.empty()) {
        if (in.plan.temp) in.notice = removeTempFolder(destination, in.host);
    } else {
        in.exitCode = afterExtraction(in.script, in.plan, destination, o, in.host, in.failure, in.notice);
    }
    return o;
}

// The module's own file started again with administrator rights, with
// arguments, and waited for (owner's messages handled meanwhile); false with
// the system's code when it did not start (kDeclined: the person said No).
bool runElevated(const std::wstring& self, const std::wstring& arguments, HWND owner, unsigned long& code) {
    // Held against writing, renaming and removal until that run has ended:
    // what starts elevated is the file the person opened.
    brevix::winapi::FileHandle held(
        CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!held) {
        code = GetLastError();
        return false;
    }
    wchar_t path[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleW(held.Get(), path, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    const bool plain = n > 4 && n < MAX_PATH + 4 && path[5] == L':';
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    sei.hwnd = owner;
    sei.lpVerb = L"runas";
    sei.lpFile = plain ? path + 4 : self.c_str();
    sei.lpParameters = arguments.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        code = GetLastError();
        return false;
    }
    const brevix::winapi::KernelHandle process(sei.hProcess);
    if (owner) ShowWindow(owner, SW_HIDE);
    HANDLE h = process.Get();
    while (h && MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    DWORD exit = kUnreadable;
    if (h) GetExitCodeProcess(h, &exit);
    code = exit;
    return true;
}

bool runsPrograms(const SetupScript& s) {
    return !s.setup.empty() || !s.presetup.empty();
}

// ---------------------------------------------------------------- window mode

constexpr UINT kMsgProgress = WM_APP + 1;
constexpr UINT kMsgOverwrite = WM_APP + 2;
constexpr UINT kMsgPassword = WM_APP + 3;
constexpr UINT kMsgDone = WM_APP + 4;
constexpr UINT kMsgCommentTop = WM_APP + 5;

HINSTANCE g_instance;

void setTexts(HWND dlg, std::initializer_list<std::pair<int, const wchar_t*>> texts) {
    for (const auto& [id, t] : texts) SetDlgItemTextW(dlg, id, t);
}

struct PasswordRequest {
    const std::wstring& entry;
    bool wrong;
    // The asker's string: what is typed goes straight there, with no copy of ours.
    std::string& password;
};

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

INT_PTR passwordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* req = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        req = reinterpret_cast<PasswordRequest*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        SetWindowTextW(dlg, text::PasswordTitle);
        std::wstring prompt;
        if (!req->wrong) {
            prompt = req->entry.empty() ? std::wstring(text::PasswordArchive) : fill(text::PasswordFile, req->entry);
        } else {
            if (!req->entry.empty()) {
                prompt = req->entry;
                prompt += L'\n';
            }
            prompt += text::PasswordWrong;
        }
        setTexts(dlg, {{IDC_PROMPT, prompt.c_str()}, {IDOK, text::Ok}, {IDCANCEL, text::Cancel}});
        SetForegroundWindow(dlg);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            const HWND edit = GetDlgItem(dlg, IDC_PASSWORD);
            std::wstring typed = windowText(edit);
            rar::crypto::wipe(req->password);
            req->password = brevix::winapi::WideToUtf8(typed);
            // The edit control's buffer: overwritten in place (same length), then emptied.
            std::fill(typed.begin(), typed.end(), L'*');
            SetWindowTextW(edit, typed.c_str());
            SetWindowTextW(edit, L"");
            rar::crypto::wipe(typed.data(), typed.size() * sizeof(wchar_t));
            EndDialog(dlg, IDOK);
        } else if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    }
    return FALSE;
}

INT_PTR overwriteProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowTextW(dlg, text::OverwriteTitle);
        const std::wstring q = fill(text::OverwriteQuestion, *reinterpret_cast<const std::wstring*>(lp));
        setTexts(dlg, {{IDC_QUESTION, q.c_str()},
                       {IDYES, text::Yes},
                       {IDNO, text::No},
                       {IDC_YESALL, text::YesAll},
                       {IDC_NOALL, text::NoAll}});
        SendDlgItemMessageW(dlg, IDC_QICON, STM_SETICON, WPARAM(LoadIconW(nullptr, IDI_QUESTION)), 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDYES: EndDialog(dlg, INT_PTR(Answer::Yes)); break;
        case IDNO:
        case IDCANCEL: EndDialog(dlg, INT_PTR(Answer::No)); break;
        case IDC_YESALL: EndDialog(dlg, INT_PTR(Answer::YesToAll)); break;
        case IDC_NOALL: EndDialog(dlg, INT_PTR(Answer::NoToAll)); break;
        }
        return TRUE;
    }
    return FALSE;
}

// Text for an edit box: its line breaks as CR LF, what could disguise it escaped.
std::wstring editText(const std::string& utf8) {
    std::wstring text;
    for (wchar_t c : brevix::winapi::Utf8ToWide(rar::displayText(utf8))) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

struct LicenseRequest {
    const wchar_t* title;
    const std::string& text;
};

INT_PTR licenseProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto& req = *reinterpret_cast<const LicenseRequest*>(lp);
        SetWindowTextW(dlg, req.title);
        const HWND box = GetDlgItem(dlg, IDC_LICENSE);
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(box, editText(req.text).c_str());
        setTexts(dlg, {{IDOK, text::Accept}, {IDCANCEL, text::DoNotAccept}});
        SetForegroundWindow(dlg);
        // Nobody accepts by pressing Enter: the focus starts on "I do not accept".
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

bool showPasswordDialog(HWND owner, PasswordRequest& req) {
    return DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_PASSWORD), owner, guarded<passwordProc>, LPARAM(&req)) ==
           IDOK;
}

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

class Session {
  public:
    Session() : host(*this) { InitializeCriticalSection(&lock); }
    ~Session() { DeleteCriticalSection(&lock); }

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

    CRITICAL_SECTION lock;
    std::wstring current; // guarded by lock
    uint64_t done = 0, total = 0;
    LONG posted = 0;
    std::wstring shown;
};

Answer WindowHost::askOverwrite(const std::wstring& path) {
    return Answer(SendMessageW(s_.dlg, kMsgOverwrite, 0, LPARAM(&path)));
}

bool WindowHost::askPassword(const std::wstring& entry, bool wrong, std::string& password) {
    PasswordRequest req{entry, wrong, password};
    const bool given = GetCurrentThreadId() == s_.uiThread ? showPasswordDialog(s_.dlg, req)
                                                           : SendMessageW(s_.dlg, kMsgPassword, 0, LPARAM(&req)) != 0;
    // Cancel at the question ends the run, as the Cancel button does.
    if (!given) InterlockedExchange(&s_.cancel, 1);
    return given;
}

bool WindowHost::cancelled() const {
    return s_.cancel != 0;
}

bool WindowHost::progress(const std::wstring& current, uint64_t done, uint64_t total) {
    if (s_.cancel) return false;
    EnterCriticalSection(&s_.lock);
    s_.current = current;
    s_.done = done;
    s_.total = total;
    const bool post = !s_.posted;
    s_.posted = 1;
    LeaveCriticalSection(&s_.lock);
    if (post) PostMessageW(s_.dlg, kMsgProgress, 0, 0);
    return !s_.cancel;
}

DWORD WINAPI extractThread(void* p) {
    Session& s = *static_cast<Session*>(p);
    // Shortcuts are made through the shell's link object, on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    s.outcome =
        extractAndClose(s.archive, s.destination, s.host, *s.passwords, s.existing, s.volumes->missing(), *s.install);
    PostMessageW(s.dlg, kMsgDone, 0, 0);
    return 0;
}

void browse(HWND dlg) {
    brevix::winapi::FolderBrowse o;
    o.title = text::BrowseTitle;
    o.start = typedDestination(dlg);
    o.onlyFileSystem = true;
    std::wstring chosen;
    if (brevix::winapi::BrowseForFolder(dlg, o, chosen)) SetDlgItemTextW(dlg, IDC_DEST, chosen.c_str());
}

// Where a control sits in its dialog's client area.
RECT placeOf(HWND dlg, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The archive's comment, as plain text in a read-only box above the
// destination: as tall as its lines, up to ten, then it scrolls. The controls
// below move down and the window grows by as much.
void showComment(HWND dlg, const std::string& comment) {
    // Line breaks kept; every other control character and bidirectional mark shown as an escape.
    std::wstring text = editText(comment);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    const HWND box = GetDlgItem(dlg, IDC_COMMENT);
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextW(box, text.c_str());

    // The scroll bar only where there is something to scroll; without it the
    // lines wrap wider and can only become fewer.
    if (SendMessageW(box, EM_GETLINECOUNT, 0, 0) <= 10) ShowScrollBar(box, SB_VERT, FALSE);
    const int lines = std::clamp(int(SendMessageW(box, EM_GETLINECOUNT, 0, 0)), 1, 10);
    TEXTMETRICW tm{};
    const HDC dc = GetDC(box);
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(box, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const RECT outer = placeOf(dlg, box);
    RECT format;
    SendMessageW(box, EM_GETRECT, 0, LPARAM(&format));
    // Borders and margins: what the box's height adds to its text area.
    const int frame = (outer.bottom - outer.top) - (format.bottom - format.top);
    const int height = lines * tm.tmHeight + frame;
    SetWindowPos(box, nullptr, 0, 0, outer.right - outer.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Its first line in view once the window is up (Wine otherwise shows it scrolled to its end).
    SendMessageW(box, EM_SETSEL, 0, 0);
    PostMessageW(dlg, kMsgCommentTop, 0, 0);

    RECT gap{0, 0, 0, 7};
    MapDialogRect(dlg, &gap);
    const RECT label = placeOf(dlg, GetDlgItem(dlg, IDC_DEST_LABEL));
    const int shift = outer.top + height + gap.bottom - label.top;
    for (int id : {IDC_DEST_LABEL, IDC_DEST, IDC_BROWSE, IDC_CURRENT, IDC_PROGRESS, IDOK, IDCANCEL}) {
        const HWND w = GetDlgItem(dlg, id);
        const RECT r = placeOf(dlg, w);
        SetWindowPos(w, nullptr, r.left, r.top + shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT win;
    GetWindowRect(dlg, &win);
    SetWindowPos(dlg, nullptr, win.left, std::max(0L, win.top - shift / 2), win.right - win.left,
                 win.bottom - win.top + shift, SWP_NOZORDER | SWP_NOACTIVATE);
    SetDlgItemTextW(dlg, IDC_COMMENT_LABEL, text::CommentLabel);
    ShowWindow(GetDlgItem(dlg, IDC_COMMENT_LABEL), SW_SHOWNA);
    ShowWindow(box, SW_SHOWNA);
}

// Whether extraction may start in dest: made, or else the person was told
// why not, or a run with administrator rights took over (the dialog then
// ends with its exit code).
bool destinationReady(Session& s, const std::wstring& dest) {
    Install& in = *s.install;
    std::wstring reason;
    const DestinationStep step = prepareDestination(dest, true, runsPrograms(in.script), in.host, reason);
    if (step == DestinationStep::Ready) return true;
    if (step == DestinationStep::Elevate) {
        if (MessageBoxW(s.dlg, fill(text::AskElevate, dest).c_str(), in.title.c_str(), MB_YESNO | MB_ICONWARNING) !=
            IDYES)
            return false;
        unsigned long code = 0;
        if (runElevated(in.self, elevatedArguments(dest, *in.switches), s.dlg, code)) {
            EndDialog(s.dlg, INT_PTR(code));
            return false;
        }
        // A No at the consent prompt: back to the window, another folder may do.
        if (code == kDeclined) return false;
        reason = systemReason(code);
    }
    std::wstring message;
    destinationFailure(DestinationStep::Failed, dest, reason, message);
    tell(false, message.c_str(), nullptr, s.dlg);
    return false;
}

void start(Session& s) {
    std::wstring dest;
    if (s.install->plan.temp) {
        // Made only now: a run cancelled before this leaves none behind.
        dest = s.install->host.makeTempFolder();
        if (dest.empty()) {
            tell(false, text::NoTempFolder, nullptr, s.dlg);
            EndDialog(s.dlg, kSomeFailed);
            return;
        }
    } else {
        dest = typedDestination(s.dlg);
        if (dest.empty()) {
            MessageBoxW(s.dlg, text::NoFolder, text::Title, MB_ICONWARNING);
            return;
        }
        const bool changed = dest != s.install->plan.destination;
        makeFull(dest);
        std::wstring failure;
        dest = startDestination(s.install->plan, dest, changed, s.install->host, failure);
        if (dest.empty()) {
            tell(false, failure.c_str(), nullptr, s.dlg);
            return;
        }
        SetDlgItemTextW(s.dlg, IDC_DEST, dest.c_str());
        if (!destinationReady(s, dest)) return;
    }
    s.destination = std::move(dest);
    for (int id : {IDOK, IDC_BROWSE, IDC_DEST}) EnableWindow(GetDlgItem(s.dlg, id), FALSE);
    SetDlgItemTextW(s.dlg, IDC_CURRENT, text::Preparing);
    SetFocus(GetDlgItem(s.dlg, IDCANCEL));
    s.worker.Reset(CreateThread(nullptr, 0, extractThread, &s, 0, nullptr));
    if (!s.worker) extractThread(&s);
}

INT_PTR mainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<Session*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        s->dlg = dlg;
        s->install->host.owner = dlg;
        const SetupScript& script = s->install->script;
        SetWindowTextW(dlg, s->install->title.c_str());
        HICON icon = LoadIconW(g_instance, MAKEINTRESOURCEW(IDI_SFX));
        SendMessageW(dlg, WM_SETICON, ICON_BIG, LPARAM(icon));
        SendMessageW(dlg, WM_SETICON, ICON_SMALL, LPARAM(icon));
        setTexts(dlg, {{IDC_ARCHIVE_LABEL, text::ArchiveLabel},
                       {IDC_ARCHIVE, s->archiveName},
                       {IDC_DEST_LABEL, text::DestLabel},
                       {IDC_DEST, s->destination.c_str()},
                       {IDC_BROWSE, text::Browse},
                       {IDC_CURRENT, text::Ready},
                       {IDOK, text::Extract},
                       {IDCANCEL, text::Cancel}});
        SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETRANGE32, 0, 1000);
        // The comment's own text, then the script's Text; the line saying what runs afterwards.
        std::string shown = script.text;
        if (script.hasText) {
            if (!shown.empty()) shown += "\n\n";
            shown += htmlToText(script.windowText);
        }
        if (!shown.empty()) showComment(dlg, shown);
        const std::wstring after = afterExtractionLine(script);
        if (!after.empty()) SetDlgItemTextW(dlg, IDC_CURRENT, after.c_str());
        if (s->install->plan.temp)
            for (int id : {IDC_DEST, IDC_BROWSE}) EnableWindow(GetDlgItem(dlg, id), FALSE);
        // Silent=1: no start window, extraction begins at once.
        if (s->install->plan.silent == 1) PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        SetForegroundWindow(dlg);
        // Enter extracts at once: the focus starts on the default button.
        SetFocus(GetDlgItem(dlg, IDOK));
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK:
            if (!s->worker) start(*s);
            return TRUE;
        case IDCANCEL:
            if (s->worker) {
                // Stops at the next block; the thread then reports as usual.
                InterlockedExchange(&s->cancel, 1);
                EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
                SetDlgItemTextW(dlg, IDCANCEL, text::Cancelling);
            } else {
                EndDialog(dlg, kCancelled);
            }
            return TRUE;
        case IDC_BROWSE: browse(dlg); return TRUE;
        }
        return FALSE;
    case kMsgProgress: {
        EnterCriticalSection(&s->lock);
        s->posted = 0;
        const bool changed = !s->current.empty() && s->current != s->shown;
        if (changed) s->shown = s->current;
        const uint64_t done = s->done, total = s->total;
        LeaveCriticalSection(&s->lock);
        if (changed) SetDlgItemTextW(dlg, IDC_CURRENT, s->shown.c_str());
        const int pos = total ? int(done * 1000 / total) : 0;
        SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, WPARAM(pos), 0);
        return TRUE;
    }
    case kMsgCommentTop: {
        const HWND box = GetDlgItem(dlg, IDC_COMMENT);
        SendMessageW(box, EM_SETSEL, 0, 0);
        SendMessageW(box, EM_LINESCROLL, 0, -LPARAM(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0)));
        return TRUE;
    }
    case kMsgOverwrite:
        SetWindowLongPtrW(
            dlg, DWLP_MSGRESULT,
            DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_OVERWRITE), dlg, guarded<overwriteProc>, lp));
        return TRUE;
    case kMsgPassword:
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, showPasswordDialog(dlg, *reinterpret_cast<PasswordRequest*>(lp)));
        return TRUE;
    case kMsgDone: {
        WaitForSingleObject(s->worker.Get(), INFINITE);
        s->worker.Reset();
        const Outcome& o = s->outcome;
        if (o.exitCode != kCancelled) SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, 1000, 0);
        const Install& in = *s->install;
        if (!in.failure.empty()) {
            tell(false, text::CannotRun, in.failure.c_str(), dlg);
        } else if (in.script.setup.empty() || o.exitCode != kAllDone || !o.problems.empty()) {
            // After a setup program ran, it speaks for itself.
            const UINT icon = o.exitCode == kAllDone ? MB_ICONINFORMATION : MB_ICONWARNING;
            MessageBoxW(dlg, summary(o, s->destination).c_str(), text::Title, icon);
        }
        if (!in.notice.empty()) MessageBoxW(dlg, in.notice.c_str(), text::Title, MB_ICONWARNING);
        EndDialog(dlg, in.exitCode);
        return TRUE;
    }
    }
    return FALSE;
}

// ---------------------------------------------------------------- start-up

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
        LicenseRequest req{(licenseTitle.empty() ? title : licenseTitle).c_str(), install.script.licenseText};
        if (DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_LICENSE), nullptr, guarded<licenseProc>, LPARAM(&req)) !=
            IDOK)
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
    const INT_PTR code =
        DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, guarded<mainProc>, LPARAM(&session));
    return code < 0 ? kUnreadable : int(code);
}

} // namespace
} // namespace sfx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    brevix::winapi::RestrictSearch();
    sfx::g_instance = instance;
    return sfx::run();
}
