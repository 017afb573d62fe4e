// The system's part of the setup script's steps in the modules: finding,
// starting and waiting for programs, the temporary folder and its removal.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <memory>

#include "sfx/setup_texts.hpp"
#include "sfx/setup_win.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"
#include "winapi/system_dll.hpp"
#include "winapi/long_path.hpp"
#include "winapi/unique_handle.hpp"
#include "winapi/utf.hpp"

namespace sfx {

namespace {

std::wstring joined(const std::wstring& folder, std::wstring_view name) {
    std::wstring p = folder;
    if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
    for (wchar_t c : name) p += c == L'/' ? L'\\' : c;
    return p;
}

// Whether program is one to start as a process: what follows its last dot
// is "exe" or "com", in any case.
bool executable(const std::wstring& program) {
    const wchar_t* dot = wcsrchr(program.c_str(), L'.');
    return dot && (CompareStringOrdinal(dot, -1, L".exe", -1, TRUE) == CSTR_EQUAL ||
                   CompareStringOrdinal(dot, -1, L".com", -1, TRUE) == CSTR_EQUAL);
}

} // namespace

std::wstring WinSetupHost::expand(const std::wstring& s) {
    std::wstring out(ExpandEnvironmentStringsW(s.c_str(), nullptr, 0), L'\0');
    const DWORD n = ExpandEnvironmentStringsW(s.c_str(), out.data(), DWORD(out.size()));
    if (!n || n > out.size()) return s;
    out.resize(n - 1);
    return out;
}

std::wstring WinSetupHost::programFiles() {
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return L"C:\\";
    return path;
}

std::wstring WinSetupHost::fileIn(const std::wstring& folder, const std::wstring& name) {
    std::wstring p = joined(folder, name);
    const DWORD a = GetFileAttributesW(p.c_str());
    // Returned where it was built: no copy.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) p.clear();
    return p;
}

std::wstring WinSetupHost::systemFolder() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

bool WinSetupHost::fileTime(const std::wstring& path, int64_t& ticks) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return false;
    ticks = int64_t((uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime);
    return true;
}

namespace {

// Windows 10's policy that a started program takes DLLs of system names from
// System32 before its own folder; older Windows refuse the attribute or ignore it.
constexpr DWORD64 kPreferSystem32 = 1ull << 60;

// A path CreateProcessW takes as a program or working folder: beyond
// MAX_PATH its short form, where the volume has short names.
std::wstring usable(const std::wstring& path) {
    if (path.size() < MAX_PATH - 1) return path;
    std::wstring lng = L"\\\\?\\";
    lng += path;
    const DWORD n = GetShortPathNameW(lng.c_str(), nullptr, 0);
    if (!n) return path;
    std::wstring out(n, L'\0');
    out.resize(GetShortPathNameW(lng.c_str(), out.data(), n));
    return out.size() > 4 ? out.substr(4) : path;
}

} // namespace

// A job whose completion port says when its last process ended; none when
// the system cannot make one. Programs that ask to leave it may.
struct Job {
    brevix::winapi::KernelHandle job, port;
    Job() {
        job.Reset(CreateJobObjectW(nullptr, nullptr));
        if (!job) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
        port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job.Get(), port.Get()};
        if (!port ||
            !SetInformationJobObject(job.Get(), JobObjectAssociateCompletionPortInformation, &link, sizeof link))
            job.Reset();
    }
    bool join(HANDLE process) { return job && AssignProcessToJobObject(job.Get(), process); }
    // Until no process of the job is left.
    bool waitEmpty() {
        DWORD message = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        while (GetQueuedCompletionStatus(port.Get(), &message, &key, &ov, INFINITE))
            if (key == ULONG_PTR(job.Get()) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return true;
        return false;
    }
};

// Waits for process (with what it started when it joined job) and takes its exit code.
void WinSetupHost::finish(HANDLE process, Job& job, bool joined, unsigned long& code) {
    if (!joined || !job.waitEmpty()) waited_ = Waited::ProcessOnly;
    WaitForSingleObject(process, INFINITE);
    DWORD exit = 0;
    GetExitCodeProcess(process, &exit);
    code = exit;
}

bool WinSetupHost::start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                         bool wait, unsigned long& code) {
    waited_ = Waited::Tree;
    if (!executable(program)) return shellStart(program, arguments, folder, nullptr, wait, code);
    // The resolved full path as the program to start: no search, no command interpreter.
    const std::wstring exe = usable(program), cwd = usable(folder);
    std::wstring line;
    line += L'"';
    line += exe;
    line += L'"';
    if (!arguments.empty()) {
        line += L' ';
        line += arguments;
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::unique_ptr<char[]> attributes(new char[size]);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.get());
    DWORD64 policy = kPreferSystem32;
    bool withPolicy = InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size);
    const bool listMade = withPolicy;
    withPolicy = withPolicy && UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY,
                                                         &policy, sizeof policy, nullptr, nullptr);
    // Suspended until it is in the job: nothing it starts escapes the wait.
    PROCESS_INFORMATION pi{};
    BOOL made = FALSE;
    for (int round = withPolicy ? 0 : 1; round < 2 && !made; ++round) {
        const DWORD flags = CREATE_SUSPENDED | (round == 0 ? EXTENDED_STARTUPINFO_PRESENT : 0);
        made = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, cwd.c_str(),
                              &si.StartupInfo, &pi);
        code = made ? 0 : GetLastError();
        // A Windows that does not know the policy refuses it: started without it.
        if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED) break;
    }
    if (listMade) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!made) return false;
    const brevix::winapi::KernelHandle process(pi.hProcess), thread(pi.hThread);
    Job job;
    // Only what is waited for goes in a job: on Windows 7 a program in ours
    // cannot put its own children in a job of its own.
    const bool joined = wait && job.join(process.Get());
    ResumeThread(thread.Get());
    if (wait) finish(process.Get(), job, joined, code);
    return true;
}

