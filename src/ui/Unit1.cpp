#include "ui/Unit1.hpp"
#include "core/failure.hpp"
#include "core/file_probe.hpp"
#include "core/path_rules.hpp"
#include "host/VNRegistry.hpp"
#include "host/startup.hpp"
#include "host/tool_entry.hpp"
#include "lang/language.hpp"
#include "ui/Unit2.hpp"
#include "ui/resource_ids.h"
#include "ui/win/application.hpp"
#include "winapi/shell_open.hpp"

#include <shellapi.h>

namespace brevix::ui {

TForm1* Form1 = nullptr;

namespace {
// The worker posts these; the WM_APP range is left to programs, so they do not clash with system
// messages.
constexpr UINT WM_COPY_PROGRESS = WM_APP + 1;
constexpr UINT WM_COPY_DONE = WM_APP + 2;
} // namespace

TForm1::TForm1() : Form(L"TForm1", L"Brevix", 374, 285) {
    Form1 = this;
    RadioGroup1.AddItem(L">&English");
    RadioGroup1.AddItem(L">&Italian");
    RadioGroup1.SetItemIndex(0);
    BitBtn1.SetBold(true);
    BitBtn1.SetGlyph(IDB_GLYPH_START, true);
    BitBtn1.SetEnabled(false);
    BitBtn2.SetGlyph(IDB_GLYPH_CANCEL, false);
    SpeedButton1.SetGlyph(IDB_GLYPH_OPEN);
    SpeedButton2.SetGlyph(IDB_GLYPH_FOLDER);
    SpeedButton3.SetGlyph(IDB_GLYPH_INFO);
    ProgressBar1.SetVisible(false);
    od1.DefaultExt = L"rar";
    od1.Filter = L"RAR (*.rar)|*.rar";

    sFile.OnChange = [this] { sFileChange(); };
    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
    SpeedButton3.OnClick = [this] { SpeedButton3Click(); };
    BitBtn1.OnClick = [this] { BitBtn1Click(); };
    BitBtn2.OnClick = [this] { BitBtn2Click(); };

    // Runs after the handlers are connected, so that setting the archive's text in there can reach
    // sFileChange.
    Guard([this] { FormCreate(); });
    DragAcceptFiles(Handle(), TRUE);
}

// Destroying a std::thread that is still joinable ends the program, so a running copy is told to
// stop and waited for.
TForm1::~TForm1() {
    abort_ = true;
    if (worker_.joinable()) worker_.join();
}

// The host start-up sequence runs here, while the window is still hidden. An
// end requested on the way takes effect when the message loop starts, so the
// later steps still run; an exception skips them and leaves the window usable.
void TForm1::FormCreate() {
    Application& app = Application::Instance();
    langFile_ = ChooseLangFile(ExeFolder() + L"lang\\", GetHostLangFile());
    const std::wstring hostDir = FindHostDir();
    const std::wstring mode = ProgramArgument(1);

    if (mode == L"-install") {
        if (!hostDir.empty())
            WriteToolEntry(BlankQuotes(hostDir) + L"\\tools.ini", PathForToolFile(ProgramArgument(0)), LangText(200));
        else
            app.ShowMessage(Handle(), L"Unable to find Varnisk: Brevix cannot be used as a VNTool.",
                            MB_OK | MB_ICONWARNING);
        app.Terminate();
    }
    if (mode == L"-setup") {
        WriteToolEntry(ProgramArgument(2) + L"\\tools.ini", L"\"" + PathForToolFile(ProgramArgument(0)) + L"\"",
                       LangText(200));
        app.Terminate();
    }
    if (mode == L"-uninstall") {
        if (!hostDir.empty()) RemoveToolEntry(BlankQuotes(hostDir) + L"\\tools.ini");
        app.Terminate();
    }
    if (mode != L"-rar") {
        ApplyTexts();
        return;
    }
    const std::wstring archive = ProgramArgument(2);
    if (!IsRarName(archive)) {
        app.ShowMessage(Handle(), LangText(210), MB_OK | MB_ICONERROR);
        app.Terminate();
        return;
    }
    sFile.SetText(archive);
    SpeedButton1.SetEnabled(false);
    archiveLocked = true;
    ApplyTexts();
}

void TForm1::ApplyTexts() {
    sFileLabel.SetCaption(LangText(100));
    SpeedButton1.SetHint(LangText(110));
    RadioGroup1.SetText(LangText(120));
    // Clearing first removes the constructor's two items, which would otherwise stay in front. The
    // order matters: BitBtn1Click takes index 1 as Italian and anything else as English.
    RadioGroup1.ClearItems();
    RadioGroup1.AddItem(LangText(130));
    RadioGroup1.AddItem(LangText(140));
    RadioGroup1.SetItemIndex(0);
    dFileLabel.SetCaption(LangText(150));
    SpeedButton2.SetHint(LangText(160));
    CheckBox1.SetText(LangText(170));
    BitBtn2.SetText(LangText(180));
    BitBtn1.SetText(LangText(190));
}

std::wstring TForm1::LangText(int id) {
    return ReadLangText(langFile_, id);
}

// A change of the archive also replaces the destination, even one chosen earlier by hand.
void TForm1::sFileChange() {
    BitBtn1.SetEnabled(!sFile.Text().empty());
    dFile.SetText(DestinationFor(sFile.Text()));
}

void TForm1::SpeedButton1Click() {
    if (od1.Execute(Handle())) sFile.SetText(od1.FileName);
}

void TForm1::SpeedButton2Click() {
    if (dir1.Execute(Handle())) dFile.SetText(DestinationInFolder(dir1.Selection, sFile.Text()));
}

void TForm1::SpeedButton3Click() {
    Form2->ShowModal();
}

void TForm1::FormDropFiles(HDROP drop) {
    std::wstring chosen;
    // The host's archive stays, and nothing changes while a copy runs.
    if (!archiveLocked && !worker_.joinable()) {
        // The first RAR file found wins. The length query leaves out the terminator, hence the +
        // 1, and the second call returns the characters copied, which trims it again: C:\a.rar has
        // 8, so the buffer is 9 and the name ends as 8.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count && chosen.empty(); ++i) {
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
            if (IsRarName(name) && FileFound(name)) chosen = name;
        }
    }
    DragFinish(drop);
    if (!chosen.empty()) sFile.SetText(chosen);
}

