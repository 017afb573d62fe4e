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
template <class C, class T, class A> void wipe(std::basic_string<C, T, A>& s) {
    s.resize(s.capacity());
    wipe(s.data(), s.size());
    s.clear();
}
// Appends c to s without leaving a copy behind: when s must grow, the old
// buffer is wiped before it is given back. (A string of another allocator, so
// that a test can watch what is given back.)
template <class String> void appendWiped(String& s, char c) {
    if (s.size() == s.capacity()) {
        String bigger(s.get_allocator());
        bigger.reserve(s.capacity() < 64 ? 128 : 2 * s.capacity());
        bigger.assign(s.data(), s.size());
        wipe(s);
        s.swap(bigger);
    }
    s.push_back(c);
}
// Wipes the bytes of an object (a key, a block of a key derivation) when it
// goes out of scope, whichever way that happens.
class WipeBytesOnExit {
  public:
    WipeBytesOnExit(void* p, size_t n) : p_(p), n_(n) {}
    ~WipeBytesOnExit() { wipe(p_, n_); }
    WipeBytesOnExit(const WipeBytesOnExit&) = delete;
    WipeBytesOnExit& operator=(const WipeBytesOnExit&) = delete;

  private:
    void* p_;
    size_t n_;
};
// Wipes a string when it goes out of scope, whichever way that happens.
template <class S> class WipeOnExit {
  public:
    explicit WipeOnExit(S& s) : s_(s) {}
    ~WipeOnExit() { wipe(s_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    S& s_;
};

} // namespace rar::crypto
