// libstdc++ only (MinGW builds of the modules). The library's own helpers that
// throw std::length_error, std::out_of_range and the like build a message
// string of the old (reference-counted) kind, which brings about 30 KB of that
// string's code into every module. The module tells its user no more than
// "damaged" or "write failed" for any of them, so they all throw
// std::bad_alloc: defined here, the library's versions are not linked.
#include <cstdlib>
#include <new> // defines __GLIBCXX__ when the library is libstdc++

#ifdef __GLIBCXX__

namespace std {
[[noreturn]] void __throw_bad_cast() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_alloc() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_typeid() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_exception() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_array_new_length() {
    throw bad_alloc();
}
[[noreturn]] void __throw_logic_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_range_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_domain_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_length_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_out_of_range(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_runtime_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_overflow_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_underflow_error(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_invalid_argument(const char*) {
    throw bad_alloc();
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
    throw bad_alloc();
}
// An empty std::function called: with the library's, its exception class and
// type information come in too.
[[noreturn]] void __throw_bad_function_call() {
    throw bad_alloc();
}
} // namespace std

// Each thread's record of the exceptions it has caught and not yet finished,
// as the C++ ABI lays it out. The library keeps it in a thread_local that
// GCC compiles to emulated TLS on MinGW (a runtime of its own, with key
// destructors); clang's native TLS is the image's TLS block.
namespace {
struct EhGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};
thread_local EhGlobals ehGlobals;
} // namespace

extern "C" void* __cxa_get_globals() noexcept {
    return &ehGlobals;
}
extern "C" void* __cxa_get_globals_fast() noexcept {
    return &ehGlobals;
}

// A pure or deleted virtual function called: the library's versions write a
// line to a console the module does not have before they terminate.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
    std::abort();
}
extern "C" [[noreturn]] void __cxa_deleted_virtual() {
    std::abort();
}
#endif
