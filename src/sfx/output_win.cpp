// The modules' destination: the reader's Win32 file system; see output.hpp.
#include "sfx/output.hpp"

#include "sfx/web_mark.hpp"
#include "winapi/utf.hpp"

namespace sfx {

Output openOutput(const std::wstring& folder) {
    std::unique_ptr<rar::FileSystem> fs = rar::openFolderFileSystem(brevix::winapi::WideToUtf8(folder));
    fs->markNewFiles(webMark());
    return Output(std::move(fs));
}

} // namespace sfx
