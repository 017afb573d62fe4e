#pragma once
// Reading the module's own file and the volumes that follow it.
#include <cstdint>
#include <memory>
#include <string>

#include "rar/archive.hpp"

namespace sfx {

// A file's identity whatever its name: its volume's serial number and its
// index there (GetFileInformationByHandle). known is false when the system
// gave none.
struct FileIdentity {
    bool known = false;
    unsigned long volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens a file for reading with Win32 calls (no C++ streams: they would
// multiply the module's size). Returns nullptr when it cannot be opened, with
// the system's code in error. A read that fails throws rar::Error (Io) and
// leaves its code for takeReadError (system.hpp). identity, when given, gets
// the identity of the file opened.
std::shared_ptr<rar::ByteSource> openFile(const std::wstring& path, unsigned long& error,
                                          FileIdentity* identity = nullptr);

// The identity of the file open as h.
FileIdentity identityOf(void* h);

// Where the PE image stored in `file` ends: the end of the raw data of its
// furthest section. Whatever follows is not part of the program. Returns 0
// when the headers are not those of a PE file.
uint64_t imageEnd(rar::ByteSource& file);

// Later volumes beside the first one: "name.part1.exe" continues with
// "name.part2.rar" (same digit count), "name.exe" with "name.r00", "name.r01"...
// Remembers the name of the first volume it looked for and did not find.
class Volumes : public rar::VolumeProvider {
  public:
    explicit Volumes(std::wstring firstPath) : first_(std::move(firstPath)) {}
    std::shared_ptr<rar::ByteSource> volume(unsigned index) override;
    std::wstring nameOf(unsigned index) const;
    const std::wstring& missing() const { return missing_; }

  private:
    std::wstring first_;
    std::wstring missing_;
};

} // namespace sfx
