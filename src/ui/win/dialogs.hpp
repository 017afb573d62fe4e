#pragma once
// The two standard dialogs the main window uses.
#include <windows.h>

#include <string>

namespace brevix::ui {

// The system's file-open dialog. It remembers the last chosen path.
class OpenDialog {
  public:
    std::wstring DefaultExt; // without the dot, e.g. "rar"
    std::wstring Filter;     // "Description|pattern|..." pairs
    std::wstring FileName;   // in: pre-filled name; out: the chosen path

    // True when the user accepted a name; typed names of missing files are accepted.
    bool Execute(HWND owner);
};

// The shell's folder browser, starting at the desktop.
class BrowseDirectoryDlg {
  public:
    // The chosen item's file-system path (empty for items without one).
    std::wstring Selection;

    bool Execute(HWND owner);

  private:
    std::wstring preselect_;
};

} // namespace brevix::ui
