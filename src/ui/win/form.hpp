#pragma once
// A top-level window laid out in 96-DPI pixels and scaled to its monitor.
// Controls register themselves; the form routes their notifications to them
// and turns an exception that leaves a handler into the error box.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "winapi/gdi.hpp"

namespace brevix::ui {

class Control;

class Form {
  public:
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    HWND Handle() const { return hwnd_; }
    static Form* FromHandle(HWND hwnd);

    void Show();
    void Hide();
    // Runs the form modally over the main form; returns when it is closed.
    void ShowModal();
    void Close();

    int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
    HFONT Font(bool bold = false) const { return bold ? boldFont_.Get() : font_.Get(); }

    void AddControl(Control& control);
    void RemoveControl(Control& control);
    // Invokes a handler; an exception it raises reaches the error box.
    void Guard(const std::function<void()>& handler);

    std::function<void()> OnClick; // a click on the form outside its controls

  protected:
    // clientWidth/Height in 96-DPI pixels; class names let other programs find the form.
    Form(const wchar_t* className, const wchar_t* caption, int clientWidth, int clientHeight);
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called when the close box or Alt+F4 asks the form to close.
    virtual void CloseRequested();
    void CenterOn(HWND over);

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ApplyDpi(UINT dpi, const RECT* suggested);
    void MakeFonts();

    HWND hwnd_ = nullptr;
    int clientWidth_;
    int clientHeight_;
    UINT dpi_ = 96;
    winapi::FontHandle font_;
    winapi::FontHandle boldFont_;
    std::vector<Control*> controls_;
    HWND focus_ = nullptr; // the control to give the focus back to on activation
    bool modal_ = false;
    bool shownOnce_ = false;
};

} // namespace brevix::ui
