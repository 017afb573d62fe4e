#pragma once
// What the native tests set of the system's answers (system_fake.cpp).

namespace sfx {

// The code takeReadError gives next: a read of the archive that failed with it.
extern unsigned long fakeReadError;

} // namespace sfx
