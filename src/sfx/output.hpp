#pragma once
// Writes entries below the destination folder: the reader's extraction
// engine (rules in engine.hpp) over a file system (the Win32 one in the
// modules, openOutput). The module keeps only what it shows: paths and the
// system's error codes.
#include <memory>
#include <string>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"

namespace sfx {

// A file this run wrote: its name's components joined by '/' in ASCII lower
// case (Windows' names are found in any case), and its path on disk, unescaped.
struct WrittenFile {
    std::string key;
    std::wstring path;
};

class Output {
  public:
    explicit Output(std::unique_ptr<rar::FileSystem> fs);

    // The entry's path on disk as shown (for messages and the overwrite
    // question: what could disguise it escaped), or a rar::Error(Refused)
    // saying why the name is unsafe.
    std::wstring pathOf(const rar::Entry& e);
    // The same path as it is on disk, unescaped: what is asked of the system.
    std::wstring diskPath(const rar::Entry& e);
    // Writes the entry. When something already has its name, replace()
    // decides whether it is replaced. Throws rar::Error; after an Io error,
    // lastError() holds the Win32 error code.
    rar::Extractor::Result write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress,
                                 rar::FunctionRef<bool()> replace);
    unsigned long lastError() const { return lastError_; }
    // Makes the links the engine deferred (linkDone says how each went; after
    // an Io failure lastError() holds its code), then gives the folders made
    // so far their times, deepest first, once nothing more is written into them.
    void finish(rar::FunctionRef<void(size_t index, const rar::Error* failure)> linkDone = {});
    const std::vector<rar::Extractor::ReplacedLink>& replacedLinks() const { return engine_->replacedLinks(); }
    std::vector<WrittenFile> takeWritten() { return std::move(writtenFiles_); }
    // The file or link called name (the rules of entry names apply), never
    // through a link. False when nothing is there; rar::Error(Refused) for a
    // name the rules forbid, a folder or a name reached through a link.
    bool remove(const std::string& name);

  private:
    std::unique_ptr<rar::FileSystem> fs_;
    std::unique_ptr<rar::Extractor> engine_;
    unsigned long lastError_ = 0;
    std::vector<WrittenFile> writtenFiles_;
};

// The key of a WrittenFile for these components.
std::string writtenKey(const rar::Parts& parts);

// The Win32 file system below folder (absolute), every file it creates given
// the module's mark of the web. Throws rar::Error(Io) when the folder cannot be
// made.
Output openOutput(const std::wstring& folder);

} // namespace sfx
