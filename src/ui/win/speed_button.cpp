#include "ui/win/speed_button.hpp"
#include "ui/win/application.hpp"
#include "ui/win/form.hpp"
#include "ui/win/glyph.hpp"
#include "winapi/system_dll.hpp"

#include <commctrl.h>
#include <uxtheme.h>
#include <vsstyle.h>

namespace brevix::ui {

const wchar_t* const SpeedButton::kClassName = L"TSpeedButton";

namespace {
// Runs while the base class is being initialised, so the window class exists before the window is
// created; done limits registration to the first button.
const wchar_t* Register() {
    static bool done = false;
    if (!done) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = DefWindowProcW; // replaced per window below
        wc.hInstance = Application::Instance().Handle();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = SpeedButton::kClassName;
        RegisterClassExW(&wc);
        done = true;
    }
    return SpeedButton::kClassName;
}

// The theme functions, from System32's uxtheme.dll (not imported: no KnownDLL).
struct Theme {
    decltype(&OpenThemeData) open = winapi::Proc<decltype(&OpenThemeData)>(L"uxtheme.dll", "OpenThemeData");
    decltype(&DrawThemeBackground) draw =
        winapi::Proc<decltype(&DrawThemeBackground)>(L"uxtheme.dll", "DrawThemeBackground");
    decltype(&CloseThemeData) close = winapi::Proc<decltype(&CloseThemeData)>(L"uxtheme.dll", "CloseThemeData");
};
const Theme& theme() {
    static const Theme t;
    return t;
}
} // namespace

SpeedButton::SpeedButton(Form& form, int id, RECT bounds) : Control(form, id, Register(), 0, 0, bounds) {
    // The object pointer goes in before the window procedure, so the first message to reach
    // WindowProc already finds it.
    SetWindowLongPtrW(Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
}

SpeedButton::~SpeedButton() = default;

void SpeedButton::SetGlyph(int bitmapId) {
    glyphId_ = bitmapId;
    LoadGlyph();
    InvalidateRect(Handle(), nullptr, TRUE);
}

void SpeedButton::LoadGlyph() {
    images_ = LoadGlyphStrip(glyphId_, form_.Scale(16));
}

void SpeedButton::Relayout() {
    Control::Relayout();
    // 0 means that no glyph was set, so there is nothing to load.
    if (glyphId_) LoadGlyph();
}

void SpeedButton::SetHint(const std::wstring& hint) {
    // Without a '|' find gives npos and the whole text is kept; "Open|Open a file" gives "Open",
    // and "|Open a file" gives an empty hint.
    hint_ = hint.substr(0, hint.find(L'|'));
    if (!tooltip_) {
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                   form_.Handle(), nullptr, Application::Instance().Handle(), nullptr);
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, 500);
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 2500);
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // uId is a window handle here, and the tooltip subclasses that window to see its mouse
        // messages, so HandleMessage need not relay them.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = form_.Handle();
        ti.uId = reinterpret_cast<UINT_PTR>(Handle());
        ti.lpszText = hint_.data();
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    } else {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // hwnd and uId must equal those given to TTM_ADDTOOLW, since together they identify the
        // tool.
        ti.hwnd = form_.Handle();
        ti.uId = reinterpret_cast<UINT_PTR>(Handle());
        ti.lpszText = hint_.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // An empty hint shows nothing.
    SendMessageW(tooltip_, TTM_ACTIVATE, !hint_.empty(), 0);
}

void SpeedButton::Paint(HDC dc) {
    RECT r;
    GetClientRect(Handle(), &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const bool enabled = Enabled();
    const Theme& t = theme();
    const HTHEME data = t.open && t.draw && t.close ? t.open(Handle(), L"BUTTON") : nullptr;
    if (data) {
        const int state = !enabled ? PBS_DISABLED : pressed_ ? PBS_PRESSED : hot_ ? PBS_HOT : PBS_NORMAL;
        t.draw(data, dc, BP_PUSHBUTTON, state, &r, nullptr);
        t.close(data);
    } else {
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed_ ? DFCS_PUSHED : 0));
    }
    if (images_) {
        int w = 0, h = 0;
        ImageList_GetIconSize(images_.Get(), &w, &h);
        const int shift = pressed_ ? 1 : 0;
        ImageList_Draw(images_.Get(), enabled ? 0 : 1, dc, (r.right - w) / 2 + shift, (r.bottom - h) / 2 + shift,
                       ILD_TRANSPARENT);
    }
}

LRESULT CALLBACK SpeedButton::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SpeedButton*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->HandleMessage(msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT SpeedButton::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = Handle();
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Claims the background is erased; Paint fills it all, which avoids a flash between the two.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_MOUSEMOVE: {
        if (!hot_) {
            hot_ = true;
            // A leave request serves once, so it is made again at the first move after each
            // WM_MOUSELEAVE.
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&tme);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        // While the button is held, dragging off it shows it released and dragging back presses it
        // again, so letting go outside is no click.
        if (GetCapture() == hwnd) {
            RECT r;
            GetClientRect(hwnd, &r);
            // With the capture, positions left of or above the window are negative: a low word of
            // 65533 must be read as -3.
            const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const bool inside = PtInRect(&r, p) != FALSE;
            if (inside != pressed_) {
                pressed_ = inside;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        hot_ = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // No SetFocus: the keyboard focus stays where it was.
        pressed_ = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        // Worked out first, because the next two lines clear both things it depends on.
        const bool click = pressed_ && GetCapture() == hwnd;
        pressed_ = false;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // Comes after the state is reset and the capture released, so a handler that opens a
        // dialog does not leave the button pressed.
        if (click) form_.Guard(OnClick);
        return 0;
    }
    // Also arrives when another window takes the capture; with pressed_ cleared, the later release
    // does not click.
    case WM_CAPTURECHANGED:
        pressed_ = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case BM_CLICK:
        // Disabled windows get no mouse input from the system but can still be sent this message,
        // hence the test.
        if (Enabled()) form_.Guard(OnClick);
        return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace brevix::ui
