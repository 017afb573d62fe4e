// The self-extractor's window, driven from this process as a user would:
// choose a folder, extract, answer the overwrite question, read the result.
#include "support/rar5_writer.hpp"
#include "robot.hpp"
#include "sfx_support.hpp"

#include <bcrypt.h>
#include <commctrl.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace sfxtest;
using namespace brevix::robot;

enum Id : int {
    kArchive = 1002,
    kDestLabel = 1003,
    kDestination = 1004,
    kCurrent = 1006,
    kProgress = 1007,
    kCommentLabel = 1008,
    kComment = 1009,
    kQuestion = 1010,
    kPrompt = 1020,
    kPassword = 1021,
};

TEST(Window, ExtractsIntoTheChosenFolderAfterAskingToReplace) {
    const fs::path dir = FreshFolder("window-extract");
    const std::string fixture = "test_read_format_rar5_solid.rar";
    Convert(Fixture(fixture), dir / "solid.exe");
    const fs::path dest = dir / "chosen";
    fs::create_directories(dest);
    WriteAll(dest / "test3.bin", "mine");

    Process p = Process::Launch(dir / "solid.exe");
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    EXPECT_EQ(Text(Child(main, kArchive)), L"solid.exe");
    EXPECT_EQ(fs::path(Text(Child(main, kDestination))), dir);

    ASSERT_TRUE(SetText(Child(main, kDestination), dest.wstring()));
    Click(Child(main, IDOK));

    HWND question = WaitTopWindow(p.id(), L"#32770", L"File already exists");
    ASSERT_TRUE(question);
    EXPECT_NE(Text(Child(question, kQuestion)).find((dest / "test3.bin").wstring()), std::wstring::npos);
    Click(Child(question, IDYES));

    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(L"All done: 7 files extracted to"), std::wstring::npos) << box->text;
    EXPECT_NE(box->text.find(dest.wstring()), std::wstring::npos) << box->text;
    // The progress bar is full and the last file extracted is named.
    DWORD_PTR pos = 0;
    SendMessageTimeoutW(Child(main, kProgress), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
    EXPECT_EQ(pos, 1000u);
    EXPECT_EQ(fs::path(Text(Child(main, kCurrent))).extension(), L".bin");
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));

    for (const auto& [name, hash] : Expected(fixture)) EXPECT_EQ(Sha256(dest / name), hash) << name;
}

