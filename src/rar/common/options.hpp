#pragma once
// What a caller may set when opening an archive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "rar/common/function_ref.hpp"

namespace rar {

// Asked for a password. entryName is empty when the archive headers themselves
// are encrypted. attempt counts from 0 for the same entry; return false to give up.
using PasswordCallback = std::function<bool(const std::string& entryName, int attempt, std::string& password)>;
// done/total in unpacked bytes of the current entry; return false to cancel.
// Borrowed for the length of the call that reports progress.
using ProgressCallback = FunctionRef<bool(uint64_t done, uint64_t total)>;

// The default of Options::maxDictionary (memory_posix.cpp, memory_win.cpp).
uint64_t defaultMaxDictionary();

struct Options {
    // Largest dictionary (decoder window) that may be allocated: by default
    // 1 GiB or half the physical memory, whichever is less, so that a tiny
    // archive cannot make a reader claim gigabytes.
    uint64_t maxDictionary = defaultMaxDictionary();
    // Limit on the number of entries and on header sizes, against hostile input.
    size_t maxEntries = 1u << 20;
    // How far into the first volume to look for the signature (SFX stubs).
    uint64_t maxSfxScan = uint64_t(1) << 26;
    PasswordCallback password;
    // List older copies kept by version keeping (fileVersion != 0) too; by
    // default only the latest version of each file is an entry.
    bool includeVersions = false;
};

} // namespace rar
