#pragma once
// Writes a self-extracting file: the SFX module's bytes followed by the
// archive's bytes, unchanged. The result appears complete or not at all.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brevix {

enum class SfxLanguage { English = 0, Italian = 1 };

// Path of a module relative to the program's folder.
std::wstring SfxModuleName(SfxLanguage language);

struct SfxJob {
    std::wstring module;
    std::wstring archive;
    std::wstring destination;
    // The program's own files (itself, every module, every language file): never a destination.
    std::vector<std::wstring> guarded = {};
};

// The files the zip puts in the program's folder, beside the sfx and lang folders.
inline constexpr const wchar_t* kShippedBesideProgram[] = {L"brevix.exe", L"brevixc.exe", L"rarx.exe",
                                                           L"README.txt", L"LICENSE.txt", L"THIRD-PARTY.txt"};

// The files a program ships with: itself, those of kShippedBesideProgram in
// `programFolder` (which ends with a separator), what lies in its "sfx" and
// "lang" folders, plus the files in `moduleFolder` when given.
std::vector<std::wstring> ShippedFiles(const std::wstring& programPath, const std::wstring& programFolder,
                                       const std::wstring& moduleFolder = {});

// Called after every block; returning false aborts the job.
using SfxProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Windows starts no program of 4 GiB or more.
inline constexpr uint64_t kLargestSfx = 0xFFFFFFFFull;
// Copy block size: large enough for speed, small enough that memory stays flat.
inline constexpr size_t kCopyBlock = 1u << 20;

// Raises Failure with a message for the user, or Cancelled. An older
// destination is left exactly as it was in either case; only replacing one
// waits for the disk, since only then could a crash lose something.
void AssembleSfx(const SfxJob& job, const SfxProgress& progress = {});

} // namespace brevix