bool WinSetupHost::startElevated(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                                 bool wait, unsigned long& code) {
    waited_ = Waited::Tree;
    return shellStart(program, arguments, folder, L"runas", wait, code);
}

bool WinSetupHost::shellStart(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                              const wchar_t* verb, bool wait, unsigned long& code) {
    // Other files (.msi, .bat, documents): the shell's default action on the
    // full path; "runas" for a program that needs administrator rights.
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // The consent prompt is the shell's own window: no NO_UI for it.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | (verb ? 0 : SEE_MASK_FLAG_NO_UI);
    sei.hwnd = owner;
    sei.lpVerb = verb;
    sei.lpFile = program.c_str();
    sei.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    const std::wstring cwd = usable(folder);
    sei.lpDirectory = cwd.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        code = GetLastError();
        return false;
    }
    code = 0;
    const brevix::winapi::KernelHandle process(sei.hProcess);
    if (!wait) return true;
    if (!process) {
        // Handed to a program already running (DDE, a shell extension): nothing to wait for.
        waited_ = Waited::Nothing;
        return true;
    }
    // Already running: what it started before this joins is not waited for.
    Job job;
    finish(process.Get(), job, job.join(process.Get()), code);
    return true;
}

Waited WinSetupHost::waited() {
    return waited_;
}

bool WinSetupHost::mayRemoveNow(const std::wstring& folder, Waited waited) {
    if (!interactive) return false;
    MessageBoxW(owner, fill(waited == Waited::Nothing ? text::TempWait : text::TempWaitChildren, folder).c_str(), title,
                MB_OK | MB_ICONINFORMATION);
    return true;
}

bool WinSetupHost::elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const brevix::winapi::KernelHandle owned(token);
    TOKEN_ELEVATION e{};
    DWORD n = 0;
    return GetTokenInformation(token, TokenElevation, &e, sizeof e, &n) && e.TokenIsElevated;
}

