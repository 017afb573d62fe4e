#pragma once
// A small file handle over the system's own calls: shared reads, exclusive
// creation of temporaries, identity for "is this the same file" checks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevix {

// Two names refer to the same file exactly when their identities are equal.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t indexHigh = 0;
    uint64_t indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The system's code for "access denied", for messages in its words.
#ifdef _WIN32
inline constexpr int kAccessDenied = 5;
#else
inline constexpr int kAccessDenied = 13;
#endif

struct EntryInfo {
    FileIdentity identity;
    bool isFolder = false;
    bool readOnly = false; // the system would refuse to replace it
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
    // Opens an existing file for writing, at its start.
    static NativeFile OpenWrite(const std::wstring& path, const std::wstring& role);
    // Creates a new, uniquely named file in the folder of `beside`, whose full
    // name is no longer than `beside` where that can be had.
    static NativeFile CreateTemporaryBeside(const std::wstring& beside, std::wstring& createdPath);

    uint64_t Size() const;
    FileIdentity Identity() const;
    // Reads up to n bytes; fewer only at the end of the file.
    size_t Read(void* buffer, size_t n);
    void Write(const void* data, size_t n);
    // Appends up to n bytes read from `from`, passing them through `buffer`
    // (bufferSize bytes) where the system cannot copy between files itself;
    // returns how many were copied, fewer only at the end of `from`.
    uint64_t CopyFrom(NativeFile& from, uint64_t n, char* buffer, size_t bufferSize);
    // Forces the data to disk so that a replaced file is never half there.
    void Flush();
    void Close();
    const std::wstring& Path() const { return path_; }

  private:
    // Bytes the system copied from `from` without passing them through this
    // process, up to n; 0 where it cannot.
    uint64_t CopyBySystem(NativeFile& from, uint64_t n);
    // The system's handle or descriptor, closed with it; none when closed.
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::wstring path_;
    std::wstring role_;
};

// Closes the finished temporary and moves it to destination. An existing
// destination (`replacing`, or one that appeared meanwhile) is replaced in one
// step, and only after the temporary is on the disk; a new name needs no wait.
void MoveIntoPlace(NativeFile& temporary, const std::wstring& destination, bool replacing);
// The name of a temporary beside a destination whose name has `nameLength`
// characters, made from `random`: "~bx" + 8 hex digits + ".tmp" when that is no
// longer than the destination's name, otherwise "~" and as many hex digits as
// the name has room for (at least four), so that a destination near the path
// limit does not fail because of a longer name beside it.
std::wstring TemporaryName(size_t nameLength, uint64_t random);
// The files (not folders) directly inside a folder; none when it cannot be read.
std::vector<std::wstring> FilesIn(const std::wstring& folder);
// Removes a file; quietly does nothing when it cannot.
void RemoveQuietly(const std::wstring& path);

} // namespace brevix
