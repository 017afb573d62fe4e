#pragma once
// The shell's folder browser, as brevix.exe and the self-extractors show it.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "winapi/window_placement.hpp"

namespace brevix::winapi {

struct FolderBrowse {
    const wchar_t* Title = nullptr;
    // Selected when the browser opens; empty: none.
    std::wstring Start;
    // A field to type a path into; a name the shell cannot resolve keeps the browser open.
    bool EditBox = false;
    bool OnlyFileSystem = false;
    // Centred on the monitor rather than where the shell puts it.
    bool Centred = false;
};

namespace detail {
inline int CALLBACK FolderBrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM data) {
    const auto* o = reinterpret_cast<const FolderBrowse*>(data);
    switch (msg) {
    case BFFM_INITIALIZED:
        if (o->Centred) CenterOver(dialog, nullptr);
        if (!o->Start.empty())
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(o->Start.c_str()));
        if (o->EditBox) SendMessageW(dialog, BFFM_ENABLEOK, 0, TRUE);
        break;
    case BFFM_VALIDATEFAILEDW: return 1;
    }
    return 0;
}
} // namespace detail

// True with chosen set when the user picked a folder of the file system.
inline bool BrowseForFolder(HWND owner, const FolderBrowse& o, std::wstring& chosen) {
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.lpszTitle = o.Title;
    bi.ulFlags = BIF_NEWDIALOGSTYLE | (o.EditBox ? BIF_EDITBOX | BIF_VALIDATE : 0) |
                 (o.OnlyFileSystem ? BIF_RETURNONLYFSDIRS : 0);
    bi.lpfn = detail::FolderBrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&o);
    // The new dialog style needs COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    bool ok = false;
    if (pidl) {
        std::wstring path(32768, L'\0');
        if (SHGetPathFromIDListEx(pidl, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT)) {
            chosen = path.c_str();
            ok = true;
        }
        CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}

} // namespace brevix::winapi