bool WinSetupHost::startableIn(const std::wstring& folder) {
    // Not made yet: the short form of what is there, and at best an 8.3 name
    // for each folder still to make.
    std::wstring there = folder;
    size_t more = 0;
    while (GetFileAttributesW(brevix::winapi::LongPathForm(there).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const size_t sep = there.find_last_of(L"\\/");
        if (sep == std::wstring::npos || sep < 3) break;
        more += std::min<size_t>(there.size() - sep - 1, 12) + 1;
        there.resize(sep);
    }
    return usable(there).size() + more < MAX_PATH - 1;
}

namespace {

// 16 bytes from the system's random source; false when it has none to give.
bool randomBytes(unsigned char (&b)[16]) {
    using GenRandom = LONG(WINAPI*)(void*, unsigned char*, ULONG, ULONG);
    constexpr ULONG kSystemRng = 2; // BCRYPT_USE_SYSTEM_PREFERRED_RNG
    if (const auto gen = brevix::winapi::Proc<GenRandom>(L"bcrypt.dll", "BCryptGenRandom"))
        return gen(nullptr, b, sizeof b, kSystemRng) >= 0;
    using RtlGenRandom = BOOLEAN(WINAPI*)(void*, ULONG);
    const auto rtl = brevix::winapi::Proc<RtlGenRandom>(L"advapi32.dll", "SystemFunction036");
    return rtl && rtl(b, sizeof b);
}

// 32 hexadecimal digits of those bytes at q, then a terminating zero: a name
// nobody can foresee. False when there is no random source.
bool randomDigits(wchar_t* q) {
    unsigned char b[16];
    if (!randomBytes(b)) return false;
    for (unsigned char c : b) {
        *q++ = L"0123456789abcdef"[c >> 4];
        *q++ = L"0123456789abcdef"[c & 15];
    }
    *q = 0;
    return true;
}

} // namespace

unsigned long WinSetupHost::makeFolder(const std::wstring& folder, std::vector<std::wstring>& made) {
    std::wstring p = brevix::winapi::LongPathForm(folder);
    while (p.size() > 7 && p.back() == L'\\') p.pop_back();
    // Each missing folder on the way, after the drive's root or the share.
    const size_t root = p.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? p.find(L'\\', p.find(L'\\', 8) + 1) : 7;
    for (size_t i = p.find(L'\\', root); root != std::wstring::npos; i = p.find(L'\\', i + 1)) {
        std::wstring part = p.substr(0, i);
        if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (CreateDirectoryW(part.c_str(), nullptr))
                made.push_back(std::move(part));
            else if (GetLastError() != ERROR_ALREADY_EXISTS)
                return GetLastError();
        }
        if (i == std::wstring::npos) break;
    }
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return GetLastError();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    // A folder that is there may still refuse files (Program Files for a
    // standard user): a file made and gone at once says. Its name is nobody's
    // guess, and a link planted under it is never followed: CREATE_NEW on a
    // reparse point fails instead of creating its target.
    p += L"\\~brevix-";
    const size_t at = p.size();
    for (unsigned i = 0; i < 8; ++i) {
        wchar_t digits[33];
        if (!randomDigits(digits)) return ERROR_INVALID_FUNCTION;
        p.resize(at);
        p += digits;
        const brevix::winapi::FileHandle made(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                                          nullptr));
        if (made) return 0; // gone as it closes
        if (GetLastError() != ERROR_FILE_EXISTS) return GetLastError();
    }
    return ERROR_FILE_EXISTS;
}

namespace {

// A security descriptor that lets in the user of this process, SYSTEM and
// the Administrators and nobody else, inherited by what is made inside and
// taking nothing from the folder above.
struct PrivateSecurity {
    SECURITY_DESCRIPTOR sd;
    alignas(8) unsigned char user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    alignas(8) unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char acl[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    bool make() {
        HANDLE opened = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
        const brevix::winapi::KernelHandle token(opened);
        DWORD n = 0;
        const BOOL got = GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &n);
        DWORD s1 = sizeof system, s2 = sizeof admins;
        if (!got || !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &s1) ||
            !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &s2))
            return false;
        ACL* list = reinterpret_cast<ACL*>(acl);
        if (!InitializeAcl(list, sizeof acl, ACL_REVISION)) return false;
        for (PSID sid : {reinterpret_cast<TOKEN_USER*>(user)->User.Sid, PSID(system), PSID(admins)})
            if (!AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                       sid))
                return false;
        return InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE) &&
               SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
};

} // namespace