void TForm1::BitBtn2Click() {
    if (worker_.joinable()) {
        // During a copy, Cancel stops the copy; the window stays.
        abort_ = true;
        return;
    }
    Application::Instance().Terminate();
}

void TForm1::BitBtn1Click() {
    if (worker_.joinable() || !BitBtn1.Enabled()) return;
    const auto language = RadioGroup1.ItemIndex() == 1 ? SfxLanguage::Italian : SfxLanguage::English;
    const SfxJob job{ExeFolder() + SfxModuleName(language), sFile.Text(), dFile.Text(),
                     ShippedFiles(ProgramPath(), ExeFolder())};
    copiedTo_ = job.destination;
    testWhenDone_ = CheckBox1.Checked();
    // The shared fields are reset before the thread exists, so these writes cannot race with it.
    // total_ starts at 1 because the progress handler divides by it.
    abort_ = false;
    done_ = 0;
    total_ = 1;
    copyError_ = nullptr;
    SetBusy(true);
    const HWND window = Handle();
    // The copy runs beside the window so that it keeps painting and can be stopped.
    worker_ = std::thread([this, job, window] {
        try {
            AssembleSfx(job, [this, window](uint64_t done, uint64_t total) {
                done_ = done;
                total_ = total ? total : 1;
                // At most one progress message waits in the queue; until the window clears the
                // flag, further reports only update the numbers. Returning false asks for the copy
                // to stop.
                if (!progressPosted_.exchange(true)) PostMessageW(window, WM_COPY_PROGRESS, 0, 0);
                return !abort_.load();
            });
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is kept for
            // CopyFinished, which reads it after the join.
            copyError_ = std::current_exception();
        }
        PostMessageW(window, WM_COPY_DONE, 0, 0);
    });
}

