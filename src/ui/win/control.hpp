#pragma once
// Child controls of a form. Positions are 96-DPI pixels; the form rescales
// them when the monitor's DPI changes.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "winapi/gdi.hpp"

namespace brevix::ui {

class Form;

class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    HWND Handle() const { return hwnd_; }
    int Id() const { return id_; }

    std::wstring Text() const;
    void SetText(const std::wstring& text);
    bool Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
    void SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled); }
    void SetVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }
    void SetBold(bool bold);
    // Moves the control; bounds are left, top, width, height in 96-DPI pixels.
    void SetBounds(RECT bounds);

    // Re-applies position and font after a DPI change.
    virtual void Relayout();
    // A WM_COMMAND notification code sent by this control.
    virtual void Notify(WORD /*code*/) {}

  protected:
    Control(Form& form, int id, const wchar_t* cls, DWORD style, DWORD exStyle, RECT bounds, const wchar_t* text = L"");
    Form& form_;

  private:
    HWND hwnd_ = nullptr;
    int id_;
    RECT bounds_; // left, top, width, height in 96-DPI pixels
    bool bold_ = false;
};

// A label that sits 3 pixels above the field it names, sized to its text.
class Label : public Control {
  public:
    Label(Form& form, int id, int left, int fieldTop, const wchar_t* text);
    // Labels size themselves to their text.
    void SetCaption(const std::wstring& text);
    void Relayout() override;

  private:
    void FitToText();
    int left_, fieldTop_;
};

class Edit : public Control {
  public:
    Edit(Form& form, int id, RECT bounds, bool readOnly);
    std::function<void()> OnChange;
    void Notify(WORD code) override;

  private:
    std::wstring lastText_;
};

class Button : public Control {
  public:
    Button(Form& form, int id, RECT bounds, const wchar_t* text, DWORD style = BS_PUSHBUTTON);
    std::function<void()> OnClick;
    void Notify(WORD code) override;
    // A two-state glyph: the bitmap resource holds the normal and disabled images side by side.
    void SetGlyph(int bitmapId, bool right);
    void Relayout() override;

  private:
    void LoadGlyph();
    int glyphId_ = 0;
    bool glyphRight_ = false;
    winapi::ImageList images_;
};

class CheckBox : public Button {
  public:
    CheckBox(Form& form, int id, RECT bounds, const wchar_t* text);
    bool Checked() const;
};

class ProgressBar : public Control {
  public:
    ProgressBar(Form& form, int id, RECT bounds);
    void SetPosition(int permille);
};

class Memo : public Control {
  public:
    Memo(Form& form, int id, RECT bounds);
    std::function<void()> OnClick;

  private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
};

} // namespace brevix::ui
