#pragma once
// Wiping passwords and keys from memory once they are no longer needed.
#include <cstddef>
#include <string>

namespace rar::crypto {

// Overwrites memory that held a password or key with zeros. The writes are
// volatile, so the compiler cannot drop them as dead stores.
inline void wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}
// The whole buffer of s, also the part beyond its current length; s ends empty.
inline void wipe(std::string& s) {
    s.resize(s.capacity());
    wipe(s.data(), s.size());
    s.clear();
}
// Wipes a string when it goes out of scope, whichever way that happens.
class WipeOnExit {
  public:
    explicit WipeOnExit(std::string& s) : s_(s) {}
    ~WipeOnExit() { wipe(s_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::string& s_;
};

} // namespace rar::crypto
