// libstdc++ only (MinGW builds of the modules). The library's own helpers that
// throw std::length_error, std::out_of_range and the like build a message
// string of the old (reference-counted) kind, which brings about 30 KB of that
// string's code into every module. The module words none of those messages,
// so they throw std::exception (std::bad_alloc where memory ran out): defined
// here, the library's versions are not linked.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new> // defines __GLIBCXX__ when the library is libstdc++

#ifdef __GLIBCXX__

namespace std {
// Out of memory, and an array too large to allocate (a bad_alloc in the
// library too): the reader reports both as "not enough memory".
[[noreturn]] void __throw_bad_alloc() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_array_new_length() {
    throw bad_alloc();
}
// The rest are faults, not a shortage: a plain std::exception, which the
// module words as it words every failure that is not the reader's, as rarx
// does (an entry's failure; an archive that cannot be read at opening).
[[noreturn]] void __throw_bad_cast() {
    throw exception();
}
[[noreturn]] void __throw_bad_typeid() {
    throw exception();
}
[[noreturn]] void __throw_bad_exception() {
    throw exception();
}
[[noreturn]] void __throw_logic_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_range_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_domain_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_length_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_out_of_range(const char*) {
    throw exception();
}
[[noreturn]] void __throw_runtime_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_overflow_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_underflow_error(const char*) {
    throw exception();
}
[[noreturn]] void __throw_invalid_argument(const char*) {
    throw exception();
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
    throw exception();
}
// An empty std::function called: with the library's, its exception class and
// type information come in too.
[[noreturn]] void __throw_bad_function_call() {
    throw exception();
}
} // namespace std

// libstdc++'s default terminate handler prints a demangled type name to a
// console the module does not have, and carries a 45 KB demangler for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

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

// Exceptions come from the heap. The library's allocator adds a pool for
// running out of memory, with its lock and two exception classes of its own
// (about 2 KB); one spare slot does that job here: when the heap fails, one
// exception at a time (mostly std::bad_alloc) uses it.
// The library finds its bookkeeping just before the thrown object and frees
// it through __cxa_free_exception below, so this only has to reserve at least
// as much room as that bookkeeping takes (160 bytes on x86-64).
namespace {
constexpr std::size_t kExceptionHeader = 256;
alignas(16) unsigned char spareSlot[kExceptionHeader + 128];
std::atomic_flag spareInUse = ATOMIC_FLAG_INIT;

void* zeroedBlock(std::size_t size) noexcept {
    void* p = std::malloc(size);
    if (!p) {
        if (size > sizeof spareSlot || spareInUse.test_and_set()) std::terminate();
        p = spareSlot;
    }
    return std::memset(p, 0, size < kExceptionHeader ? size : kExceptionHeader);
}
void freeBlock(void* p) noexcept {
    if (p == spareSlot)
        spareInUse.clear();
    else
        std::free(p);
}
} // namespace

extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
    return static_cast<unsigned char*>(zeroedBlock(kExceptionHeader + size)) + kExceptionHeader;
}
extern "C" void __cxa_free_exception(void* object) noexcept {
    freeBlock(static_cast<unsigned char*>(object) - kExceptionHeader);
}
// The record of a rethrown std::exception_ptr, smaller than the header above.
extern "C" void* __cxa_allocate_dependent_exception() noexcept {
    return zeroedBlock(kExceptionHeader);
}
extern "C" void __cxa_free_dependent_exception(void* record) noexcept {
    freeBlock(record);
}
#endif
