// The hosts that answer the run's questions: silent, and the window's.
#include "sfx/module_win.hpp"

namespace sfx {

bool SilentHost::askPassword(const std::wstring&, bool wrong, std::string& password) {
    if (wrong) return false;
    // Only from the environment: a command line is visible to every user of the machine.
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(L"SFX_PASSWORD", buf, 1024);
    const bool ok = n > 0 && n < 1024;
    if (ok) {
        // Straight into the caller's string: no copy of our own is left behind.
        const int len = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
        rar::crypto::wipe(password);
        password.resize(size_t(len));
        WideCharToMultiByte(CP_UTF8, 0, buf, int(n), password.data(), len, nullptr, nullptr);
        // Nothing we start needs it: overwrite our environment's copy, then drop it.
        for (DWORD i = 0; i < n; ++i) buf[i] = L'*';
        SetEnvironmentVariableW(L"SFX_PASSWORD", buf);
        SetEnvironmentVariableW(L"SFX_PASSWORD", nullptr);
    }
    rar::crypto::wipe(buf, sizeof buf);
    return ok;
}

Answer WindowHost::askOverwrite(const std::wstring& path) {
    return Answer(SendMessageW(s_.dlg, kMsgOverwrite, 0, LPARAM(&path)));
}

bool WindowHost::askPassword(const std::wstring& entry, bool wrong, std::string& password) {
    PasswordRequest req{entry, wrong, password};
    const bool given = GetCurrentThreadId() == s_.uiThread ? showPasswordDialog(s_.dlg, req)
                                                           : SendMessageW(s_.dlg, kMsgPassword, 0, LPARAM(&req)) != 0;
    // Cancel at the question ends the run, as the Cancel button does.
    if (!given) InterlockedExchange(&s_.cancel, 1);
    return given;
}

bool WindowHost::cancelled() const {
    return s_.cancel != 0;
}

bool WindowHost::progress(const std::wstring& current, uint64_t done, uint64_t total) {
    if (s_.cancel) return false;
    bool post;
    {
        const brevix::winapi::Lock held(s_.lock);
        s_.current = current;
        s_.done = done;
        s_.total = total;
        post = !s_.posted;
        s_.posted = 1;
    }
    if (post) PostMessageW(s_.dlg, kMsgProgress, 0, 0);
    return !s_.cancel;
}

} // namespace sfx
