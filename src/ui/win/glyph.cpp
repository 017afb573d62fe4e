/*
 * Loads a bitmap strip of square images, stretches it to the wanted size and cuts it into an image
 * list that the caller must destroy.
 */
#include "ui/win/glyph.hpp"
#include "ui/win/application.hpp"

namespace brevix::ui {

HIMAGELIST LoadGlyphStrip(int bitmapId, int size) {
    const HBITMAP source = static_cast<HBITMAP>(
        LoadImageW(Application::Instance().Handle(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
    if (!source) return nullptr;
    BITMAP info{};
    GetObjectW(source, sizeof info, &info);
    // Square images make the count width divided by height: a 32 by 16 strip holds 2.
    const int count = info.bmHeight > 0 ? info.bmWidth / info.bmHeight : 1;

    const HDC screen = GetDC(nullptr);
    const HDC from = CreateCompatibleDC(screen);
    const HDC to = CreateCompatibleDC(screen);
    const HBITMAP scaled = CreateCompatibleBitmap(screen, size * count, size);
    const HGDIOBJ oldFrom = SelectObject(from, source);
    const HGDIOBJ oldTo = SelectObject(to, scaled);
    // This mode drops or repeats pixels without blending them, so the mask colour RGB(255, 0, 255)
    // stays exact for ImageList_AddMasked.
    SetStretchBltMode(to, COLORONCOLOR);
    StretchBlt(to, 0, 0, size * count, size, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // A bitmap cannot be deleted while selected into a device context, so both are deselected
    // first.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(nullptr, screen);
    DeleteObject(source);

    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, count, 0);
    ImageList_AddMasked(list, scaled, RGB(255, 0, 255));
    DeleteObject(scaled);
    return list;
}

} // namespace brevix::ui
