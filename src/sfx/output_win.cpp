// Writing entries to disk: the reader's engine over Win32 calls; see output.hpp.
#include "sfx/output.hpp"
#include "sfx/web_mark.hpp"
#include "winapi/utf.hpp"

#include <windows.h>


namespace sfx {

Output::Output(const std::wstring& folder) {
    try {
        fs_ = rar::openFolderFileSystem(brevix::winapi::WideToUtf8(folder));
    } catch (const rar::Error&) {
        lastError_ = GetLastError();
        if (!lastError_) lastError_ = ERROR_DIRECTORY;
        throw;
    }
    engine_ = std::make_unique<rar::Extractor>(*fs_, true);
}

std::wstring Output::pathOf(const rar::Entry& e) {
    return brevix::winapi::Utf8ToWide(fs_->shown(engine_->partsOf(e)));
}

rar::Extractor::Result Output::write(rar::Archive& a, const rar::Entry& e, const rar::ProgressCallback& progress,
                                     const std::function<bool(const std::wstring& path)>& replace) {
    lastError_ = 0;
    fs_->clearLastError();
    rar::Extractor::Result result;
    try {
        result = engine_->extract(a, e.index, progress, [&] { return replace(pathOf(e)); });
    } catch (const rar::Error& err) {
        if (err.kind() == rar::ErrorKind::Io) lastError_ = fs_->lastError();
        throw;
    }
    if (result == rar::Extractor::Result::Written && e.kind == rar::EntryKind::File) {
        const std::wstring shown = pathOf(e);
        copyWebMark(shown.starts_with(L"\\\\") ? shown : L"\\\\?\\" + shown);
    }
    return result;
}

void Output::finish() { engine_->finish(); }

} // namespace sfx