// Where a control sits in its window's client area.
RECT Place(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// The archive comment appears in a read-only box above the destination, up
// to ten lines tall and then scrolled, with control characters and
// bidirectional marks shown as escapes; without a comment the window is as
// it always was. Silent mode has no use for it.
TEST(Window, ShowsTheArchiveCommentReadOnlyAboveTheDestination) {
    const fs::path dir = FreshFolder("window-comment");
    Convert(Fixture("test_read_format_rar5_solid.rar"), dir / "plain.exe");
    Convert(Fixture("next/rarfile_rar202-comment-nopsw.rar"), dir / "short.exe");
    std::string text = "Read me\x1b[2J \xe2\x80\xae"
                       "gpj.exe\r\n";
    std::wstring shown = L"Read me\\x1b[2J \\u202egpj.exe";
    for (int i = 1; i <= 40; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
        shown += L"\r\nline " + std::to_wstring(i);
    }
    const rartest::WriterEntry comment = rartest::commentEntry(text);
    rartest::WriterEntry file;
    file.name = "a.txt";
    file.data = {'x'};
    WriteAll(dir / "long.rar", [&] {
        const auto b = rartest::writeRar5Bytes({comment, file});
        return std::string(b.begin(), b.end());
    }());
    Convert(dir / "long.rar", dir / "long.exe", true);

    struct Case {
        const char* exe;
        const wchar_t* title;
        const wchar_t* label; // nullptr: no comment
        std::wstring text;
        int lines;
    } cases[] = {
        {"plain.exe", L"Brevix self-extractor", nullptr, L"", 0},
        {"short.exe", L"Brevix self-extractor", L"Archive comment:", L"RARcomment", 1},
        {"long.exe", L"Autoestrazione Brevix", L"Commento dell'archivio:", shown, 41},
    };
    LONG plainWindow = 0, plainDest = 0, oneLine = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        Process p = Process::Launch(dir / c.exe);
        HWND main = WaitTopWindow(p.id(), L"#32770", c.title);
        ASSERT_TRUE(main);
        RECT window{};
        GetWindowRect(main, &window);
        const HWND box = Child(main, kComment);
        const RECT dest = Place(main, Child(main, kDestLabel));
        if (!c.label) {
            EXPECT_FALSE(box && Visible(box));
            EXPECT_FALSE(Visible(Child(main, kCommentLabel)));
            plainWindow = Height(window);
            plainDest = dest.top;
        } else {
            ASSERT_TRUE(box && Visible(box));
            EXPECT_EQ(Text(Child(main, kCommentLabel)), c.label);
            EXPECT_EQ(Text(box), c.text);
            const LONG style = GetWindowLongW(box, GWL_STYLE);
            EXPECT_TRUE(style & ES_READONLY);
            EXPECT_TRUE(style & ES_MULTILINE);
            // Typing into it changes nothing.
            PostMessageW(box, WM_CHAR, L'z', 0);
            DWORD_PTR r = 0;
            SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
            EXPECT_EQ(Text(box), c.text);
            SendMessageTimeoutW(box, EM_GETLINECOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
            EXPECT_EQ(int(r), c.lines);
            // It opens at its first line, with a scroll bar only when there is more to see.
            EXPECT_TRUE(WaitUntil([&] {
                return SendMessageTimeoutW(box, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 5000, &r) && r == 0;
            })) << "first visible line "
                << r;
            EXPECT_EQ((GetWindowLongW(box, GWL_STYLE) & WS_VSCROLL) != 0, c.lines > 10);
            // Above the destination, and the window grew by what everything below moved.
            const RECT place = Place(main, box);
            EXPECT_LT(place.bottom, dest.top);
            EXPECT_GT(place.top, Place(main, Child(main, kArchive)).bottom);
            EXPECT_GT(dest.top, plainDest);
            EXPECT_EQ(Height(window) - plainWindow, dest.top - plainDest);
            if (c.lines == 1) {
                oneLine = Height(place);
            } else {
                // Ten lines tall: nine more than the one-line box, each a line of text.
                const LONG more = Height(place) - oneLine;
                EXPECT_EQ(more % 9, 0) << more;
                EXPECT_GE(more / 9, 10) << more;
                EXPECT_LE(more / 9, 30) << more;
                // The rest is reached by scrolling.
                SendMessageTimeoutW(box, EM_LINESCROLL, 0, 100, SMTO_ABORTIFHUNG, 5000, &r);
                SendMessageTimeoutW(box, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
                EXPECT_EQ(int(r), c.lines - 10);
                SendMessageTimeoutW(box, EM_LINESCROLL, 0, -100, SMTO_ABORTIFHUNG, 5000, &r);
            }
        }
        if (const auto image = Capture(main)) {
            fs::create_directories(BREVIX_SCREENSHOTS);
            EXPECT_TRUE(SavePng(*image, fs::path(BREVIX_SCREENSHOTS) / (std::string("sfx_comment_") + c.exe + ".png")));
        }
        Click(Child(main, IDCANCEL));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    }

    // Silent: extracted, and the comment is nowhere in what it prints.
    const RunResult r = Start(dir / "short.exe", L"-s \"-d" + (dir / "out").wstring() + L"\"");
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ((r.out + r.err).find("RARcomment"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadAll(dir / "out" / "FILE1.TXT"), "file1\r\n");
}

TEST(Window, NoToAllKeepsEveryExistingFileWithoutAskingAgain) {
    const fs::path dir = FreshFolder("window-no-to-all");
    Convert(Fixture("test_read_format_rar5_solid.rar"), dir / "solid.exe");
    const fs::path dest = dir / "out";
    fs::create_directories(dest);
    for (const char* name : {"test3.bin", "test5.bin"}) WriteAll(dest / name, "mine");

    Process p = Process::Launch(dir / "solid.exe");
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    ASSERT_TRUE(SetText(Child(main, kDestination), dest.wstring()));
    Click(Child(main, IDOK));
    HWND question = WaitTopWindow(p.id(), L"#32770", L"File already exists");
    ASSERT_TRUE(question);
    Click(Child(question, 1012)); // No to all
    // A second question would stand in the way of the final message.
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(L"All done: 5 files extracted to"), std::wstring::npos) << box->text;
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
    for (const char* name : {"test3.bin", "test5.bin"}) EXPECT_EQ(ReadAll(dest / name), "mine") << name;
    EXPECT_EQ(Sha256(dest / "test4.bin"), Expected("test_read_format_rar5_solid.rar").at("test4.bin"));
}

TEST(Window, AsksForThePasswordAgainWhenItIsWrong) {
    const fs::path dir = FreshFolder("window-password");
    Convert(Fixture("junrar_rar5unpack_m3-enc-hp.rar"), dir / "secret.exe", true);

    Process p = Process::Launch(dir / "secret.exe");
    HWND ask = WaitTopWindow(p.id(), L"#32770", L"Password");
    ASSERT_TRUE(ask);
    EXPECT_NE(Text(Child(ask, kPrompt)).find(L"cifrato"), std::wstring::npos);
    ASSERT_TRUE(SetText(Child(ask, kPassword), L"wrong"));
    Click(Child(ask, IDOK));
    ASSERT_TRUE(WaitGone(ask));

    ask = WaitTopWindow(p.id(), L"#32770", L"Password");
    ASSERT_TRUE(ask);
    EXPECT_NE(Text(Child(ask, kPrompt)).find(L"Password errata"), std::wstring::npos);
    ASSERT_TRUE(SetText(Child(ask, kPassword), L"junrar"));
    Click(Child(ask, IDOK));

    HWND main = WaitTopWindow(p.id(), L"#32770", L"Autoestrazione Brevix");
    ASSERT_TRUE(main);
    ASSERT_TRUE(SetText(Child(main, kDestination), (dir / "out").wstring()));
    Click(Child(main, IDOK));
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(L"Estrazione completata: 1 file in"), std::wstring::npos) << box->text;
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
    EXPECT_EQ(Sha256(dir / "out" / "med.bin"), Expected("junrar_rar5unpack_m3-enc-hp.rar").at("med.bin"));
}

// Cancel at a password question ends the run, exit code 3: at the archive's
// own (its headers encrypted), with no error on top, and at "wrong password,
// try again", which is not asked once more.
TEST(Window, CancelAtThePasswordQuestionEndsTheRun) {
    const fs::path dir = FreshFolder("window-password-cancel");
    Convert(Fixture("junrar_rar5unpack_m3-enc-hp.rar"), dir / "headers.exe");
    {
        Process p = Process::Launch(dir / "headers.exe");
        HWND ask = WaitTopWindow(p.id(), L"#32770", L"Password");
        ASSERT_TRUE(ask);
        Click(Child(ask, IDCANCEL));
        EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    }
    Convert(Fixture("test_read_format_rar5_encrypted.rar"), dir / "entries.exe");
    Process p = Process::Launch(dir / "entries.exe");
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    ASSERT_TRUE(SetText(Child(main, kDestination), (dir / "out").wstring()));
    Click(Child(main, IDOK));
    HWND ask = WaitTopWindow(p.id(), L"#32770", L"Password");
    ASSERT_TRUE(ask);
    ASSERT_TRUE(SetText(Child(ask, kPassword), L"wrong"));
    Click(Child(ask, IDOK));
    ASSERT_TRUE(WaitGone(ask));
    ask = WaitTopWindow(p.id(), L"#32770", L"Password");
    ASSERT_TRUE(ask);
    EXPECT_NE(Text(Child(ask, kPrompt)).find(L"Wrong password"), std::wstring::npos);
    Click(Child(ask, IDCANCEL));
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"Extraction cancelled.");
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
}

