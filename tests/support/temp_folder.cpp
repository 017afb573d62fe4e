/*
 * Creates a randomly named folder for a test and deletes it on destruction. The constructor lets
 * filesystem errors throw, while the destructor collects them in error codes, so a failed cleanup
 * does not end the test program.
 */
#include "support/temp_folder.hpp"

#include <algorithm>
#include <random>

namespace fs = std::filesystem;

namespace brevix::test {

TempFolder::TempFolder(const std::string& tag) {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("brevix-" + tag + "-" + std::to_string(seed()));
    // Clears a leftover folder that happens to have the same number.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A read-only file or folder made by a test must not keep the folder alive.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        std::error_code each;
        // Changing permissions follows symbolic links, so links are skipped to leave their targets
        // alone.
        if (!it->is_symlink(each)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, each);
    }
    ignored.clear();
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace brevix::test
