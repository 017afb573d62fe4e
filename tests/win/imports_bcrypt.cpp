// The control of the planted-DLL test: a program that imports bcrypt.dll the
// ordinary way, and so loads whatever bcrypt.dll lies beside it first.
#include <windows.h>
#include <bcrypt.h>

int main() {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? 0 : 1;
}