std::wstring WinSetupHost::makeTempFolder() {
    // The system's protected folder where Windows has one (C:\Windows\SystemTemp
    // for SYSTEM, rather than C:\Windows\Temp, where every user may create files).
    using TempPath2 = DWORD(WINAPI*)(DWORD, wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto temp2 =
        kernel ? reinterpret_cast<TempPath2>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetTempPath2W")))
               : nullptr;
    wchar_t p[MAX_PATH + 1 + 48];
    DWORD n = temp2 ? temp2(MAX_PATH + 1, p) : 0;
    if (!n || n > MAX_PATH) n = GetTempPathW(MAX_PATH + 1, p);
    if (!n || n > MAX_PATH) return {};
    PrivateSecurity security;
    if (!security.make()) return {};
    SECURITY_ATTRIBUTES sa{sizeof sa, &security.sd, FALSE};
    // A name nobody can foresee, and a folder this call made: one that is
    // already there may not be ours.
    for (unsigned i = 0; i < 8; ++i) {
        wchar_t* q = p + n;
        for (const wchar_t* t = L"brevix-"; *t;) *q++ = *t++;
        if (!randomDigits(q)) return {};
        if (CreateDirectoryW(p, &sa)) return p;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool WinSetupHost::makeNewFolder(const std::wstring& path, unsigned long& error) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = 0;
    return false;
}

namespace {

using brevix::winapi::FileHandle;

std::wstring finalPathOf(HANDLE h) {
    std::wstring s(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, s.data(), DWORD(s.size()), FILE_NAME_NORMALIZED);
        if (!n) return {};
        if (n < s.size()) {
            s.resize(n);
            return s;
        }
        s.resize(n + 1);
    }
}

// Removal of a tree by handles: each object opened itself (a link is never
// followed), checked by the final path of its handle to be where its folder's
// listing said, listed through its handle and deleted through it. Depth-first
// with a stack of its own, a folder after what is in it: the engine allows
// thousands of levels, the thread's stack does not.
struct Remover {
    std::vector<Leftover> left;
    // Shared by the whole tree: a scanner holding files is waited for, briefly.
    unsigned pauses = 40;
    // The listing buffer, one for the whole tree.
    std::unique_ptr<unsigned char[]> buf{new unsigned char[kListing]};
    static constexpr DWORD kListing = 16384;

    // A folder opened and listed, whose names are being removed.
    struct Open {
        FileHandle h;
        std::vector<std::wstring> names;
        size_t next, pathSize, finalSize, leftBefore;
    };
    std::vector<Open> open;
    // The object at hand: its \\?\ path and the final path it must have.
    std::wstring path, expected;

    // The folder's own path: what lies below it is named from there.
    size_t rootSize = 0;

    void leave(DWORD error) {
        left.push_back({path.size() > rootSize
                            ? brevix::winapi::WideToUtf8(std::wstring_view(path).substr(rootSize + 1))
                            : std::string(),
                        error ? systemReason(error) : std::wstring(text::TempOutside)});
    }
    bool pause() {
        if (!pauses) return false;
        --pauses;
        Sleep(50);
        return true;
    }

    void run() {
        visit();
        while (!open.empty()) {
            Open& o = open.back();
            path.resize(o.pathSize);
            expected.resize(o.finalSize);
            if (o.next < o.names.size()) {
                const std::wstring& name = o.names[o.next++];
                path += L'\\';
                path += name;
                expected += L'\\';
                expected += name;
                visit();
                continue;
            }
            // A folder that kept something is not empty: what it kept is reported.
            if (left.size() == o.leftBefore) dispose(o.h.Get());
            open.pop_back();
        }
    }

    // Opens the object at path: a folder is listed and goes on the stack,
    // anything else (a link too) is deleted at once.
    void visit() {
        FileHandle h;
        for (;;) {
            h.Reset(CreateFileW(
                path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (h || GetLastError() != ERROR_SHARING_VIOLATION || !pause()) break;
        }
        if (!h) {
            const DWORD e = GetLastError();
            if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) leave(e);
            return;
        }
        // What a link swapped in for a folder above leads to is not ours.
        const std::wstring final = finalPathOf(h.Get());
        if (final.size() != expected.size() || CompareStringOrdinal(final.data(), int(final.size()), expected.data(),
                                                                    int(expected.size()), TRUE) != CSTR_EQUAL)
            return leave(0);
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(h.Get(), FileBasicInfo, &info, sizeof info)) return leave(GetLastError());
        if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            Open o{std::move(h), {}, 0, path.size(), expected.size(), left.size()};
            FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
            while (GetFileInformationByHandleEx(o.h.Get(), kind, buf.get(), kListing)) {
                kind = FileIdBothDirectoryInfo;
                for (size_t at = 0;;) {
                    const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.get() + at);
                    const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
                    if (name != L"." && name != L"..") o.names.emplace_back(name);
                    if (!e->NextEntryOffset) break;
                    at += e->NextEntryOffset;
                }
            }
            if (info.FileAttributes & FILE_ATTRIBUTE_READONLY) clearReadOnly(o.h.Get(), info.FileAttributes);
            open.push_back(std::move(o));
            return;
        }
        if (info.FileAttributes & FILE_ATTRIBUTE_READONLY) clearReadOnly(h.Get(), info.FileAttributes);
        dispose(h.Get());
    }

    static void clearReadOnly(HANDLE h, DWORD attributes) {
        FILE_BASIC_INFO clear{}; // zero times: left as they are
        clear.FileAttributes = (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h, FileBasicInfo, &clear, sizeof clear);
    }

    // Deletes the object of h, which is at path.
    void dispose(HANDLE h) {
        // The name goes at once with POSIX semantics (Windows 10 1709 and
        // later) even while a scanner holds the file; otherwise at the last close.
        struct {
            DWORD flags;
        } posix{0x1 | 0x2}; // delete, POSIX semantics
        constexpr auto kDispositionEx = FILE_INFO_BY_HANDLE_CLASS(21);
        for (;;) {
            if (SetFileInformationByHandle(h, kDispositionEx, &posix, sizeof posix)) return;
            FILE_DISPOSITION_INFO d{TRUE};
            if (SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d)) return;
            // A folder whose last file a scanner still holds empties soon.
            const DWORD e = GetLastError();
            if ((e != ERROR_DIR_NOT_EMPTY && e != ERROR_SHARING_VIOLATION) || !pause()) return leave(e);
        }
    }
};

} // namespace

