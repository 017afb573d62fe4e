// MinGW-w64 only (the modules' GNU builds). Pieces of MinGW's start-up code
// that the modules need less of, replaced so that the runtime library's
// versions (and what they bring: section lookup, formatted error messages,
// TLS keys with destructors, C signals) are not linked.
#if defined(__MINGW32__)

#include <windows.h>

extern "C" {

// Applies the pseudo-relocations that automatic import of DLL data needs.
// The modules are linked with --disable-runtime-pseudo-reloc, so the linker
// fails rather than make one; with none there is nothing to apply.
void _pei386_runtime_relocator() {}

struct _exception;
// The start-up code installs this math-error hook only when a program asks
// for MinGW's debug one (_MINGW_INSTALL_DEBUG_MATHERR); 0 is the default
// handling, which is also what that one returns after printing.
int _matherr(_exception*) {
    return 0;
}

// Called by the start-up code's TLS callback for every thread and the
// process as they start and end. MinGW's runs the destructors of TLS keys
// (registered only by emulated TLS and libgcc's thread support, neither of
// which the modules link: should one come in, so does MinGW's version and the
// link fails on the duplicate) and resets the x87 unit of a new thread, which
// x64 code does not use.
int __mingw_TLScallback(void*, unsigned long, void*) {
    return 1;
}

// The unhandled-exception filter the start-up code installs, and the one it
// replaced. MinGW's turns faults into C signals for handlers the modules never
// install; without one it does what this does: a C++ exception that nothing
// catches (raised by libgcc's unwinder, code "GCC" with 0x20 added) goes back
// to the unwinder, which then terminates; anything else goes to the previous
// filter or the system.
LPTOP_LEVEL_EXCEPTION_FILTER __mingw_oldexcpt_handler;

long _gnu_exception_handler(EXCEPTION_POINTERS* e) {
    if ((e->ExceptionRecord->ExceptionCode & 0x20ffffff) == 0x20474343 && e->ExceptionRecord->ExceptionFlags == 0)
        return EXCEPTION_CONTINUE_EXECUTION;
    return __mingw_oldexcpt_handler ? __mingw_oldexcpt_handler(e) : EXCEPTION_CONTINUE_SEARCH;
}

// The start-up code hands the math-error hook above to the C library, which
// calls it when a math function fails; 0 means the default handling, which is
// what the library does with no hook at all.
void __mingw_setusermatherr(int (*)(_exception*)) {}

} // extern "C"

#endif
