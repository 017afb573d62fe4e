#pragma once
// Owning types for what the window layer draws with: GDI objects, memory and
// window device contexts, what is selected into a DC, and image lists.
#include <windows.h>

#include <commctrl.h>

#include <utility>

#include "winapi/unique_handle.hpp"

namespace brevix::winapi {

// Fonts, bitmaps, brushes: one kind per type, so a font is never passed where a bitmap is meant.
template <class Object> struct GdiObjectTraits {
    using Value = Object;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return DeleteObject(h) != FALSE; }
};
// DCs made by CreateCompatibleDC.
struct MemoryDcTraits {
    using Value = HDC;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return DeleteDC(h) != FALSE; }
};
struct ImageListTraits {
    using Value = HIMAGELIST;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return ImageList_Destroy(h) != FALSE; }
};
struct IconTraits {
    using Value = HICON;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return DestroyIcon(h) != FALSE; }
};

using FontHandle = UniqueHandle<GdiObjectTraits<HFONT>>;
using BitmapHandle = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;
using ImageList = UniqueHandle<ImageListTraits>;
using IconHandle = UniqueHandle<IconTraits>;

// A window's DC (the screen's for no window), given back on destruction: it
// needs its window to be released, so it is no UniqueHandle.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC Get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND window_;
    HDC dc_;
};

// An object selected into a DC for a scope; what was selected before comes back.
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() { SelectObject(dc_, old_); }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace brevix::winapi
