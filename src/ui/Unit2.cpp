/*
 * Joins two click sources to one Close: the memo reports its own clicks, because a click on a
 * child window does not reach the form, and the form reports those beside it. The constructor also
 * publishes the object through the global Form2.
 */
#include "ui/Unit2.hpp"

namespace brevix::ui {

TForm2* Form2 = nullptr;

namespace {
const wchar_t kInfoText[] = L"Brevix " BREVIX_VERSION_W L" \u00A9 2026 the Brevix developers:\r\n"
                            L"RAR archives into self-extracting programs.\r\n"
                            L"All rights reserved.\r\n"
                            L"\r\n"
                            L"-----------------------------------------------------------------\r\n"
                            L"\r\n"
                            L"The RAR format is the work of its makers;\r\n"
                            L"Brevix only reads it. The SFX modules\r\n"
                            L"are Brevix's own work.\r\n"
                            L"\r\n"
                            L"Thanks to RAR developers.";
} // namespace

TForm2::TForm2() : Form(L"TForm2", L"Info", 290, 214) {
    Form2 = this;
    Memo1.SetText(kInfoText);
    Memo1.OnClick = [this] { Memo1Click(); };
    OnClick = [this] { FormClick(); };
}

void TForm2::Memo1Click() {
    Close();
}

void TForm2::FormClick() {
    Close();
}

// The dialog manager sends Esc as IDCANCEL with a null lParam when no control has that id.
// Notifications from the memo carry its handle in lParam, so they still reach the base class.
LRESULT TForm2::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Esc does nothing here: the only way out is a click or the close box.
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) return 0;
    return Form::HandleMessage(msg, wParam, lParam);
}

} // namespace brevix::ui
