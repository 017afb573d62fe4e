#pragma once
// Writing entries below a destination folder, safely.
//
// Unsafe names are refused, never rewritten: an absolute path, a drive or UNC
// prefix, a ".." component, a Windows device name (CON, NUL, COM1, ...), a
// colon (drive letters and alternate data streams), control characters, and
// components made only of dots and spaces. Links are created as the archive
// lists them and never followed: a link target that is absolute or climbs out
// of the destination is refused, a link whose target passes through another
// link (so that chains cannot add up to an escape) is refused, and an entry
// whose path would pass through any symbolic link below the destination is
// refused.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive.hpp"

namespace rar {

class FolderExtractor {
public:
    explicit FolderExtractor(const std::string& destUtf8);

    // Empty when the name is acceptable; otherwise why it is refused.
    // parts receives the path components to create below the destination.
    static std::string checkName(const std::string& name, std::vector<std::string>* parts);
    // Empty when a link called linkName (an archive name) may point to target.
    static std::string checkLinkTarget(const std::string& linkName, const std::string& target);
    // Follows target from the folder of the link whose path is linkParts, on paper,
    // and calls passThrough with each folder (as archive path parts) the target
    // passes through, its last component excluded. Throws Refused when the target
    // climbs out of the destination.
    static void walkLinkTarget(const std::vector<std::string>& linkParts, const std::string& target,
                               const std::function<void(const std::vector<std::string>&)>& passThrough);

    // Writes entry index of a. Throws rar::Error (Refused for unsafe names).
    // A file that fails half-way is removed.
    void extract(Archive& a, size_t index, const ProgressCallback& progress = {});
    // Gives the folders extracted so far their stored times (done last, since
    // writing into a folder changes its time).
    void finish(const Archive& a);

private:
    std::filesystem::path prepare(const std::vector<std::string>& parts, bool createParents);
    std::filesystem::path dest_;
    // Refuses a link target that passes through a link, and remembers the
    // folders it passes through so that none of them can become a link later.
    void checkTraversal(const std::vector<std::string>& linkParts, const std::string& target);
    std::set<std::string> links_; // lower-cased archive paths of links made in this run
    std::set<std::string> traversed_; // lower-cased folders that link targets pass through
    std::vector<std::pair<std::filesystem::path, size_t>> folders_; // folder path, entry index
};

} // namespace rar
