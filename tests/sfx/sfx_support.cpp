#include "sfx_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace sfxtest {

namespace {

// Removes a tree however deep it goes, given in the \\?\ form (where no path
// limit applies); read-only entries are made writable first.
void RemoveTree(const std::wstring& full) {
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!DeleteFileW(full.c_str())) RemoveDirectoryW(full.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((full + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") RemoveTree(full + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(full.c_str());
}

} // namespace

fs::path FreshFolder(const std::string& name) {
    fs::path p = fs::path(SFX_TEST_WORK) / name;
    // What an earlier run left, also deeper than the classic path limit.
    RemoveTree(L"\\\\?\\" + fs::absolute(p).make_preferred().wstring());
    if (fs::exists(p)) p += "-" + std::to_string(GetCurrentProcessId());
    fs::create_directories(p);
    EXPECT_TRUE(fs::is_empty(p)) << p;
    return fs::absolute(p);
}

namespace {

HANDLE OutputFile(const fs::path& path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

} // namespace

RunResult Start(const fs::path& exe, const std::wstring& arguments, const std::wstring* password) {
    RunResult r;
    // Output goes through files: a pipe would be held open by Wine's helpers.
    const fs::path dir = fs::path(SFX_TEST_WORK) / "runs";
    fs::create_directories(dir);
    // A fresh pair of files per run: Wine's helpers may still hold an earlier one.
    static int runs = 0;
    const std::wstring base =
        exe.stem().wstring() + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
    const fs::path outPath = dir / (base + L".out"), errPath = dir / (base + L".err");
    HANDLE out = OutputFile(outPath), err = OutputFile(errPath);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot create " << outPath;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    if (password) SetEnvironmentVariableW(L"SFX_PASSWORD", password->c_str());
    std::wstring line = L"\"" + exe.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, exe.parent_path().c_str(),
                             &si, &pi);
    // Wine once refused to start a program written a moment before with error 1359
    // ("an internal error occurred"), never a fault of the file itself; a second try started it.
    if (!ok && GetLastError() == ERROR_INTERNAL_ERROR) {
        Sleep(500);
        ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, exe.parent_path().c_str(),
                            &si, &pi);
    }
    SetEnvironmentVariableW(L"SFX_PASSWORD", nullptr);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
        return r;
    }
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        ADD_FAILURE() << exe << " did not finish";
    }
    GetExitCodeProcess(pi.hProcess, &r.code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    return r;
}

fs::path Fixture(const std::string& name) {
    return brevix::test::FixtureDir() / name;
}

fs::path Module(bool italian) {
    return fs::path(BREVIX_STAGE) / "sfx" / (italian ? "itrardef.sfx" : "enrardef.sfx");
}

void Convert(const fs::path& archive, const fs::path& out, bool italian) {
    std::wstring args = L"\"" + archive.wstring() + L"\" -o \"" + out.wstring() + L"\" --sfx-dir \"" +
                        (fs::path(BREVIX_STAGE) / "sfx").wstring() + L"\"";
    if (italian) args += L" --lang it";
    RunResult r = Start(fs::path(BREVIX_STAGE) / "brevixc.exe", args);
    ASSERT_EQ(r.code, 0u) << r.err;
    ASSERT_TRUE(fs::exists(out));
}

std::map<std::string, std::string> Expected(const std::string& fixture) {
    for (const auto& row : brevix::test::ReadManifest())
        if (row.files.front() == fixture) return row.expected;
    ADD_FAILURE() << fixture << " is not in MANIFEST.tsv";
    return {};
}

} // namespace sfxtest