// Where `needle` occurs in the readable memory of process pid, or an empty
// string: "<address> (<bytes>)" of the first hit.
std::string FindInMemory(DWORD pid, const std::string& needle) {
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h) return "cannot open the process";
    std::string found;
    std::vector<char> buf;
    MEMORY_BASIC_INFORMATION mi;
    for (uint8_t* at = nullptr; found.empty() && VirtualQueryEx(h, at, &mi, sizeof mi) == sizeof mi;
         at = static_cast<uint8_t*>(mi.BaseAddress) + mi.RegionSize) {
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (mi.State != MEM_COMMIT || !(mi.Protect & readable) || (mi.Protect & PAGE_GUARD)) continue;
        buf.resize(mi.RegionSize);
        SIZE_T got = 0;
        if (!ReadProcessMemory(h, mi.BaseAddress, buf.data(), buf.size(), &got)) continue;
        const auto hit = std::search(buf.begin(), buf.begin() + ptrdiff_t(got), needle.begin(), needle.end());
        if (hit != buf.begin() + ptrdiff_t(got))
            found = std::to_string(uintptr_t(mi.BaseAddress) + uintptr_t(hit - buf.begin()));
    }
    CloseHandle(h);
    return found;
}

// The key that RAR 5 derives from password to check the encrypted entries of
// archive, for its encrypted headers: PBKDF2-HMAC-SHA256 over the salt of the
// archive's encryption header, 16 rounds past the count it names. Empty when
// the archive does not start with that header. (The AES key itself is handed
// to the system's cipher, whose copies are not the module's to wipe.)
std::string HeaderHashKey(const fs::path& archive, const std::string& password) {
    const std::string b = ReadAll(archive);
    // Signature, CRC32, then one-byte fields: size, type 4, no flags, version,
    // flags, rounds (log2), salt.
    if (b.size() < 34 || b[13] != 4 || b[14] != 0 || b[15] != 0) return {};
    const unsigned log2 = uint8_t(b[17]);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return {};
    std::string key(32, '\0');
    const NTSTATUS st =
        BCryptDeriveKeyPBKDF2(alg, PUCHAR(password.data()), ULONG(password.size()), PUCHAR(b.data() + 18), 16,
                              (1ull << log2) + 16, PUCHAR(key.data()), ULONG(key.size()), 0);
    BCryptCloseAlgorithmProvider(alg, 0);
    return st == 0 ? key : std::string();
}

