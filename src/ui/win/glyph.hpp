#pragma once
#include <windows.h>
#include <commctrl.h>

#include "winapi/gdi.hpp"

namespace brevix::ui {

// Loads a glyph strip (16x16 images side by side, magenta transparent) into an
// image list whose images are `size` pixels square. Scaling picks whole
// pixels, so no blended magenta fringe appears at other DPIs.
winapi::ImageList LoadGlyphStrip(int bitmapId, int size);

} // namespace brevix::ui
