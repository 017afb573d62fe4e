#pragma once
// The DPI a window is shown at. GetDpiForWindow exists from Windows 10
// version 1607 on; imported directly it would keep older systems from
// starting the program at all.
#include <windows.h>

#include "winapi/gdi.hpp"
#include "winapi/system_dll.hpp"

namespace brevix::winapi {

inline UINT WindowDpi(HWND w) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const GetDpi get = Proc<GetDpi>(L"user32.dll", "GetDpiForWindow");
    if (get) return get(w);
    // Older systems scale every window alike: the screen's DPI.
    const WindowDc dc(w);
    return UINT(dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0);
}

} // namespace brevix::winapi