// Typed as a user would: one WM_CHAR per key, so that the only copies of the
// whole password in the self-extractor are the ones it makes itself.
void Type(HWND edit, const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) PostMessageW(edit, WM_CHAR, WPARAM(*c), 0);
    WaitUntil([&] { return Text(edit).size() == wcslen(text); });
}

TEST(Window, PasswordIsWipedOnceExtractionIsOver) {
    const wchar_t* password = L"junrar";
    const std::string utf8 = "junrar";
    const std::string utf16("j\0u\0n\0r\0a\0r\0", 12);
    // Not in what the self-extractor inherits, or the scan proves nothing.
    const wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* v = env; *v; v += wcslen(v) + 1) ASSERT_EQ(wcsstr(v, password), nullptr) << "environment";
    FreeEnvironmentStringsW(const_cast<wchar_t*>(env));

    const fs::path dir = FreshFolder("window-wipe");
    const std::string hashKey = HeaderHashKey(Fixture("junrar_rar5unpack_m3-enc-hp.rar"), utf8);
    ASSERT_EQ(hashKey.size(), 32u);
    Convert(Fixture("junrar_rar5unpack_m3-enc-hp.rar"), dir / "secret.exe");
    Process p = Process::Launch(dir / "secret.exe");
    HWND ask = WaitTopWindow(p.id(), L"#32770", L"Password");
    ASSERT_TRUE(ask);
    Type(Child(ask, kPassword), password);
    Click(Child(ask, IDOK));
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    // While the archive is open, the reader holds the password: the scan sees it.
    EXPECT_NE(FindInMemory(p.id(), utf8), "") << "the scan cannot find the password at all";
    EXPECT_NE(FindInMemory(p.id(), hashKey), "") << "the scan cannot find the derived key at all";
    ASSERT_TRUE(SetText(Child(main, kDestination), (dir / "out").wstring()));
    Click(Child(main, IDOK));
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_NE(box->text.find(L"1 file"), std::wstring::npos) << box->text;
    // The final message waits for the user: extraction is over.
    EXPECT_EQ(FindInMemory(p.id(), utf8), "") << "UTF-8 copy";
    EXPECT_EQ(FindInMemory(p.id(), utf16), "") << "UTF-16 copy";
    EXPECT_EQ(FindInMemory(p.id(), hashKey), "") << "a key derived from the password";
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(0));
    EXPECT_EQ(Sha256(dir / "out" / "med.bin"), Expected("junrar_rar5unpack_m3-enc-hp.rar").at("med.bin"));
}

