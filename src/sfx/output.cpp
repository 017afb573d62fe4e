// Writing entries through the reader's engine; see output.hpp.
#include "sfx/output.hpp"

#include "sfx/system.hpp"

namespace sfx {

Output::Output(std::unique_ptr<rar::FileSystem> fs)
    : fs_(std::move(fs)), engine_(std::make_unique<rar::Extractor>(*fs_, true)) {}

std::wstring Output::pathOf(const rar::Entry& e) {
    return shownText(rar::displayName(fs_->shown(engine_->partsOf(e))));
}

rar::Extractor::Result Output::write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress,
                                     rar::FunctionRef<bool()> replace) {
    lastError_ = 0;
    fs_->clearLastError();
    try {
        return engine_->extract(a, e.index, progress, replace);
    } catch (const rar::Error& err) {
        if (err.kind() == rar::ErrorKind::Io) lastError_ = fs_->lastError();
        throw;
    }
}

void Output::finish() {
    engine_->finish();
}

} // namespace sfx
