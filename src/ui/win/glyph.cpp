#include "ui/win/glyph.hpp"
#include "ui/win/application.hpp"

namespace brevix::ui {

namespace {

// The strip stretched to width x height in the screen's format.
winapi::BitmapHandle Stretched(HBITMAP source, const BITMAP& info, int width, int height) {
    const winapi::WindowDc screen(nullptr);
    const winapi::MemoryDc from(CreateCompatibleDC(screen.Get()));
    const winapi::MemoryDc to(CreateCompatibleDC(screen.Get()));
    winapi::BitmapHandle scaled(CreateCompatibleBitmap(screen.Get(), width, height));
    // Both bitmaps leave their DCs before the DCs go.
    const winapi::Selection fromSource(from.Get(), source);
    const winapi::Selection toScaled(to.Get(), scaled.Get());
    SetStretchBltMode(to.Get(), COLORONCOLOR);
    StretchBlt(to.Get(), 0, 0, width, height, from.Get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    return scaled;
}

} // namespace

winapi::ImageList LoadGlyphStrip(int bitmapId, int size) {
    const winapi::BitmapHandle source(static_cast<HBITMAP>(
        LoadImageW(Application::Instance().Handle(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0)));
    if (!source) return {};
    BITMAP info{};
    GetObjectW(source.Get(), sizeof info, &info);
    const int count = info.bmHeight > 0 ? info.bmWidth / info.bmHeight : 1;
    const winapi::BitmapHandle scaled = Stretched(source.Get(), info, size * count, size);
    winapi::ImageList list(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, count, 0));
    ImageList_AddMasked(list.Get(), scaled.Get(), RGB(255, 0, 255));
    return list;
}

} // namespace brevix::ui
