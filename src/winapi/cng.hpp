#pragma once
// Owning types for CNG's keys and hashes. bcrypt.dll is no KnownDLL, so it is
// never imported: its user loads it from System32 when first needed
// (system_dll.hpp) and names the function that destroys each kind of handle.
#include <windows.h>

#include <bcrypt.h>

#include "winapi/unique_handle.hpp"

namespace brevix::winapi {

template <class Handle, NTSTATUS (*Destroy)(Handle)> struct CngTraits {
    using Value = Handle;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return BCRYPT_SUCCESS(Destroy(h)); }
};

template <NTSTATUS (*Destroy)(BCRYPT_KEY_HANDLE)> using CngKey = UniqueHandle<CngTraits<BCRYPT_KEY_HANDLE, Destroy>>;
template <NTSTATUS (*Destroy)(BCRYPT_HASH_HANDLE)> using CngHash = UniqueHandle<CngTraits<BCRYPT_HASH_HANDLE, Destroy>>;

} // namespace brevix::winapi
