#include "ui/win/form.hpp"
#include "ui/win/application.hpp"
#include "ui/win/control.hpp"
#include "winapi/window_dpi.hpp"
#include "winapi/window_placement.hpp"

namespace brevix::ui {

namespace {
// No WS_CLIPCHILDREN: group boxes leave their inside for the form to paint.
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
} // namespace

Form::Form(const wchar_t* className, const wchar_t* caption, int clientWidth, int clientHeight)
    : clientWidth_(clientWidth), clientHeight_(clientHeight) {
    const HINSTANCE instance = Application::Instance().Handle();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(instance, className, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = className;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        RegisterClassExW(&wc);
    }
    const HWND owner = Application::Instance().MainForm() ? Application::Instance().MainForm()->Handle() : nullptr;
    hwnd_ = CreateWindowExW(kExStyle, className, caption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, clientWidth,
                            clientHeight, owner, nullptr, instance, this);
    dpi_ = winapi::WindowDpi(hwnd_);
    if (dpi_ == 0) dpi_ = 96;
    MakeFonts();
    ApplyDpi(dpi_, nullptr);
    Application::Instance().AddForm(*this);
}

Form::~Form() {
    if (hwnd_) DestroyWindow(hwnd_);
}

Form* Form::FromHandle(HWND hwnd) {
    wchar_t name[64];
    if (!GetClassNameW(hwnd, name, 64)) return nullptr;
    // Only our own windows carry a form pointer.
    if (GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(WindowProc)) return nullptr;
    return reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Form::MakeFonts() {
    // Tahoma 8 points: 11 pixels at 96 DPI.
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(8, static_cast<int>(dpi_), 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(lf.lfFaceName, L"Tahoma");
    font_.Reset(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    boldFont_.Reset(CreateFontIndirectW(&lf));
}

void Form::ApplyDpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    MakeFonts();
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    for (Control* c : controls_) c->Relayout();
    if (suggested) {
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        RECT r{0, 0, Scale(clientWidth_), Scale(clientHeight_)};
        AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
}

void Form::AddControl(Control& control) {
    controls_.push_back(&control);
}

void Form::RemoveControl(Control& control) {
    std::erase(controls_, &control);
}

void Form::CenterOn(HWND over) {
    winapi::CenterOver(hwnd_, over);
}

void Form::Show() {
    // Centres only on the first showing; later ones keep the place the user gave the window.
    if (!shownOnce_) {
        shownOnce_ = true;
        const Form* main = Application::Instance().MainForm();
        CenterOn(main && main != this ? main->Handle() : nullptr);
    }
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
}

void Form::Hide() {
    ShowWindow(hwnd_, SW_HIDE);
}

// Disables the owner and pumps messages until a handler calls Close. The window is hidden and not
// destroyed, so the same form can be shown again.
void Form::ShowModal() {
    const Form* main = Application::Instance().MainForm();
    const HWND owner = main && main != this ? main->Handle() : nullptr;
    if (owner) EnableWindow(owner, FALSE);
    modal_ = true;
    Show();
    SetActiveWindow(hwnd_);
    MSG msg;
    while (modal_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // Zero means WM_QUIT and -1 an error; both leave this loop. This call has already taken
        // WM_QUIT from the queue, so without the repost the outer loop would keep waiting.
        if (got <= 0) {
            // Hand the end request back to the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    modal_ = false;
    // Re-enable the owner before hiding, so that it gets the activation back.
    if (owner) EnableWindow(owner, TRUE);
    Hide();
    if (owner) SetActiveWindow(owner);
}

// In modal use this only clears the flag; the loop in ShowModal sees it once the current message
// has been handled, then restores the owner.
void Form::Close() {
    if (modal_)
        modal_ = false;
    else
        CloseRequested();
}

void Form::CloseRequested() {
    DestroyWindow(hwnd_);
}

void Form::Guard(const std::function<void()>& handler) {
    // Calling an empty std::function would throw, so an event without a handler is passed over.
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        Application::Instance().ShowException(hwnd_);
    }
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        const HWND from = reinterpret_cast<HWND>(lParam);
        for (Control* c : controls_)
            if (from ? c->Handle() == from : c->Id() == LOWORD(wParam)) {
                c->Notify(HIWORD(wParam));
                // Leaves the loop at once, since a handler may add or remove controls and so
                // invalidate the iteration.
                return 0;
            }
        break;
    }
    case WM_CTLCOLORSTATIC: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND from = reinterpret_cast<HWND>(lParam);
        wchar_t cls[16];
        GetClassNameW(from, cls, 16);
        // Read-only and disabled edits send this message too. Only the enabled ones get the field
        // colour; disabled edits and labels take the form's face colour.
        if (lstrcmpiW(cls, L"Edit") == 0 && IsWindowEnabled(from)) {
            // A read-only edit still looks like a field, not like a label.
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
        // As a dialog does: the focus leaves with the window and comes back with it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focused = GetFocus();
            if (focused && IsChild(hwnd_, focused)) focus_ = focused;
        } else {
            // The remembered control may have been destroyed, disabled or hidden meanwhile; the
            // first tab stop then takes its place.
            if (!focus_ || !IsWindow(focus_) || !IsWindowEnabled(focus_) || !IsWindowVisible(focus_))
                focus_ = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
            if (focus_) SetFocus(focus_);
        }
        // DefWindowProcW is left out on purpose: it would put the focus on the form itself.
        return 0;
    case WM_NEXTDLGCTL: {
        // The dialog manager asks for this on a label's or group box's accelerator:
        // the focus goes to the named control (lParam set) or to the next or previous one.
        const HWND target =
            LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd_, GetFocus(), wParam != 0);
        if (target) {
            SetFocus(target);
            // Edit fields report DLGC_HASSETSEL and get their whole text selected, as when tabbing
            // into them in a dialog.
            if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_LBUTTONUP: Guard(OnClick); return 0;
    case WM_CLOSE: Guard([this] { Close(); }); return 0;
    case WM_DPICHANGED: ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_DESTROY:
        if (Application::Instance().MainForm() == this) Application::Instance().Terminate();
        break;
    case WM_NCDESTROY: hwnd_ = nullptr; break;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK Form::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_NCCREATE brings the this pointer given to CreateWindowExW. hwnd_ is set here because
    // HandleMessage needs it before that call returns. Messages that arrive even earlier find no
    // form and get the default handling.
    if (msg == WM_NCCREATE) {
        form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    try {
        return form->HandleMessage(msg, wParam, lParam);
    } catch (...) {
        // Nothing may cross the system's window procedure.
        Application::Instance().ShowException(hwnd);
        return 0;
    }
}

} // namespace brevix::ui
