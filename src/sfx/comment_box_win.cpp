// The main window's box for the archive's comment, and the controls it moves.
#include "sfx/module_win.hpp"

#include <algorithm>

#include "sfx/resource.h"
#include "winapi/gdi.hpp"

namespace sfx {

namespace {

// Where a control sits in its dialog's client area.
RECT placeOf(HWND dlg, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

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
    {
        const brevix::winapi::WindowDc dc(box);
        const brevix::winapi::Selection font(dc.Get(), HGDIOBJ(SendMessageW(box, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc.Get(), &tm);
    }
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

void showCommentFromTop(HWND dlg) {
    const HWND box = GetDlgItem(dlg, IDC_COMMENT);
    SendMessageW(box, EM_SETSEL, 0, 0);
    SendMessageW(box, EM_LINESCROLL, 0, -LPARAM(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0)));
}

} // namespace sfx
