#pragma once
// Writes entries below the destination folder with Win32 calls. Which names
// and link targets are acceptable is decided by the reader's FolderExtractor
// rules; this class adds the checks that need the disk, as FolderExtractor
// does: no path may pass through a link, whether it was there before or made
// by this run; a link's target may not pass through a link either, and no
// link may appear where an earlier link's target passes.
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "archive.hpp"

namespace sfx {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& s);

class Output {
public:
    // folder must be absolute. Throws rar::Error(Io) when it cannot be made.
    explicit Output(const std::wstring& folder);

    // The entry's path on disk (for messages and the overwrite question), or a
    // rar::Error(Refused) saying why the name is unsafe.
    std::wstring pathOf(const rar::Entry& e);
    // Something that is not a folder already has this entry's name.
    bool occupied(const rar::Entry& e);
    // Writes the entry, replacing what has its name. Throws rar::Error; after an
    // Io error, lastError() holds the Win32 error code.
    void write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress);
    unsigned long lastError() const { return lastError_; }
    // Gives the folders made so far their times, deepest first, once nothing
    // more is written into them.
    void finish();

private:
    std::wstring prepare(const std::vector<std::string>& parts, bool create);
    void checkTraversal(const std::vector<std::string>& linkParts, const std::string& target);
    [[noreturn]] void fail(const std::wstring& what);
    std::wstring root_;
    std::set<std::string> links_;     // lower-cased archive paths of links made by this run
    std::set<std::string> traversed_; // folders that the targets of those links pass through
    unsigned long lastError_ = 0;
    std::vector<std::pair<std::wstring, rar::Time>> folders_;
};

} // namespace sfx
