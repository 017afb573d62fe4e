#pragma once
// Writing entries below a destination folder, safely: the engine of
// engine.hpp over this platform's file system. See engine.hpp for the rules.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"

namespace rar {

class FolderExtractor {
  public:
    // Windows name rules apply by default on Windows only.
#ifdef _WIN32
    static constexpr bool kWindowsNames = true;
#else
    static constexpr bool kWindowsNames = false;
#endif
    explicit FolderExtractor(const std::string& destUtf8, bool windowsNames = kWindowsNames);

    // The engine's rules with this platform's name rules; see engine.hpp.
    static std::string checkName(const std::string& name, std::vector<std::string>* parts) {
        return Extractor::checkName(name, parts, kWindowsNames);
    }
    static std::string checkLinkTarget(const std::string& linkName, const std::string& target) {
        return Extractor::checkLinkTarget(linkName, target, kWindowsNames);
    }

    // Writes entry index of a. Throws rar::Error (Refused for unsafe names).
    // A file that fails half-way is removed. When something already has the
    // entry's name, replaceExisting decides (none: replace); Kept when it said
    // no. Deferred: see Extractor::finish.
    Extractor::Result extract(Archive& a, size_t index, const ProgressCallback& progress = {},
                              FunctionRef<bool()> replaceExisting = {});
    // Makes the deferred links (linkDone says how each went), then gives the
    // folders extracted so far their stored times (done last, since writing
    // into a folder changes its time).
    void finish(const Archive& a, FunctionRef<void(size_t index, const Error* failure)> linkDone = {});
    const std::vector<Extractor::ReplacedLink>& replacedLinks() const {
        return engine_->replacedLinks();
    }

  private:
    std::unique_ptr<FileSystem> fs_;
    std::unique_ptr<Extractor> engine_;
};

} // namespace rar
