// MinGW-w64 only (the modules' clang builds): the program's entry point. The
// runtime's start-up object prepares what a console or a C program needs
// (argv, wildcard expansion, stdio modes, signal-based fault handling, a check
// for managed code); the module reads its command line itself and uses none of
// it, so it starts here: static constructors, wWinMain, exit (which runs the
// C library's exit handlers).
#if defined(__MINGW32__)

#include <windows.h>

#include <cstdlib>

extern "C" void __main(); // static constructors; their destructors go to atexit
extern "C" void __set_app_type(int);

// The runtime's start-up object also defines atexit (the C library's is
// exported as data only); static destructors are registered through it.
extern "C" void* __imp__onexit;
extern "C" int atexit(void (*f)()) {
    using OnExit = void* (*)(void (*)());
    return reinterpret_cast<OnExit>(__imp__onexit)(f) ? 0 : -1;
}

extern "C" void WinMainCRTStartup() {
    __set_app_type(2); // a GUI program: the C library reports through message boxes
    __main();
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    const int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
    // wWinMain reads the command line itself (CommandLineToArgvW).
    static wchar_t none[] = L"";
    std::exit(wWinMain(GetModuleHandleW(nullptr), nullptr, none, show));
}

#endif
