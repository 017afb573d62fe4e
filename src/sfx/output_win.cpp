// The modules' destination: the reader's Win32 file system; see output.hpp.
#include "sfx/output.hpp"

#include "sfx/web_mark.hpp"
#include "winapi/utf.hpp"

namespace sfx {

Output openOutput(const std::wstring& folder) {
    return Output(rar::openFolderFileSystem(brevix::winapi::WideToUtf8(folder)), [](const std::wstring& shown) {
        copyWebMark(shown.starts_with(L"\\\\") ? shown : L"\\\\?\\" + shown);
    });
}

} // namespace sfx
