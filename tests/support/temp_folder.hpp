#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace brevix::test {

// A fresh empty folder below the system's temporary folder, removed with
// everything in it (read-only files too) when the object goes.
class TempFolder {
  public:
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path as a string, without a trailing separator.
    std::wstring Str() const { return path_.wstring(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    // Names of everything directly in the folder, sorted.
    std::vector<std::string> Listing() const;

  private:
    std::filesystem::path path_;
};

} // namespace brevix::test
