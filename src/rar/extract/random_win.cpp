#include <windows.h>
#include <bcrypt.h>

#include "rar/extract/random.hpp"
#include "winapi/system_dll.hpp"

namespace rar {

bool systemRandom(uint8_t* out, size_t n) {
    // bcrypt.dll is no KnownDLL: from System32 only, when first needed.
    static const auto gen = brevix::winapi::Proc<decltype(&BCryptGenRandom)>(L"bcrypt.dll", "BCryptGenRandom");
    if (!gen || n > 0xffffffffu) return false;
    return BCRYPT_SUCCESS(gen(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace rar
