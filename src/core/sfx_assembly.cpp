/*
 * Builds a self-extracting program by joining an SFX module and an archive in a temporary file,
 * which takes the destination's name only once it is whole. Both sources are opened first, because
 * the destination check compares its identity with theirs. The size limit is tested next, before
 * anything is written. Copying then runs module first, archive second, with one buffer and one
 * running byte count shared by both. Any exception on the way, cancelling included, removes the
 * temporary file and passes on to the caller.
 */
#include "core/sfx_assembly.hpp"
#include "core/failure.hpp"
#include "core/native_file.hpp"

#include <memory>

namespace brevix {

std::wstring SfxModuleName(SfxLanguage language) {
    return language == SfxLanguage::Italian ? L"sfx\\itrardef.sfx" : L"sfx\\enrardef.sfx";
}

std::vector<std::wstring> ShippedFiles(const std::wstring& programPath, const std::wstring& programFolder,
                                       const std::wstring& moduleFolder) {
    const std::wstring& folder = programFolder;
    std::vector<std::wstring> files{programPath};
    // What the zip puts beside the program; other files there are the user's.
    for (const wchar_t* name : kShippedBesideProgram) files.push_back(folder + name);
    for (const wchar_t* sub : {L"sfx", L"lang"})
        for (std::wstring& f : FilesIn(folder + sub)) files.push_back(std::move(f));
    // An empty moduleFolder means none was given, so no listing is asked for.
    if (!moduleFolder.empty())
        for (std::wstring& f : FilesIn(moduleFolder)) files.push_back(std::move(f));
    return files;
}

namespace {

// Returns whether an older file is being replaced.
bool CheckDestination(const SfxJob& job, const NativeFile& module, const NativeFile& archive) {
    if (job.destination.empty()) throw Failure(L"No destination file was given.");
    const auto existing = QueryEntry(job.destination);
    // With no entry at the destination there is nothing to protect or replace, so the remaining
    // checks are skipped.
    if (!existing) return false;
    if (existing->isFolder)
        throw Failure(L"The destination \"" + job.destination +
                      L"\" is a folder. Choose a file name for the new program.");
    // Identities are compared rather than path text, so a different spelling of the same file's
    // path is still caught.
    if (existing->identity == archive.Identity())
        throw Failure(L"The destination \"" + job.destination +
                      L"\" is the archive itself. Choose another name for the new program.");
    if (existing->identity == module.Identity())
        throw Failure(L"The destination \"" + job.destination +
                      L"\" is the SFX module. Choose another name for the new program.");
    for (const std::wstring& own : job.guarded) {
        const auto guarded = QueryEntry(own);
        // A guarded file that does not exist cannot be the destination and is passed over.
        if (guarded && guarded->identity == existing->identity)
            throw Failure(L"The destination \"" + job.destination +
                          L"\" is one of Brevix's own files. Choose another name for the new program.");
    }
    // Found now, not after copying gigabytes.
    if (existing->readOnly)
        throw Failure(L"Cannot replace the destination \"" + job.destination + L"\":\n" + SystemReason(kAccessDenied));
    return true;
}

// Copies exactly `expected` bytes; a source that changes size meanwhile is an error,
// since the result would not be what the user chose.
void CopyAll(NativeFile& from, uint64_t expected, NativeFile& to, char* block, uint64_t& done, uint64_t total,
             const SfxProgress& progress) {
    uint64_t left = expected;
    while (left > 0) {
        // Without anyone watching, the system may copy it all in one go.
        const uint64_t want = progress ? std::min<uint64_t>(left, kCopyBlock) : left;
        const uint64_t got = to.CopyFrom(from, want, block, kCopyBlock);
        // Fewer bytes than asked for means the source ended before the size measured at the start.
        if (got != want) throw Failure(L"The file \"" + from.Path() + L"\" became shorter while it was being copied.");
        left -= got;
        done += got;
        // The count is raised before the call, so the last report of the whole job has done equal
        // to total.
        if (progress && !progress(done, total)) throw Cancelled();
    }
}

} // namespace

void AssembleSfx(const SfxJob& job, const SfxProgress& progress) {
    NativeFile module = NativeFile::OpenRead(job.module, L"the SFX module");
    NativeFile archive = NativeFile::OpenRead(job.archive, L"the archive");
    const bool replacing = CheckDestination(job, module, archive);

    const uint64_t moduleSize = module.Size();
    const uint64_t archiveSize = archive.Size();
    // The archive is tested alone first, so a huge size cannot wrap the sum around and pass. A
    // total of exactly kLargestSfx is allowed: a 200000-byte module leaves room for 4294767295
    // bytes of archive.
    if (archiveSize > kLargestSfx || moduleSize + archiveSize > kLargestSfx)
        throw Failure(L"The archive \"" + job.archive +
                      L"\" is too large: the self-extracting program would be 4 GiB or larger, "
                      L"and Windows cannot start such a program.");

    std::wstring temporary;
    NativeFile output = NativeFile::CreateTemporaryBeside(job.destination, temporary);
    // The try starts right after the temporary file is created, so every later failure, even a
    // failed buffer allocation, reaches the cleanup.
    try {
        const auto block = std::make_unique<char[]>(kCopyBlock);
        const uint64_t total = moduleSize + archiveSize;
        uint64_t done = 0;
        // Reporting zero first lets the caller cancel before a byte is copied.
        if (progress && !progress(0, total)) throw Cancelled();
        CopyAll(module, moduleSize, output, block.get(), done, total, progress);
        // done carries on from the module's size, so progress runs once from 0 to total over both
        // files.
        CopyAll(archive, archiveSize, output, block.get(), done, total, progress);
        MoveIntoPlace(output, job.destination, replacing);
    } catch (...) {
        // The file is closed before it is removed, since Windows may refuse to delete an open one.
        output.Close();
        RemoveQuietly(temporary);
        throw;
    }
}

} // namespace brevix
