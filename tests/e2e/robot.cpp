/*
 * Finds another process's windows by enumeration and polling, then drives them with window
 * messages. Top-level windows are filtered by process id, controls are looked up below them, and
 * texts are exchanged through sends with a timeout, while clicks are posted. The dialog helpers
 * share one path: wait for a matching dialog, fill it in, press its button and wait until the
 * window is gone. Screenshots and the icon check both draw through the same bitmap routine, so
 * their pixels can be compared directly.
 */
#include "png_file.hpp"
#include "robot.hpp"

#include <cstring>

#include <shlobj.h>

#include <functional>
#include <utility>
#include <vector>

namespace brevix::robot {

namespace {

// Milliseconds for a single message, separate from the timeouts of the polling waits.
constexpr UINT kSendTimeout = 5000;
// The text of a message box is the Static control with this id.
constexpr int kMessageBoxText = 0xFFFF;

// Visits windows until `visit` returns false. The callback gets a pointer to `visit`, which stays
// valid because the enumeration finishes before this function returns.
void ForEachTopWindow(const std::function<bool(HWND)>& visit) {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            return (*reinterpret_cast<const std::function<bool(HWND)>*>(param))(window) ? TRUE : FALSE;
        },
        reinterpret_cast<LPARAM>(&visit));
}

// Reaches grandchildren and deeper levels too, not just direct children; DialogButton walks
// siblings instead where that would be too broad.
void ForEachChild(HWND parent, const std::function<bool(HWND)>& visit) {
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM param) -> BOOL {
            return (*reinterpret_cast<const std::function<bool(HWND)>*>(param))(window) ? TRUE : FALSE;
        },
        reinterpret_cast<LPARAM>(&visit));
}

DWORD OwnerProcess(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// Visible dialogs (class #32770) of process `pid` for which `accept` holds.
HWND FindDialog(DWORD pid, const std::function<bool(HWND)>& accept) {
    HWND found = nullptr;
    ForEachTopWindow([&](HWND window) {
        if (OwnerProcess(window) == pid && IsWindowVisible(window) && ClassOf(window) == L"#32770" && accept(window)) {
            found = window;
            return false;
        }
        return true;
    });
    return found;
}

HWND WaitDialog(DWORD pid, const std::function<bool(HWND)>& accept, DWORD timeout) {
    HWND found = nullptr;
    // The dialog is searched afresh on each poll, and a timeout leaves `found` null.
    WaitUntil([&] { return (found = FindDialog(pid, accept)) != nullptr; }, timeout);
    return found;
}

bool IsFileDialog(HWND dialog) {
    // AnswerFileOpen later looks for its edit field below this same control, so the two ids must
    // agree.
    return Child(dialog, 1148) != nullptr;
}
bool IsFolderBrowser(HWND dialog) {
    return ChildOfClass(dialog, L"SysTreeView32") != nullptr;
}

// A dialog's own push button: views inside a dialog may reuse its ids.
HWND DialogButton(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == id && ClassOf(child) == L"Button") return child;
    return nullptr;
}

// Confirms a dialog with its OK button (id 1) once that is enabled.
bool Confirm(HWND dialog, DWORD timeout) {
    HWND ok = DialogButton(dialog, IDOK);
    // The button may be disabled until the dialog accepts its input. This wait and the one for
    // closing each get the full timeout, so the call can take about twice as long.
    if (!ok || !WaitUntil([&] { return Enabled(ok); }, timeout)) return false;
    Click(ok);
    return WaitGone(dialog, timeout);
}

// An image of `width` x `height` pixels as `paint` draws it.
std::optional<Image> Render(int width, int height, const std::function<bool(HDC)>& paint) {
    if (width <= 0 || height <= 0) return std::nullopt;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    // With four bytes per pixel the rows need no padding, so pixel i starts at byte 4 * i across
    // the whole image.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return std::nullopt;
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool painted = paint(memory);
    // GDI may batch drawing calls; they must be finished before the bits are read directly.
    GdiFlush();
    // A bitmap can't be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteDC(memory);
    std::optional<Image> image;
    if (painted) {
        // The section holds blue, green, red and an unused byte per pixel.
        const auto* bgrx = static_cast<const unsigned char*>(bits);
        const size_t pixels = static_cast<size_t>(width) * height;
        image = Image{width, height, std::vector<unsigned char>(pixels * 3)};
        for (size_t i = 0; i < pixels; ++i) {
            image->rgb[3 * i] = bgrx[4 * i + 2];
            image->rgb[3 * i + 1] = bgrx[4 * i + 1];
            image->rgb[3 * i + 2] = bgrx[4 * i];
        }
    }
    // The pixel memory belongs to the bitmap, so this has to follow the copy above.
    DeleteObject(bitmap);
    return image;
}

} // namespace

