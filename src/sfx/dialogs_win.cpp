// The dialogs of a run: password, overwrite, licence.
#include "sfx/module_win.hpp"

#include <algorithm>

#include "sfx/resource.h"
#include "sfx/setup_texts.hpp"
#include "winapi/utf.hpp"

namespace sfx {

std::wstring windowText(HWND w) {
    std::wstring s(size_t(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(w, s.data(), int(s.size()))));
    return s;
}

void setTexts(HWND dlg, std::initializer_list<std::pair<int, const wchar_t*>> texts) {
    for (const auto& [id, t] : texts) SetDlgItemTextW(dlg, id, t);
}

namespace {

INT_PTR passwordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* req = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        req = reinterpret_cast<PasswordRequest*>(lp);
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        SetWindowTextW(dlg, text::PasswordTitle);
        std::wstring prompt;
        if (!req->wrong) {
            prompt = req->entry.empty() ? std::wstring(text::PasswordArchive) : fill(text::PasswordFile, req->entry);
        } else {
            if (!req->entry.empty()) {
                prompt = req->entry;
                prompt += L'\n';
            }
            prompt += text::PasswordWrong;
        }
        setTexts(dlg, {{IDC_PROMPT, prompt.c_str()}, {IDOK, text::Ok}, {IDCANCEL, text::Cancel}});
        SetForegroundWindow(dlg);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            const HWND edit = GetDlgItem(dlg, IDC_PASSWORD);
            std::wstring typed = windowText(edit);
            rar::crypto::wipe(req->password);
            req->password = brevix::winapi::WideToUtf8(typed);
            // The edit control's buffer: overwritten in place (same length), then emptied.
            std::fill(typed.begin(), typed.end(), L'*');
            SetWindowTextW(edit, typed.c_str());
            SetWindowTextW(edit, L"");
            rar::crypto::wipe(typed.data(), typed.size() * sizeof(wchar_t));
            EndDialog(dlg, IDOK);
        } else if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    }
    return FALSE;
}

INT_PTR overwriteProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowTextW(dlg, text::OverwriteTitle);
        const std::wstring q = fill(text::OverwriteQuestion, *reinterpret_cast<const std::wstring*>(lp));
        setTexts(dlg, {{IDC_QUESTION, q.c_str()},
                       {IDYES, text::Yes},
                       {IDNO, text::No},
                       {IDC_YESALL, text::YesAll},
                       {IDC_NOALL, text::NoAll}});
        SendDlgItemMessageW(dlg, IDC_QICON, STM_SETICON, WPARAM(LoadIconW(nullptr, IDI_QUESTION)), 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDYES: EndDialog(dlg, INT_PTR(Answer::Yes)); break;
        case IDNO:
        case IDCANCEL: EndDialog(dlg, INT_PTR(Answer::No)); break;
        case IDC_YESALL: EndDialog(dlg, INT_PTR(Answer::YesToAll)); break;
        case IDC_NOALL: EndDialog(dlg, INT_PTR(Answer::NoToAll)); break;
        }
        return TRUE;
    }
    return FALSE;
}

struct LicenseRequest {
    const wchar_t* title;
    const std::string& text;
};

INT_PTR licenseProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto& req = *reinterpret_cast<const LicenseRequest*>(lp);
        SetWindowTextW(dlg, req.title);
        const HWND box = GetDlgItem(dlg, IDC_LICENSE);
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(box, editText(req.text).c_str());
        setTexts(dlg, {{IDOK, text::Accept}, {IDCANCEL, text::DoNotAccept}});
        SetForegroundWindow(dlg);
        // Nobody accepts by pressing Enter: the focus starts on "I do not accept".
        SetFocus(GetDlgItem(dlg, IDCANCEL));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

} // namespace

std::wstring editText(const std::string& utf8) {
    std::wstring text;
    for (wchar_t c : brevix::winapi::Utf8ToWide(rar::displayText(utf8))) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

bool showPasswordDialog(HWND owner, PasswordRequest& req) {
    return DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_PASSWORD), owner, guarded<passwordProc>, LPARAM(&req)) ==
           IDOK;
}

Answer showOverwriteDialog(HWND owner, const std::wstring& path) {
    return Answer(
        DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_OVERWRITE), owner, guarded<overwriteProc>, LPARAM(&path)));
}

bool showLicenseDialog(const wchar_t* title, const std::string& text) {
    const LicenseRequest req{title, text};
    return DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_LICENSE), nullptr, guarded<licenseProc>, LPARAM(&req)) ==
           IDOK;
}

} // namespace sfx