void TForm1::SetBusy(bool busy) {
    ProgressBar1.SetPosition(0);
    ProgressBar1.SetVisible(busy);
    // Start, which usually has the focus, is disabled during a copy: Cancel,
    // the one control that still acts, takes the focus meanwhile.
    if (busy) {
        focusBeforeCopy_ = GetFocus();
        SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(BitBtn2.Handle()), TRUE);
    }
    for (Control* c :
         {static_cast<Control*>(&sFile), static_cast<Control*>(&dFile), static_cast<Control*>(&CheckBox1),
          static_cast<Control*>(&BitBtn1), static_cast<Control*>(&SpeedButton2), static_cast<Control*>(&SpeedButton3)})
        c->SetEnabled(!busy);
    for (const auto& item : RadioGroup1.Items()) item->SetEnabled(!busy);
    if (busy) {
        SpeedButton1.SetEnabled(false);
    } else {
        // The host's archive stays locked.
        SpeedButton1.SetEnabled(!archiveLocked);
        // The loop above has just enabled Start regardless; an empty archive field turns it off
        // again.
        BitBtn1.SetEnabled(!sFile.Text().empty());
        const HWND back = focusBeforeCopy_;
        focusBeforeCopy_ = nullptr;
        // Focus goes back only if it is still on Cancel, so another control that has gained it
        // meanwhile keeps it.
        if (back && IsWindow(back) && IsWindowEnabled(back) && GetFocus() == BitBtn2.Handle())
            SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(back), TRUE);
    }
}

void TForm1::CopyFinished() {
    worker_.join();
    SetBusy(false);
    if (closeWhenIdle_) {
        DestroyWindow(Handle());
        return;
    }
    if (copyError_) {
        try {
            std::rethrow_exception(copyError_);
        } catch (const Cancelled&) {
            return; // the user's own choice; nothing was written
        }
    }
    if (testWhenDone_ && EntryExists(copiedTo_)) winapi::OpenWithShell(copiedTo_, Handle());
    DestroyWindow(Handle());
}

// The worker still uses the form and posts to its window, so during a copy the close is only noted
// and CopyFinished carries it out.
void TForm1::CloseRequested() {
    if (worker_.joinable()) {
        abort_ = true;
        closeWhenIdle_ = true;
        return;
    }
    DestroyWindow(Handle());
}

LRESULT TForm1::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        // From the dialog manager (no control sends these ids): Esc only stops a
        // running copy; Enter presses a focused button and nothing else.
        if (lParam == 0 && LOWORD(wParam) == IDCANCEL) {
            if (worker_.joinable()) abort_ = true;
            return 0;
        }
        if (lParam == 0 && LOWORD(wParam) == IDOK) {
            const HWND focused = GetFocus();
            if (focused == BitBtn1.Handle() || focused == BitBtn2.Handle()) SendMessageW(focused, BM_CLICK, 0, 0);
            return 0;
        }
        break;
    case WM_DROPFILES: Guard([this, wParam] { FormDropFiles(reinterpret_cast<HDROP>(wParam)); }); return 0;
    case WM_COPY_PROGRESS:
        // Cleared before the counts are read, so a report made after the read posts a new message.
        // The position is in thousandths: 300 of 1200 gives 250.
        progressPosted_ = false;
        ProgressBar1.SetPosition(static_cast<int>(done_.load() * 1000 / total_.load()));
        return 0;
    case WM_COPY_DONE: Guard([this] { CopyFinished(); }); return 0;
    }
    return Form::HandleMessage(msg, wParam, lParam);
}

} // namespace brevix::ui
