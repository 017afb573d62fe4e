// Brevix: writes a RAR archive into a self-extracting program.
#include "ui/Unit1.hpp"
#include "ui/Unit2.hpp"
#include "ui/win/application.hpp"
#include "winapi/system_dll.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    brevix::winapi::RestrictSearch();
    using namespace brevix::ui;
    Application& app = Application::Instance();
    app.Initialize(instance);
    app.SetTitle(L"Brevix");
    TForm1 form1;
    TForm2 form2;
    return app.Run();
}
