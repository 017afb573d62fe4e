// The run's steps around the extraction: the setup script's before and
// after, and the module started again with administrator rights.
#include "sfx/module_win.hpp"

#include <shellapi.h>

#include <vector>

#include "sfx/output.hpp"
#include "sfx/setup_texts.hpp"
#include "sfx/system.hpp"

namespace sfx {

Outcome extractAndClose(std::unique_ptr<rar::Archive>& archive, const std::wstring& destination, Host& host,
                        Passwords& passwords, Existing existing, const std::wstring& missingVolume, Install& in) {
    Outcome o;
    std::wstring failed;
    try {
        Output out = openOutput(destination);
        std::vector<Problem> refused;
        ProgramsRun pre = beforeExtraction(in.script, in.plan, destination, out, in.host, refused);
        if (!pre.failure.empty()) {
            in.failure = std::move(pre.failure);
            in.exitCode = pre.exitCode;
        } else {
            const auto skip = [&](const rar::Entry& e, const std::wstring& path) {
                return updateSkips(in.plan.update, e, path, in.host);
            };
            o = extractAll(*archive, out, host, passwords, existing, &missingVolume, skip);
            // Never all done when the comment was lost.
            if (!in.damage.empty()) refused.insert(refused.begin(), {text::ArchiveWord, in.damage});
            if (!refused.empty()) {
                // What Delete refused comes first.
                for (Problem& p : o.problems) refused.push_back(std::move(p));
                o.problems.swap(refused);
                if (o.exitCode == kAllDone) o.exitCode = kSomeFailed;
            }
        }
    } catch (const rar::Error& err) {
        failed = reasonFor(err, nullptr, nullptr);
    } catch (const std::exception&) {
        failed = text::WriteFailed;
    }
    if (!failed.empty()) {
        o.problems.push_back({destination, std::move(failed)});
        o.exitCode = kSomeFailed;
    }
    archive.reset();
    passwords.forget();
    if (!in.failure.empty()) {
        if (in.plan.temp) in.notice = removeTempFolder(destination, in.host);
    } else {
        in.exitCode = afterExtraction(in.script, in.plan, destination, o, in.host, in.failure, in.notice);
    }
    return o;
}

bool runElevated(const Install& in, const std::wstring& arguments, HWND owner, unsigned long& code) {
    const std::wstring& self = in.self;
    // Held against writing, renaming and removal until that run has ended,
    // and the same file as the archive was read from (a running program may
    // be renamed and another put in its place): what starts elevated is the
    // file the person opened.
    brevix::winapi::FileHandle held(
        CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!held) {
        code = GetLastError();
        return false;
    }
    if (!in.selfIdentity.known || !(identityOf(held.Get()) == in.selfIdentity)) {
        code = kSelfChanged;
        return false;
    }
    wchar_t path[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleW(held.Get(), path, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    const bool plain = n > 4 && n < MAX_PATH + 4 && path[5] == L':';
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    sei.hwnd = owner;
    sei.lpVerb = L"runas";
    sei.lpFile = plain ? path + 4 : self.c_str();
    sei.lpParameters = arguments.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        code = GetLastError();
        return false;
    }
    const brevix::winapi::KernelHandle process(sei.hProcess);
    if (owner) ShowWindow(owner, SW_HIDE);
    HANDLE h = process.Get();
    while (h && MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    DWORD exit = kUnreadable;
    if (h) GetExitCodeProcess(h, &exit);
    code = exit;
    return true;
}

std::wstring elevationFailure(unsigned long code) {
    return code == kSelfChanged ? std::wstring(text::SelfChanged) : systemReason(code);
}

} // namespace sfx
