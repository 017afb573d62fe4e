#pragma once
// The shell's folder browser, as brevix.exe and the self-extractors show it.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "winapi/window_placement.hpp"

namespace brevix::winapi {

struct FolderBrowse {
    const wchar_t* title = nullptr;
    // Selected when the browser opens; empty: none.
    std::wstring start;
    // A field to type a path into; a name the shell cannot resolve keeps the browser open.
    bool editBox = false;
    bool onlyFileSystem = false;
    // Centred on the monitor rather than where the shell puts it.
    bool centred = false;
};

namespace detail {
inline int CALLBACK FolderBrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM data) {
    const auto* o = reinterpret_cast<const FolderBrowse*>(data);
    switch (msg) {
    case BFFM_INITIALIZED:
        if (o->centred) CenterOver(dialog, nullptr);
        if (!o->start.empty())
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(o->start.c_str()));
        if (o->editBox) SendMessageW(dialog, BFFM_ENABLEOK, 0, TRUE);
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
    bi.lpszTitle = o.title;
    bi.ulFlags = BIF_NEWDIALOGSTYLE | (o.editBox ? BIF_EDITBOX | BIF_VALIDATE : 0) |
                 (o.onlyFileSystem ? BIF_RETURNONLYFSDIRS : 0);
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
