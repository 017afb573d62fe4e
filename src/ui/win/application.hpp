#pragma once
// The application object: title, forms, the message loop and the error box
// for an exception that leaves an event handler.
#include <windows.h>

#include <string>

namespace brevix::ui {

class Form;

class Application {
  public:
    static Application& Instance();

    void Initialize(HINSTANCE instance);
    HINSTANCE Handle() const { return instance_; }

    void SetTitle(const std::wstring& title) { title_ = title; }

    // The first form registered becomes the main form; the loop shows it.
    void AddForm(Form& form);
    Form* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches messages until an end is requested.
    int Run();
    // Requests the end: the loop leaves when it reaches the request.
    void Terminate();

    // The error box for the exception being handled: call from a catch block.
    void ShowException(HWND owner);
    int ShowMessage(HWND owner, const std::wstring& text, UINT flags);

  private:
    Application() = default;
    HINSTANCE instance_ = nullptr;
    std::wstring title_;
    Form* mainForm_ = nullptr;
};

} // namespace brevix::ui
