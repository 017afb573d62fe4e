#include "ui/win/dialogs.hpp"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace brevix::ui {

bool OpenDialog::Execute(HWND owner) {
    // The filter's '|' separators become the NULs the system expects.
    std::wstring filter = Filter;
    for (wchar_t& c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');

    std::vector<wchar_t> name(32768, L'\0');
    FileName.copy(name.data(), std::min(FileName.size(), name.size() - 1));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR | OFN_LONGNAMES;
    if (!GetOpenFileNameW(&ofn))
        return false;
    FileName = name.data();
    return true;
}

bool BrowseDirectoryDlg::Execute(HWND owner) {
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.pidlRoot = nullptr;  // the desktop
    bi.ulFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_VALIDATE;
    bi.lpfn = Callback;
    bi.lParam = reinterpret_cast<LPARAM>(this);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
    bool confirmed = chosen != nullptr;
    if (confirmed) {
        std::vector<wchar_t> path(32768, L'\0');
        if (!SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
            path[0] = L'\0';
        Selection = path.data();
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    // The next opening starts where this one ended; after a cancel, nowhere in particular.
    preselect_ = confirmed ? Selection : std::wstring();
    return confirmed;
}

int CALLBACK BrowseDirectoryDlg::Callback(HWND dialog, UINT msg, LPARAM lParam, LPARAM data) {
    auto* self = reinterpret_cast<BrowseDirectoryDlg*>(data);
    switch (msg) {
    case BFFM_INITIALIZED: {
        RECT r;
        GetWindowRect(dialog, &r);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &mi);
        const int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(dialog, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
                     mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        if (!self->preselect_.empty())
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(self->preselect_.c_str()));
        SendMessageW(dialog, BFFM_ENABLEOK, 0, TRUE);
        break;
    }
    case BFFM_VALIDATEFAILEDW:
        // A typed name the shell cannot resolve keeps the dialog open.
        (void)lParam;
        return 1;
    }
    return 0;
}

} // namespace brevix::ui
