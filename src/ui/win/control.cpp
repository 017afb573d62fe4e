#include "ui/win/control.hpp"
#include "ui/win/application.hpp"
#include "ui/win/form.hpp"
#include "ui/win/glyph.hpp"

#include <commctrl.h>

#include <utility>

namespace brevix::ui {

Control::Control(Form& form, int id, const wchar_t* cls, DWORD style, DWORD exStyle, RECT bounds, const wchar_t* text)
    : form_(form), id_(id), bounds_(bounds) {
    // The RECT's right and bottom hold width and height, so they go straight into the size
    // arguments. At 144 DPI a left of 16 becomes 24.
    hwnd_ =
        CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, form.Scale(bounds.left),
                        form.Scale(bounds.top), form.Scale(bounds.right), form.Scale(bounds.bottom), form.Handle(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Application::Instance().Handle(), nullptr);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
    form.AddControl(*this);
}

// Unregisters first, so that no notification is routed to a half-destroyed object. The window may
// already have gone along with its parent, hence the IsWindow test.
Control::~Control() {
    form_.RemoveControl(*this);
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void Control::SetBounds(RECT bounds) {
    bounds_ = bounds;
    Relayout();
}

std::wstring Control::Text() const {
    // The extra character is room for the terminating NUL; the resize then cuts the string to what
    // was really copied. "abc" takes a buffer of 4 and ends with length 3.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Control::SetText(const std::wstring& text) {
    // Writing an equal text is skipped, which spares a repaint and, in an edit field, a change
    // notification.
    if (Text() != text) SetWindowTextW(hwnd_, text.c_str());
}

void Control::SetBold(bool bold) {
    bold_ = bold;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font(bold_)), TRUE);
}

void Control::Relayout() {
    SetWindowPos(hwnd_, nullptr, form_.Scale(bounds_.left), form_.Scale(bounds_.top), form_.Scale(bounds_.right),
                 form_.Scale(bounds_.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font(bold_)), TRUE);
}

// --- Label

Label::Label(Form& form, int id, int left, int fieldTop, const wchar_t* text)
    : Control(form, id, L"STATIC", SS_LEFT | WS_GROUP, 0, {left, fieldTop - 16, 10, 13}, text), left_(left),
      fieldTop_(fieldTop) {
    FitToText();
}

void Label::SetCaption(const std::wstring& text) {
    SetText(text);
    FitToText();
}

// The base class applies the nominal 10 by 13 bounds, so the measuring has to come second or the
// text would be cut off.
void Label::Relayout() {
    Control::Relayout();
    FitToText();
}

void Label::FitToText() {
    RECT r{0, 0, 0, 0};
    {
        const winapi::WindowDc dc(Handle());
        const winapi::Selection font(dc.Get(), form_.Font());
        const std::wstring text = Text();
        DrawTextW(dc.Get(), text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    }
    SetWindowPos(Handle(), nullptr, form_.Scale(left_), form_.Scale(fieldTop_ - 3) - r.bottom, r.right + 1, r.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(GetParent(Handle()), nullptr, TRUE);
}

// --- Edit

Edit::Edit(Form& form, int id, RECT bounds, bool readOnly)
    : Control(form, id, L"EDIT", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0),
              WS_EX_CLIENTEDGE, bounds) {}

void Edit::Notify(WORD code) {
    if (code != EN_CHANGE) return;
    // Setting the text it already holds is no change.
    std::wstring now = Text();
    if (now == lastText_) return;
    // Stored before the handler runs: if the handler changes the field itself, the nested
    // notification is compared with the newest text.
    lastText_ = std::move(now);
    form_.Guard(OnChange);
}

// --- Button

Button::Button(Form& form, int id, RECT bounds, const wchar_t* text, DWORD style)
    : Control(form, id, L"BUTTON", WS_TABSTOP | WS_GROUP | style, 0, bounds, text) {}

void Button::Notify(WORD code) {
    if (code == BN_CLICKED) form_.Guard(OnClick);
}

void Button::SetGlyph(int bitmapId, bool right) {
    glyphId_ = bitmapId;
    glyphRight_ = right;
    LoadGlyph();
}

void Button::Relayout() {
    Control::Relayout();
    if (glyphId_) LoadGlyph();
}

void Button::LoadGlyph() {
    const int size = form_.Scale(16);
    const winapi::ImageList list = LoadGlyphStrip(glyphId_, size);
    if (!list) return;
    // Button states: normal, hot, pressed, disabled, defaulted, stylus-hot.
    const int order[6] = {0, 0, 0, 1, 0, 0};
    winapi::ImageList states(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 6, 0));
    for (int index : order) {
        const winapi::IconHandle icon(ImageList_GetIcon(list.Get(), index, ILD_NORMAL));
        ImageList_AddIcon(states.Get(), icon.Get());
    }
    BUTTON_IMAGELIST bil{};
    bil.himl = states.Get();
    bil.margin = {form_.Scale(4), 0, form_.Scale(4), 0};
    bil.uAlign = glyphRight_ ? BUTTON_IMAGELIST_ALIGN_RIGHT : BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageW(Handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    // The button does not own its list: the old one goes only once the new one is in place.
    images_ = std::move(states);
}

// --- CheckBox

CheckBox::CheckBox(Form& form, int id, RECT bounds, const wchar_t* text)
    : Button(form, id, bounds, text, BS_AUTOCHECKBOX) {}

bool CheckBox::Checked() const {
    return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// --- ProgressBar

ProgressBar::ProgressBar(Form& form, int id, RECT bounds) : Control(form, id, PROGRESS_CLASSW, 0, 0, bounds) {
    // A range of 0 to 1000 lets SetPosition pass per mille values on unchanged: 500 fills half the
    // bar.
    SendMessageW(Handle(), PBM_SETRANGE32, 0, 1000);
}

void ProgressBar::SetPosition(int permille) {
    SendMessageW(Handle(), PBM_SETPOS, permille, 0);
}

// --- Memo

Memo::Memo(Form& form, int id, RECT bounds)
    : Control(form, id, L"EDIT", WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE, bounds) {
    // The procedure and the id 1 together identify the subclass; the removal in SubclassProc must
    // use the same pair.
    SetWindowSubclass(Handle(), SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK Memo::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* memo = reinterpret_cast<Memo*>(data);
    // A multi-line edit closes its window on Esc; leave Esc to the form instead.
    if (msg == WM_GETDLGCODE && lParam) {
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if ((key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == VK_ESCAPE)
            return DefSubclassProc(hwnd, msg, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    }
    if ((msg == WM_KEYDOWN || msg == WM_CHAR) && wParam == VK_ESCAPE) return 0;
    if (msg == WM_LBUTTONUP) {
        // The edit finishes its own mouse handling first, because the handler may close the
        // window. The memo is not touched after the handler returns.
        const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
        memo->form_.Guard(memo->OnClick);
        return result;
    }
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, SubclassProc, 1);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace brevix::ui
