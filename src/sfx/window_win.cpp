// The main window: destination, Extract and Cancel, progress, and the
// extraction thread it starts.
#include "sfx/module_win.hpp"

#include <commctrl.h>
#include <objbase.h>

#include "sfx/resource.h"
#include "sfx/setup_texts.hpp"
#include "sfx/system.hpp"
#include "winapi/folder_browser.hpp"

namespace sfx {

namespace {

// The destination as typed, without blanks and quotes around it.
std::wstring typedDestination(HWND dlg) {
    std::wstring s = windowText(GetDlgItem(dlg, IDC_DEST));
    trim(s);
    return s;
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

// Whether extraction may start in dest: made, or else the person was told
// why not, or a run with administrator rights took over (the dialog then
// ends with its exit code).
bool destinationReady(Session& s, const std::wstring& dest) {
    Install& in = *s.install;
    std::wstring reason;
    const DestinationStep step = prepareDestination(dest, true, runsPrograms(in.script), in.plan, in.host, reason);
    if (step == DestinationStep::Ready) return true;
    if (step == DestinationStep::Elevate) {
        unsigned long code = kDeclined;
        const bool ran = MessageBoxW(s.dlg, fill(text::AskElevate, dest).c_str(), in.title.c_str(),
                                     MB_YESNO | MB_ICONWARNING) == IDYES &&
                         runElevated(in, elevatedArguments(dest, *in.switches, in.plan), s.dlg, code);
        // Nothing is extracted by this run into what it made, whatever came of it.
        removeMadeFolders(in.plan, in.host);
        if (ran) {
            EndDialog(s.dlg, INT_PTR(code));
            return false;
        }
        // A No here or at the consent prompt: back to the window, another folder may do.
        if (code == kDeclined) return false;
        reason = elevationFailure(code);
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

// The window as it opens: texts, icon, the comment, what the script asks of it.
void showStart(HWND dlg, Session& s) {
    s.dlg = dlg;
    s.install->host.owner = dlg;
    const SetupScript& script = s.install->script;
    SetWindowTextW(dlg, s.install->title.c_str());
    HICON icon = LoadIconW(g_instance, MAKEINTRESOURCEW(IDI_SFX));
    SendMessageW(dlg, WM_SETICON, ICON_BIG, LPARAM(icon));
    SendMessageW(dlg, WM_SETICON, ICON_SMALL, LPARAM(icon));
    setTexts(dlg, {{IDC_ARCHIVE_LABEL, text::ArchiveLabel},
                   {IDC_ARCHIVE, s.archiveName},
                   {IDC_DEST_LABEL, text::DestLabel},
                   {IDC_DEST, s.destination.c_str()},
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
    if (s.install->plan.temp)
        for (int id : {IDC_DEST, IDC_BROWSE}) EnableWindow(GetDlgItem(dlg, id), FALSE);
    // Silent=1: no start window, extraction begins at once.
    if (s.install->plan.silent == 1) PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dlg);
    // Enter extracts at once: the focus starts on the default button.
    SetFocus(GetDlgItem(dlg, IDOK));
}

// The extraction thread's progress: the current file and the bar.
void showProgress(HWND dlg, Session& s) {
    bool changed;
    uint64_t done, total;
    {
        const brevix::winapi::Lock held(s.lock);
        s.posted = 0;
        changed = !s.current.empty() && s.current != s.shown;
        if (changed) s.shown = s.current;
        done = s.done;
        total = s.total;
    }
    if (changed) SetDlgItemTextW(dlg, IDC_CURRENT, s.shown.c_str());
    const int pos = total ? int(done * 1000 / total) : 0;
    SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, WPARAM(pos), 0);
}

// The extraction thread has ended: the summary, then the window closes with the run's exit code.
void showEnd(HWND dlg, Session& s) {
    WaitForSingleObject(s.worker.Get(), INFINITE);
    s.worker.Reset();
    const Outcome& o = s.outcome;
    if (o.exitCode != kCancelled) SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, 1000, 0);
    const Install& in = *s.install;
    if (!in.failure.empty()) {
        tell(false, text::CannotRun, in.failure.c_str(), dlg);
    } else if (in.script.setup.empty() || o.exitCode != kAllDone || !o.problems.empty()) {
        // After a setup program ran, it speaks for itself.
        const UINT icon = o.exitCode == kAllDone ? MB_ICONINFORMATION : MB_ICONWARNING;
        MessageBoxW(dlg, summary(o, s.destination).c_str(), text::Title, icon);
    }
    if (!in.notice.empty()) MessageBoxW(dlg, in.notice.c_str(), text::Title, MB_ICONWARNING);
    EndDialog(dlg, in.exitCode);
}

INT_PTR mainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        showStart(dlg, *reinterpret_cast<Session*>(lp));
        return FALSE;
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
    case kMsgProgress: showProgress(dlg, *s); return TRUE;
    case kMsgCommentTop: showCommentFromTop(dlg); return TRUE;
    case kMsgOverwrite:
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT,
                          INT_PTR(showOverwriteDialog(dlg, *reinterpret_cast<const std::wstring*>(lp))));
        return TRUE;
    case kMsgPassword:
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, showPasswordDialog(dlg, *reinterpret_cast<PasswordRequest*>(lp)));
        return TRUE;
    case kMsgDone: showEnd(dlg, *s); return TRUE;
    }
    return FALSE;
}

} // namespace

int showMainWindow(Session& s) {
    const INT_PTR code =
        DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, guarded<mainProc>, LPARAM(&s));
    return code < 0 ? kUnreadable : int(code);
}

} // namespace sfx
