// The modules carry the program's icon with its images stored as PNG, to
// save space: the system must read them as the same pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The icon's colour and alpha as the system draws it at size x size, top row first.
std::vector<uint32_t> iconPixels(const std::wstring& file, int id, int size) {
    HMODULE m = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) return {};
    std::vector<uint32_t> pixels;
    if (HICON icon = HICON(LoadImageW(m, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR))) {
        ICONINFO info{};
        if (GetIconInfo(icon, &info)) {
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = size;
            bi.bmiHeader.biHeight = -size;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            pixels.resize(size_t(size) * size);
            HDC dc = GetDC(nullptr);
            if (GetDIBits(dc, info.hbmColor, 0, UINT(size), pixels.data(), &bi, DIB_RGB_COLORS) != size) pixels.clear();
            ReleaseDC(nullptr, dc);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        DestroyIcon(icon);
    }
    FreeLibrary(m);
    return pixels;
}

TEST(Icon, ModulesShowTheProgramIcon) {
    const std::wstring stage = L"" BREVIX_STAGE;
    for (const wchar_t* module : {L"/sfx/enrardef.sfx", L"/sfx/itrardef.sfx"}) {
        for (int size : {16, 32}) {
            SCOPED_TRACE(std::to_string(size));
            const std::vector<uint32_t> program = iconPixels(stage + L"/brevix.exe", 1, size);
            const std::vector<uint32_t> sfx = iconPixels(stage + module, 1, size);
            ASSERT_EQ(program.size(), size_t(size) * size);
            // Something is drawn, not an empty frame.
            EXPECT_NE(std::count(program.begin(), program.end(), 0u), std::ptrdiff_t(program.size()));
            EXPECT_EQ(sfx, program);
        }
    }
}

} // namespace
