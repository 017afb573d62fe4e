/*
 * Holds the state all windows share and pumps their messages. Initialize has to run before the
 * first form is built, because window creation reads the instance handle stored there. Run then
 * shows the first registered form and loops until Terminate posts the quit message.
 */
#include "ui/win/application.hpp"
#include "core/failure.hpp"
#include "ui/win/form.hpp"
#include "winapi/utf.hpp"

#include <commctrl.h>

#include <new>
#include <stdexcept>

namespace brevix::ui {

Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::Initialize(HINSTANCE instance) {
    instance_ = instance;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
}

void Application::AddForm(Form& form) {
    if (!mainForm_) mainForm_ = &form;
}

int Application::Run() {
    if (mainForm_) mainForm_->Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab, arrows, mnemonics, Enter and Esc work as in a dialog.
        const HWND active = GetActiveWindow();
        // A message that IsDialogMessageW takes is already dispatched, so it must not be
        // dispatched again below. Active windows that are not forms skip this step.
        if (active && Form::FromHandle(active) && IsDialogMessageW(active, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void Application::Terminate() {
    PostQuitMessage(0);
}

void Application::ShowException(HWND owner) {
    std::wstring message;
    try {
        // Rethrows the current exception to sort it by type. bad_alloc derives from
        // std::exception, so its handler has to come first.
        throw;
    } catch (const Failure& f) {
        message = f.message();
    } catch (const std::bad_alloc&) {
        message = L"Out of memory";
    } catch (const std::exception& e) {
        message = winapi::Utf8ToWide(e.what());
    } catch (...) {
        message = L"Unexpected error";
    }
    ShowMessage(owner, ErrorBoxText(message), MB_OK | MB_ICONERROR);
}

int Application::ShowMessage(HWND owner, const std::wstring& text, UINT flags) {
    return MessageBoxW(owner, text.c_str(), title_.c_str(), flags);
}

} // namespace brevix::ui
