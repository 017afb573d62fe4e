// MinGW-w64 only (the modules' GNU builds). Two pieces of MinGW's start-up
// code that the modules never need, replaced so that the runtime library's
// versions (and what they bring: section lookup, formatted error messages)
// are not linked.
#if defined(__MINGW32__)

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

} // extern "C"

#endif
