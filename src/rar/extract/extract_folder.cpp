// Safe extraction to a folder: the engine over this platform's file system.
#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "rar/extract/extract.hpp"

namespace rar {

FolderExtractor::FolderExtractor(const std::string& destUtf8, bool windowsNames)
    : fs_(openFolderFileSystem(destUtf8)), engine_(std::make_unique<Extractor>(*fs_, windowsNames)) {}

Extractor::Result FolderExtractor::extract(Archive& a, size_t index, const ProgressCallback& progress,
                                           FunctionRef<bool()> replaceExisting) {
    return engine_->extract(a, index, progress, replaceExisting);
}

void FolderExtractor::finish(const Archive&, FunctionRef<void(size_t index, const Error* failure)> linkDone) {
    engine_->finish(linkDone);
}

} // namespace rar