Process Process::Launch(const std::filesystem::path& exe, const std::wstring& arguments) {
    // The quotes keep a path with spaces as one argument. CreateProcessW may write to the command
    // line, hence the mutable string.
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    const std::wstring folder = exe.parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return Process(nullptr, 0);
    CloseHandle(info.hThread);
    return Process(info.hProcess, info.dwProcessId);
}

// The source is left without a handle, so its destructor neither kills the program nor closes the
// handle a second time.
Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Process::~Process() {
    // Needs the handle, so it comes before the close.
    Kill();
    if (handle_) CloseHandle(handle_);
}

bool Process::Running() const {
    // A wait of zero returns at once; a timeout then means the process has not ended.
    return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Process::WaitExit(DWORD timeout) const {
    if (!handle_ || WaitForSingleObject(handle_, timeout) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return code;
}

void Process::Kill() {
    if (Running()) {
        TerminateProcess(handle_, 255);
        // Termination is only requested by the call above, so this waits until the process has
        // really ended. WaitExit then reports 255.
        WaitForSingleObject(handle_, kWait);
    }
}

HWND WaitTopWindow(DWORD pid, const std::wstring& windowClass, const std::optional<std::wstring>& caption,
                   DWORD timeout) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            ForEachTopWindow([&](HWND window) {
                // The caption is compared last because reading it sends messages to the other
                // process, while the earlier tests are cheap and rule out most windows.
                if (OwnerProcess(window) == pid && IsWindowVisible(window) && ClassOf(window) == windowClass &&
                    (!caption || Text(window) == *caption)) {
                    found = window;
                    return false;
                }
                return true;
            });
            return found != nullptr;
        },
        timeout);
    return found;
}

bool WaitGone(HWND window, DWORD timeout) {
    return WaitUntil([&] { return !IsWindow(window); }, timeout);
}

// Returns the first match in enumeration order, at whatever depth it lies.
HWND Child(HWND parent, int id) {
    HWND found = nullptr;
    ForEachChild(parent, [&](HWND window) {
        if (GetDlgCtrlID(window) == id) found = window;
        return found == nullptr;
    });
    return found;
}

HWND ChildOfClass(HWND parent, const std::wstring& windowClass, int index) {
    HWND found = nullptr;
    ForEachChild(parent, [&](HWND window) {
        // The index is counted down only on windows of the right class: with index 2 the first two
        // matches lower it to 0 and the third is taken.
        if (ClassOf(window) == windowClass && index-- == 0) found = window;
        return found == nullptr;
    });
    return found;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256];
    const int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? n : 0);
}

// Uses messages because GetWindowText does not fetch the text of controls in another process. An
// empty result can mean an empty text or a window that did not answer in time.
std::wstring Text(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &length)) return {};
    // One more for the terminating NUL, which the copied count leaves out.
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, kSendTimeout, &copied))
        return {};
    return std::wstring(buffer.data(), copied);
}

bool SetText(HWND window, const std::wstring& text) {
    DWORD_PTR result = 0;
    // The system carries the string of WM_SETTEXT across processes, so a local pointer works here.
    // Success needs both an answer in time and a nonzero result from the window.
    return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                               kSendTimeout, &result) &&
           result;
}

void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

bool Enabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}

bool Visible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

bool Checked(HWND button) {
    DWORD_PTR state = 0;
    // The third, indeterminate state of a check box counts as not checked.
    return SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &state) &&
           state == BST_CHECKED;
}

std::optional<MessageBoxView> WaitMessageBox(DWORD pid, DWORD timeout) {
    const HWND box = WaitDialog(
        pid,
        [](HWND dialog) {
            // File and folder dialogs share the dialog class and may hold a control with the same
            // id, so they are ruled out first.
            return !IsFileDialog(dialog) && !IsFolderBrowser(dialog) && Child(dialog, kMessageBoxText) != nullptr;
        },
        timeout);
    if (!box) return std::nullopt;
    return MessageBoxView{box, Text(box), Text(Child(box, kMessageBoxText))};
}

