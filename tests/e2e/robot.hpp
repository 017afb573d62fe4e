#pragma once
// Drives another process's windows the way a user would, for end-to-end
// tests: start it, find its windows, read and set texts, press buttons,
// answer its dialogs and message boxes, and photograph it.
// Every wait takes a timeout so that a broken program fails a test instead
// of hanging it.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevix::robot {

inline constexpr DWORD kWait = 15000; // milliseconds

// A started program; killed on destruction if it is still running.
class Process {
  public:
    // Starts `exe` with `arguments` (already quoted as needed) in its own folder.
    static Process Launch(const std::filesystem::path& exe, const std::wstring& arguments = {});
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    Process(const Process&) = delete;
    ~Process();

    DWORD id() const { return id_; }
    bool Running() const;
    // The exit code, or nothing if the program is still running after `timeout`.
    std::optional<DWORD> WaitExit(DWORD timeout = kWait) const;
    void Kill();

  private:
    Process(HANDLE handle, DWORD id) : handle_(handle), id_(id) {}
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// A visible top-level window of process `pid` with this class and, when given, caption.
HWND WaitTopWindow(DWORD pid, const std::wstring& windowClass,
                   const std::optional<std::wstring>& caption = std::nullopt, DWORD timeout = kWait);
// True once `window` no longer exists.
bool WaitGone(HWND window, DWORD timeout = kWait);

// A descendant of `parent` by control id, or null.
HWND Child(HWND parent, int id);
// The `index`-th descendant of `parent` of this window class, or null.
HWND ChildOfClass(HWND parent, const std::wstring& windowClass, int index = 0);
std::wstring ClassOf(HWND window);

std::wstring Text(HWND window);
bool SetText(HWND window, const std::wstring& text);
// Posted, not sent: a click may open a modal dialog that would block a sender.
void Click(HWND button);
bool Enabled(HWND window);
bool Visible(HWND window);
bool Checked(HWND button);

// Polls `condition` until it holds or `timeout` passes; returns its last value.
template <class Condition> bool WaitUntil(Condition condition, DWORD timeout = kWait) {
    const ULONGLONG end = GetTickCount64() + timeout;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}

struct MessageBoxView {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};
// A message box of process `pid` (a dialog with a text and no file or folder view).
std::optional<MessageBoxView> WaitMessageBox(DWORD pid, DWORD timeout = kWait);
// True when the box shows the system icon `icon` (IDI_ERROR, IDI_WARNING...),
// judged by comparing the screen with that icon drawn on the box's background.
bool ShowsSystemIcon(const MessageBoxView& box, const wchar_t* icon, DWORD timeout = kWait);
// Presses the box's OK (or only) button and waits until it is gone.
bool Dismiss(const MessageBoxView& box, DWORD timeout = kWait);

// Types `path` into the file-open dialog of process `pid` and accepts it.
bool AnswerFileOpen(DWORD pid, const std::wstring& path, DWORD timeout = kWait);

// Confirms the folder browser of process `pid`, after selecting `folder` in
// its tree when given (Wine confirms the tree's selection, not a typed path).
bool AnswerFolderBrowser(DWORD pid, const std::optional<std::wstring>& folder, DWORD timeout = kWait);

// Drops `files` on `window` as Explorer does: a DROPFILES block in the
// window's own process, handed over with WM_DROPFILES.
bool DropFiles(HWND window, const std::vector<std::wstring>& files);

// What the screen shows of a window, frame included: rows of red, green and
// blue bytes, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};
std::optional<Image> Capture(HWND window);
bool SavePng(const Image& image, const std::filesystem::path& path);

} // namespace brevix::robot
