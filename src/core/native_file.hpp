#pragma once
// A small file handle over the system's own calls: shared reads, exclusive
// creation of temporaries, identity for "is this the same file" checks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brevix {

// Two names refer to the same file exactly when their identities are equal.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t indexHigh = 0;
    uint64_t indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
    FileIdentity identity;
    bool isFolder = false;
};

// Identity of an existing entry, or nothing when it cannot be opened.
std::optional<EntryInfo> QueryEntry(const std::wstring& path);

class NativeFile {
public:
    NativeFile() = default;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;
    NativeFile(NativeFile&& other) noexcept;
    NativeFile& operator=(NativeFile&& other) noexcept;
    ~NativeFile();

    // Both raise Failure with the system's reason; `role` names the file for the user.
    static NativeFile OpenRead(const std::wstring& path, const std::wstring& role);
    // Creates a new, uniquely named file in the folder of `beside`.
    static NativeFile CreateTemporaryBeside(const std::wstring& beside, std::wstring& createdPath);

    uint64_t Size() const;
    FileIdentity Identity() const;
    // Reads up to n bytes; fewer only at the end of the file.
    size_t Read(void* buffer, size_t n);
    void Write(const void* data, size_t n);
    // Forces the data to disk so that a replaced file is never half there.
    void Flush();
    void Close();
    bool IsOpen() const;
    const std::wstring& Path() const { return path_; }

private:
    intptr_t handle_ = -1;
    std::wstring path_;
    std::wstring role_;
};

// Moves source over destination, replacing an existing file in one step.
void ReplaceWith(const std::wstring& source, const std::wstring& destination);
// Removes a file; quietly does nothing when it cannot.
void RemoveQuietly(const std::wstring& path);

} // namespace brevix
