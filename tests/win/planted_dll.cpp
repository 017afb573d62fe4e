// A stand-in for a system DLL that someone left beside a program: loading it
// leaves a file named after the DLL plus ".loaded". Its exports carry the
// names of the bcrypt.dll functions our programs use, so that a program that
// imports them can load it; each one fails as "not supported".
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 16];
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            lstrcatW(path, L".loaded");
            const HANDLE h =
                CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    return TRUE;
}

// x86-64 has one calling convention, so the arguments need not be declared.
#define STUB(name)                                                                                                     \
    extern "C" __declspec(dllexport) LONG name() {                                                                     \
        return LONG(0xC00000BB);                                                                                       \
    }
STUB(BCryptOpenAlgorithmProvider)
STUB(BCryptCloseAlgorithmProvider)
STUB(BCryptSetProperty)
STUB(BCryptGetProperty)
STUB(BCryptCreateHash)
STUB(BCryptHashData)
STUB(BCryptDuplicateHash)
STUB(BCryptFinishHash)
STUB(BCryptDestroyHash)
STUB(BCryptGenerateSymmetricKey)
STUB(BCryptDecrypt)
STUB(BCryptDestroyKey)
STUB(BCryptGenRandom)