bool ShowsSystemIcon(const MessageBoxView& box, const wchar_t* icon, DWORD timeout) {
    HWND picture = nullptr;
    ForEachChild(box.window, [&](HWND child) {
        // The type is a number in the low style bits, not a flag, so it is masked out and compared
        // as a whole.
        if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child))
            picture = child;
        return picture == nullptr;
    });
    // A shared system icon, which must not be destroyed here.
    const HICON expected = LoadIconW(nullptr, icon);
    if (!picture || !expected) return false;
    // The expected icon drawn over the background that the screen shows at
    // the picture's corner, which the round and triangular icons leave free.
    const auto drawn = [&](const Image& shown) {
        return Render(shown.width, shown.height, [&](HDC dc) {
            HBRUSH background = CreateSolidBrush(RGB(shown.rgb[0], shown.rgb[1], shown.rgb[2]));
            const RECT all{0, 0, shown.width, shown.height};
            FillRect(dc, &all, background);
            DeleteObject(background);
            return DrawIconEx(dc, 0, 0, expected, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE) != FALSE;
        });
    };
    return WaitUntil(
        [&] {
            // Captured again on each poll, since the box may not have finished painting. The
            // reference is redrawn at the captured size and every pixel must match.
            const std::optional<Image> shown = Capture(picture);
            if (!shown) return false;
            const std::optional<Image> reference = drawn(*shown);
            return reference && reference->rgb == shown->rgb;
        },
        timeout);
}

bool Dismiss(const MessageBoxView& box, DWORD timeout) {
    HWND button = DialogButton(box.window, IDOK);
    // Covers a box whose button has another id; the first button found is used.
    if (!button) button = ChildOfClass(box.window, L"Button");
    if (!button) return false;
    Click(button);
    return WaitGone(box.window, timeout);
}

bool AnswerFileOpen(DWORD pid, const std::wstring& path, DWORD timeout) {
    const HWND dialog = WaitDialog(pid, IsFileDialog, timeout);
    if (!dialog) return false;
    // Searching below that control avoids picking up another edit field of the dialog.
    const HWND edit = ChildOfClass(Child(dialog, 1148), L"Edit");
    return edit && SetText(edit, path) && Confirm(dialog, timeout);
}

bool AnswerFolderBrowser(DWORD pid, const std::optional<std::wstring>& folder, DWORD timeout) {
    const HWND dialog = WaitDialog(pid, IsFolderBrowser, timeout);
    if (!dialog) return false;
    // Without a folder, whatever the dialog has selected already is confirmed.
    if (folder) {
        // The dialog selects a folder given by path only when the path lies in
        // its own address space, so the path is written there first.
        const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
        if (!process) return false;
        // Bytes, including the NUL: a path of 4 characters needs (4 + 1) * 2 = 10.
        const SIZE_T bytes = (folder->size() + 1) * sizeof(wchar_t);
        void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        DWORD_PTR ignored = 0;
        const bool selected = remote && WriteProcessMemory(process, remote, folder->c_str(), bytes, nullptr) &&
                              SendMessageTimeoutW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote),
                                                  SMTO_ABORTIFHUNG, kSendTimeout, &ignored);
        if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        CloseHandle(process);
        if (!selected) return false;
    }
    return Confirm(dialog, timeout);
}

std::optional<Image> Capture(HWND window) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return std::nullopt;
    HDC screen = GetDC(nullptr);
    // The pixels come from the screen at the window's position, so anything covering the window is
    // captured too. An empty rectangle gives no image.
    std::optional<Image> image = Render(r.right - r.left, r.bottom - r.top, [&](HDC dc) {
        return BitBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) !=
               FALSE;
    });
    ReleaseDC(nullptr, screen);
    return image;
}

bool SavePng(const Image& image, const std::filesystem::path& path) {
    return WritePng(path, image.width, image.height, image.rgb);
}

bool DropFiles(HWND window, const std::vector<std::wstring>& files) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Header, then the names, each ending with NUL, and one NUL more.
    std::vector<unsigned char> block(sizeof(DROPFILES));
    DROPFILES header{};
    // Offset from the start of the block to the first name.
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(block.data(), &header, sizeof header);
    std::wstring names;
    // The files "a" and "b" become a, NUL, b, NUL, and the extra NUL below ends the list: 5
    // characters, 10 bytes after the header.
    for (const std::wstring& f : files) names += f + L'\0';
    names += L'\0';
    const auto* bytes = reinterpret_cast<const unsigned char*>(names.data());
    block.insert(block.end(), bytes, bytes + names.size() * sizeof(wchar_t));
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return false;
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool written = remote && WriteProcessMemory(process, remote, block.data(), block.size(), nullptr);
    CloseHandle(process);
    // The posted message is handled after this returns, so the block must stay allocated in the
    // target. True means that the message was queued, not that the files were accepted.
    return written && PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

} // namespace brevix::robot
