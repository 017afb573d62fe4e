// A DLL planted beside the self-extractor in the tests: the setup program asks
// for it by name, and must not find this one.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}
