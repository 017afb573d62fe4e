#pragma once
// A glyph button that never takes the keyboard focus, with its own hint.
// It answers BM_CLICK like a standard button, so tools can drive it.
#include "ui/win/control.hpp"

namespace brevix::ui {

class SpeedButton : public Control {
  public:
    SpeedButton(Form& form, int id, RECT bounds);
    ~SpeedButton() override;

    std::function<void()> OnClick;
    // Two-state glyph: normal and disabled images side by side.
    void SetGlyph(int bitmapId);
    // Shows the text before the first '|', after 500 ms, for 2500 ms.
    void SetHint(const std::wstring& hint);
    void Relayout() override;

    static const wchar_t* const kClassName;

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT HandleMessage(UINT, WPARAM, LPARAM);
    void Paint(HDC dc);
    void LoadGlyph();

    int glyphId_ = 0;
    winapi::ImageList images_;
    HWND tooltip_ = nullptr;
    std::wstring hint_;
    bool pressed_ = false;
    bool hot_ = false;
};

} // namespace brevix::ui
