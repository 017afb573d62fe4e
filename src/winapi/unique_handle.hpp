#pragma once
// One owning type for every kind of Win32 handle: what "no handle" is and how
// to close one come from a traits struct. Move-only, closed on destruction.
#include <windows.h>

#include <utility>

namespace brevix::winapi {

template <class Traits> class UniqueHandle {
  public:
    using Value = typename Traits::Value;

    UniqueHandle() = default;
    explicit UniqueHandle(Value h) : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) Reset(o.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    Value Get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::Invalid(); }
    Value Release() { return std::exchange(h_, Traits::Invalid()); }
    void Reset(Value h = Traits::Invalid()) {
        if (h_ != Traits::Invalid()) Traits::Close(h_);
        h_ = h;
    }
    // Closes now and tells whether closing succeeded (a file's last write can
    // fail there).
    bool Close() {
        if (h_ == Traits::Invalid()) return true;
        const bool ok = Traits::Close(std::exchange(h_, Traits::Invalid()));
        return ok;
    }

  private:
    Value h_ = Traits::Invalid();
};

// CreateFileW and FindFirstStreamW say "none" with INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Close(Value h) { return CloseHandle(h) != FALSE; }
};
// Threads, events, processes: "none" is null.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return CloseHandle(h) != FALSE; }
};
struct FindHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static bool Close(Value h) { return FindClose(h) != FALSE; }
};
struct RegistryKeyTraits {
    using Value = HKEY;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
struct ModuleTraits {
    using Value = HMODULE;
    static Value Invalid() { return nullptr; }
    static bool Close(Value h) { return FreeLibrary(h) != FALSE; }
};
// What the system allocated for us with LocalAlloc (CommandLineToArgvW's array).
struct LocalMemoryTraits {
    using Value = void*;
    static Value Invalid() { return nullptr; }
    static bool Close(Value p) { return LocalFree(p) == nullptr; }
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegistryHandle = UniqueHandle<RegistryKeyTraits>;
using ModuleHandle = UniqueHandle<ModuleTraits>;
using LocalMemory = UniqueHandle<LocalMemoryTraits>;

} // namespace brevix::winapi