TEST(Window, CancelDuringExtractionStopsAndRemovesTheUnfinishedFile) {
    const fs::path dir = FreshFolder("window-cancel-running");
    // 240 MB of output: long enough to be still running when Cancel arrives.
    Convert(Fixture("test_read_format_rar_ppmd_lzss_conversion.rar"), dir / "big.exe");
    Process p = Process::Launch(dir / "big.exe");
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    ASSERT_TRUE(SetText(Child(main, kDestination), (dir / "out").wstring()));
    Click(Child(main, IDOK));
    Click(Child(main, IDCANCEL));
    auto box = WaitMessageBox(p.id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"Extraction cancelled.");
    ASSERT_TRUE(Dismiss(*box));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    EXPECT_FALSE(fs::exists(dir / "out" / "ppmd_lzss_conversion_test.txt"));
}

// The console converter's --test opens the program it wrote, as Brevix's
// "Test SFX when done" does: the self-extractor's window appears.
TEST(Window, OpenedByTheConverterAfterWriting) {
    const fs::path dir = FreshFolder("window-opened");
    RunResult r = Start(fs::path(BREVIX_STAGE) / "brevixc.exe",
                        L"\"" + Fixture("test_read_format_rar5_solid.rar").wstring() + L"\" -o \"" +
                            (dir / "opened.exe").wstring() + L"\" --sfx-dir \"" +
                            (fs::path(BREVIX_STAGE) / "sfx").wstring() + L"\" --test");
    ASSERT_EQ(r.code, 0u) << r.err;
    HWND main = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (main = FindWindowW(L"#32770", L"Brevix self-extractor")) != nullptr; }));
    EXPECT_EQ(Text(Child(main, kArchive)), L"opened.exe");
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    Click(Child(main, IDCANCEL));
    ASSERT_TRUE(h);
    EXPECT_EQ(WaitForSingleObject(h, kWait), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    EXPECT_EQ(code, 3u);
}

TEST(Window, CancelBeforeExtractingLeavesNothing) {
    const fs::path dir = FreshFolder("window-cancel");
    Convert(Fixture("test_read_format_rar5_solid.rar"), dir / "solid.exe");
    Process p = Process::Launch(dir / "solid.exe");
    HWND main = WaitTopWindow(p.id(), L"#32770", L"Brevix self-extractor");
    ASSERT_TRUE(main);
    Click(Child(main, IDCANCEL));
    EXPECT_EQ(p.WaitExit(), std::optional<DWORD>(3));
    EXPECT_FALSE(fs::exists(dir / "test.bin"));
}

} // namespace