std::vector<Leftover> WinSetupHost::removeTree(const std::wstring& folder) {
    Remover r;
    std::wstring& path = r.path;
    path = brevix::winapi::LongPathForm(folder);
    r.rootSize = path.size();
    // The folder itself is the one this run made: its own final path is the measure.
    FileHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
    if (!h) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) r.leave(GetLastError());
        return r.left;
    }
    r.expected = finalPathOf(h.Get());
    h.Reset();
    r.run();
    return r.left;
}

void WinSetupHost::removeEmptyFolder(const std::wstring& path) {
    const std::wstring p = brevix::winapi::LongPathForm(path);
    FileHandle h(CreateFileW(p.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO info{};
    // The folder itself, where its path says: a link put in its place or
    // above it is left alone, and one that is not empty cannot be deleted.
    if (!h || !GetFileInformationByHandleEx(h.Get(), FileBasicInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
        return;
    const std::wstring final = finalPathOf(h.Get());
    if (final.size() != p.size() ||
        CompareStringOrdinal(final.data(), int(final.size()), p.data(), int(p.size()), TRUE) != CSTR_EQUAL)
        return;
    FILE_DISPOSITION_INFO d{TRUE};
    SetFileInformationByHandle(h.Get(), FileDispositionInfo, &d, sizeof d);
}

namespace {

// Releases a COM interface when it goes.
template <class T> struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
};

// The shell link object and the interfaces we use, by their fixed identities:
// our own constants rather than the system library that holds every identity
// the headers name (1.6 KB in each module for these three).
constexpr GUID kShellLink = {0x00021401, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kShellLinkW = {0x000214f9, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistFile = {0x0000010b, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

} // namespace

bool WinSetupHost::makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name,
                                const std::wstring& target, const std::wstring& workingFolder,
                                const std::wstring& description, const std::wstring& icon) {
    const int csidl = where == 'D'   ? CSIDL_DESKTOPDIRECTORY
                      : where == 'S' ? CSIDL_STARTMENU
                      : where == 'P' ? CSIDL_PROGRAMS
                                     : CSIDL_STARTUP;
    wchar_t base[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK) return false;
    std::wstring folder = base;
    if (folder.back() != L'\\') folder += L'\\';
    // The subfolder one level at a time (it was checked: relative, no ".."),
    // each made at the separator that ends it; the path then ends with one.
    for (size_t i = 0; i <= subfolder.size(); ++i) {
        const wchar_t c = i < subfolder.size() ? subfolder[i] : L'\\';
        if (c != L'\\' && c != L'/') {
            folder += c;
        } else if (folder.back() != L'\\') {
            CreateDirectoryW(folder.c_str(), nullptr);
            folder += L'\\';
        }
    }
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, kShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return false;
    link.p->SetPath(target.c_str());
    link.p->SetWorkingDirectory(workingFolder.c_str());
    if (!description.empty()) link.p->SetDescription(description.c_str());
    if (!icon.empty()) link.p->SetIconLocation(icon.c_str(), 0);
    Com<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(kPersistFile, reinterpret_cast<void**>(&file.p)))) return false;
    folder += name;
    folder += L".lnk";
    return SUCCEEDED(file.p->Save(folder.c_str(), TRUE));
}

} // namespace sfx
