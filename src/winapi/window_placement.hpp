#pragma once
#include <windows.h>

namespace brevix::winapi {

// Centres window over another window, or over the work area of the monitor it
// is on when there is none.
inline void CenterOver(HWND window, HWND over) {
    RECT me;
    GetWindowRect(window, &me);
    RECT area;
    if (over) {
        GetWindowRect(over, &area);
    } else {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi);
        area = mi.rcWork;
    }
    const int w = me.right - me.left;
    const int h = me.bottom - me.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace brevix::winapi
