// Writing entries through the reader's engine; see output.hpp.
#include "sfx/output.hpp"

#include "sfx/system.hpp"

namespace sfx {

// The engine keeps using the file system passed as *fs_, so fs_ must stay declared before engine_:
// it is built first and destroyed last. Both live on the heap, so moving an Output leaves that
// object where it is.
Output::Output(std::unique_ptr<rar::FileSystem> fs)
    : fs_(std::move(fs)), engine_(std::make_unique<rar::Extractor>(*fs_, true)) {}

std::wstring Output::pathOf(const rar::Entry& e) {
    return shownText(rar::displayName(fs_->shown(engine_->partsOf(e))));
}

std::wstring Output::diskPath(const rar::Entry& e) {
    return shownText(fs_->shown(engine_->partsOf(e)));
}

rar::Extractor::Result Output::write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress,
                                     rar::FunctionRef<bool()> replace) {
    lastError_ = 0;
    fs_->clearLastError();
    rar::Extractor::Result result;
    try {
        result = engine_->extract(a, e.index, progress, replace);
    } catch (const rar::Error& err) {
        // Only an Io failure takes the system's code; after another kind lastError_ stays 0.
        if (err.kind() == rar::ErrorKind::Io) lastError_ = fs_->lastError();
        throw;
    }
    // Other results and other kinds of entry leave no record in writtenFiles_.
    if (result == rar::Extractor::Result::Written && e.kind == rar::EntryKind::File) {
        // The real path, not the escaped one the messages show: programs are started from it.
        const rar::Parts parts = engine_->partsOf(e);
        writtenFiles_.push_back({writtenKey(parts), shownText(fs_->shown(parts))});
    }
    return result;
}

std::string writtenKey(const rar::Parts& parts) {
    std::string key;
    for (const std::string& c : parts) {
        if (!key.empty()) key += '/';
        // Bytes outside A to Z pass unchanged, so the components "Dir" and "Été.TXT" give
        // "dir/Été.txt".
        for (char ch : c) key += ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    }
    return key;
}

bool Output::remove(const std::string& name) {
    rar::Parts parts;
    // An empty string from checkName means the name is allowed. The test for empty parts also
    // keeps parts.end() - 1 below valid.
    if (!rar::Extractor::checkName(name, &parts, true).empty() || parts.empty())
        rar::throwError(rar::ErrorKind::Refused, "unsafe name");
    // A link among the parents: nothing is removed through it.
    const rar::Parts parent(parts.begin(), parts.end() - 1);
    if (!parent.empty() && fs_->probe(parent) == rar::NodeKind::Link)
        rar::throwError(rar::ErrorKind::Refused, "through a link");
    switch (fs_->probe(parts)) {
    case rar::NodeKind::None: return false;
    case rar::NodeKind::File:
    case rar::NodeKind::Link: break;
    default: rar::throwError(rar::ErrorKind::Refused, "not a file");
    }
    lastError_ = 0;
    fs_->clearLastError();
    try {
        fs_->remove(parts);
    } catch (const rar::Error& err) {
        if (err.kind() == rar::ErrorKind::Io) lastError_ = fs_->lastError();
        throw;
    }
    return true;
}

void Output::finish(rar::FunctionRef<void(size_t index, const rar::Error* failure)> linkDone) {
    fs_->clearLastError();
    engine_->finish([&](size_t index, const rar::Error* failure) {
        // Set before linkDone runs, so the callback can read lastError() for its own link; the
        // next link overwrites it, with 0 on success.
        lastError_ = failure && failure->kind() == rar::ErrorKind::Io ? fs_->lastError() : 0;
        fs_->clearLastError();
        if (linkDone) linkDone(index, failure);
    });
}

} // namespace sfx
