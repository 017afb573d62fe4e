#include "ui/win/dialogs.hpp"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "winapi/folder_browser.hpp"

namespace brevix::ui {

bool OpenDialog::Execute(HWND owner) {
    // The filter's '|' separators become the NULs the system expects.
    std::wstring filter = Filter;
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    // The list ends with an empty string, so "A|*.x" becomes A, NUL, *.x, NUL, NUL.
    filter.push_back(L'\0');
    filter.push_back(L'\0');

    std::vector<wchar_t> name(32768, L'\0');
    // At most 32767 characters are copied, which leaves the last NUL in place; a longer name is
    // cut.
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
    // A cancel or an error returns here, with FileName unchanged.
    if (!GetOpenFileNameW(&ofn)) return false;
    FileName = name.data();
    return true;
}

bool BrowseDirectoryDlg::Execute(HWND owner) {
    winapi::FolderBrowse o;
    o.start = preselect_;
    o.editBox = true;
    o.centred = true;
    const bool confirmed = winapi::BrowseForFolder(owner, o, Selection);
    // The next opening starts where this one ended; after a cancel, nowhere in particular.
    preselect_ = confirmed ? Selection : std::wstring();
    return confirmed;
}

} // namespace brevix::ui
