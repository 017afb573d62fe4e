// MinGW-w64 only (the modules' GNU builds). Pieces of MinGW's start-up code
// and of libgcc's thread support that the modules need less of, replaced so
// that the runtime library's versions (and what they bring: section lookup,
// formatted error messages, semaphores, TLS keys with destructors) are not
// linked.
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

// The win32 thread model's mutex, which libstdc++ locks only around its
// emergency pool for exceptions thrown when memory runs out: its 16 bytes
// (a long and a pointer) hold a slim reader/writer lock here. These four are
// all that the modules call of libgcc's thread support; should anything need
// more of it, its object comes in and the link fails on the duplicates.
struct GthrMutex {
    long counter;
    void* sema;
};
static_assert(sizeof(SRWLOCK) <= sizeof(GthrMutex) && alignof(SRWLOCK) <= alignof(GthrMutex));

void __gthr_win32_mutex_init_function(GthrMutex* m) {
    InitializeSRWLock(reinterpret_cast<SRWLOCK*>(m));
}
void __gthr_win32_mutex_destroy(GthrMutex*) {}
int __gthr_win32_mutex_lock(GthrMutex* m) {
    AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(m));
    return 0;
}
int __gthr_win32_mutex_unlock(GthrMutex* m) {
    ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(m));
    return 0;
}

} // extern "C"

#endif
