// The setup script on hostile comments: read (and described, and its HTML
// reduced), then every decision of a run over a recording host and an
// in-memory file system: the plan, the destination made when extraction
// starts, Delete, Presetup, extraction with Update, Setup and shortcuts.
// Nothing may start from beside the self-extractor, from a name rooted only
// halfway, or after a failed extraction; no new folder may be one that was
// there; Update may not replace a planted file newer than the archive's;
// nothing may be removed or written through a link.
//
// Input: a flags byte (1: lines as read, 2: -d given, 4: -s, 8: files of the
// entries' names planted first, newer than the archive's, 16: the person
// changed the destination, 32: the proposed folder taken, 64: programs do not
// start), then the comment. The archive holds a file for each program,
// Delete name and shortcut source of the script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../rar/memory_fs.hpp"
#include "rar/archive.hpp"
#include "rar/common/utf.hpp"
#include "sfx/setup.hpp"
#include "sfx/setup_script.hpp"
#include "support/rar5_writer.hpp"

namespace {

const std::wstring kOwn = L"C:\\Users\\u\\Downloads", kSelf = kOwn + L"\\Acme.exe", kSystem = L"C:\\Windows\\System32";
const std::wstring kRoot = L"/root"; // the memory file system's paths

std::string utf8(const std::wstring& w) {
    return rar::utf16ToUtf8(std::u16string(w.begin(), w.end()));
}

[[noreturn]] void fail(const char* what, const std::wstring& detail) {
    std::fprintf(stderr, "%s: %s\n", what, utf8(detail).c_str());
    std::abort();
}

bool sep(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool startsWith(const std::wstring& s, const std::wstring& prefix) {
    return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0 && sep(s[prefix.size()]);
}

// A full path, said once more in other words: a drive and its root, a share
// on a named server, or the \\?\ prefix.
bool fullPath(const std::wstring& p) {
    if (p.size() >= 3 && iswalpha(p[0]) && p[0] < 128 && p[1] == L':' && sep(p[2])) return true;
    if (p.size() < 4 || !sep(p[0]) || !sep(p[1])) return false;
    if (p[2] == L'?' && sep(p[3])) return true;
    const size_t server = p.find_first_of(L"\\/", 2);
    return server != std::wstring::npos && server > 2 && p.substr(2, server - 2) != L"." &&
           p.substr(2, server - 2) != L"?" && server + 1 < p.size() && !sep(p[server + 1]);
}

class Host : public sfx::SetupHost {
  public:
    explicit Host(rartest::MemoryFileSystem& fs, uint8_t flags) : fs_(fs), flags_(flags) {}
    std::wstring expand(const std::wstring& s) override {
        std::wstring out;
        for (size_t i = 0; i < s.size(); ++i) {
            // %A% a full path, %R% rooted at the current drive, %D% on a drive's current folder.
            if (s[i] == L'%' && i + 2 < s.size() && s[i + 2] == L'%') {
                const wchar_t v = s[i + 1];
                if (v == L'A' || v == L'R' || v == L'D') {
                    out += v == L'A' ? L"C:\\a" : v == L'R' ? L"\\r" : L"C:d";
                    i += 2;
                    continue;
                }
            }
            out += s[i];
        }
        return out;
    }
    std::wstring programFiles() override { return L"C:\\Program Files"; }
    std::wstring fileIn(const std::wstring& folder, const std::wstring& name) override {
        if (folder == kOwn) fail("looked beside the self-extractor", name);
        return folder == kSystem && name == L"sys.exe" ? folder + L"\\" + name : std::wstring();
    }
    std::wstring systemFolder() override { return kSystem; }
    bool fileTime(const std::wstring& path, int64_t& ticks) override {
        if (!startsWith(path, kRoot)) return false;
        const auto it = fs_.nodes.find(utf8(path.substr(kRoot.size() + 1)));
        if (it == fs_.nodes.end() || it->second.kind != rar::NodeKind::File) return false;
        ticks = INT64_MAX / 2; // newer than anything in the archive
        return true;
    }
    bool start(const std::wstring& program, const std::wstring&, const std::wstring&, bool,
               unsigned long& code) override {
        started.push_back(program);
        // 64: it does not start; 128: its manifest asks for administrator rights.
        code = flags_ & 64 ? 2 : flags_ & 128 ? sfx::kElevationRequired : 0;
        return !code;
    }
    bool startElevated(const std::wstring& program, const std::wstring&, const std::wstring&, bool,
                       unsigned long& code) override {
        started.push_back(program);
        code = flags_ & 1 ? sfx::kDeclined : 0;
        return !code;
    }
    sfx::Waited waited() override { return sfx::Waited::Tree; }
    bool mayRemoveNow(const std::wstring&, sfx::Waited) override { return true; }
    std::wstring makeTempFolder() override { return L"C:\\Temp\\brevix"; }
    bool makeNewFolder(const std::wstring& path, unsigned long& error) override {
        error = 0;
        for (const std::wstring& m : made)
            if (m == path) fail("a new folder made twice", path);
        if (path == kOwn) fail("the self-extractor's folder as a new one", path);
        // The proposed name and the next one are taken.
        if ((flags_ & 32) && made.size() < 2) {
            made.push_back(path);
            return false;
        }
        made.push_back(path);
        madeNew = path;
        return true;
    }
    std::vector<sfx::Leftover> removeTree(const std::wstring&) override { return {}; }
    unsigned long makeFolder(const std::wstring&, std::vector<std::wstring>&) override { return 0; }
    void removeEmptyFolder(const std::wstring&) override {}
    bool elevated() override { return false; }
    bool startableIn(const std::wstring&) override { return true; }
    bool makeShortcut(char, const std::wstring&, const std::wstring&, const std::wstring& target, const std::wstring&,
                      const std::wstring&, const std::wstring&) override {
        shortcuts.push_back(target);
        return true;
    }

    std::vector<std::wstring> started, made, shortcuts;
    std::wstring madeNew;

  private:
    rartest::MemoryFileSystem& fs_;
    uint8_t flags_;
};

class QuietHost : public sfx::Host {
  public:
    bool interactive() const override { return false; }
    sfx::Answer askOverwrite(const std::wstring&) override { return sfx::Answer::No; }
    bool askPassword(const std::wstring&, bool, std::string&) override { return false; }
    bool progress(const std::wstring&, uint64_t, uint64_t) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const uint8_t flags = data[0];
    const std::string comment(reinterpret_cast<const char*>(data + 1), size - 1);
    const sfx::SetupScript s = sfx::readSetupScript(comment, flags & 1);
    if (flags & 1) sfx::describeScript(s);
    sfx::htmlToText(s.windowText);
    sfx::htmlToText(comment);
    sfx::afterExtractionLine(s);

    // A file for each name the script refers to, planted first when asked.
    std::vector<rartest::WriterEntry> entries;
    std::vector<std::string> names, planted;
    for (const auto* list : {&s.presetup, &s.setup})
        for (const sfx::SetupProgram& p : *list) names.push_back(p.program);
    for (const std::string& d : s.deletes) names.push_back(d);
    for (const sfx::SetupShortcut& c : s.shortcuts) names.push_back(c.source);
    rartest::MemoryFileSystem* mfs = new rartest::MemoryFileSystem(true);
    std::unique_ptr<rar::FileSystem> owned(mfs);
    for (size_t i = 0; i < names.size() && i < 16; ++i) {
        rartest::WriterEntry e;
        e.name = names[i];
        e.data = {'n', 'e', 'w'};
        entries.push_back(std::move(e));
        rar::Parts parts;
        // Valid UTF-8 only: the system's names are UTF-16, this file system's bytes.
        if ((flags & 8) && rar::validUtf8(names[i]) && rar::Extractor::checkName(names[i], &parts, true).empty() &&
            parts.size() == 1 && !mfs->nodes.count(mfs->key(parts))) {
            mfs->plant(names[i], rar::NodeKind::File, "planted");
            // What Delete removes first is not there for Update to keep.
            bool deleted = false;
            for (const std::string& d : s.deletes) {
                rar::Parts dp;
                deleted = deleted || (rar::Extractor::checkName(d, &dp, true).empty() && !dp.empty() &&
                                      mfs->key(dp) == mfs->key(parts));
            }
            if (!deleted) planted.push_back(mfs->key(parts));
        }
    }

    Host host(*mfs, flags);
    sfx::Switches sw;
    sw.silent = flags & 4;
    if (flags & 2) sw.destination = L"D:\\chosen";
    sfx::SetupPlan plan = sfx::planSetup(s, sw, sw.destination.empty() ? kSelf : std::wstring(), host);
    if (!plan.failure.empty()) return 0;
    const bool programs = !s.setup.empty() || !s.presetup.empty();
    if (!plan.temp && programs && !(flags & 2) && !s.hasPath && !plan.newFolder)
        fail("programs to run from beside the self-extractor", plan.destination);
    if (plan.presetupInDestination && !(flags & 2) && !s.hasPath) fail("Presetup from a folder nobody chose", L"");
    if (plan.temp) plan.destination = L"C:\\Temp\\brevix";
    std::wstring failure;
    const bool changed = flags & 16;
    const bool wantsNew = plan.newFolder;
    const std::wstring dest = sfx::startDestination(plan, changed ? kOwn : plan.destination, changed, host, failure);
    if (dest.empty()) return 0;
    if (!changed && wantsNew && dest != host.madeNew) fail("not the new folder", dest);

    // The destination is the memory file system's root: what the host is asked about lies under kRoot.
    sfx::Output out(std::move(owned));
    std::vector<sfx::Problem> refused;
    host.started.clear();
    sfx::ProgramsRun pre = sfx::beforeExtraction(s, plan, dest, out, host, refused);
    for (const std::wstring& p : host.started)
        if (!fullPath(p) && !(plan.presetupInDestination && startsWith(p, dest)) && !startsWith(p, kSystem))
            fail("Presetup started from where it may not", p);
    if (!pre.failure.empty()) return 0;
    std::unique_ptr<rar::Archive> a;
    try {
        a = rar::Archive::open(rar::makeMemorySource(rartest::writeRar5Bytes(entries)), nullptr, {});
    } catch (const rar::Error&) {
        return 0;
    }
    QuietHost quiet;
    sfx::Passwords passwords(quiet);
    const auto skip = [&](const rar::Entry& e, const std::wstring& path) {
        return sfx::updateSkips(plan.update, e, path, host);
    };
    const std::wstring none;
    const sfx::Outcome o = sfx::extractAll(*a, out, quiet, passwords, plan.existing, &none, skip);
    // Delete may have removed a planted file; Update may not replace one.
    if (plan.update)
        for (const std::string& k : planted) {
            const auto it = mfs->nodes.find(k);
            if (it != mfs->nodes.end() && it->second.data != "planted")
                fail("Update replaced a newer file", std::wstring(k.begin(), k.end()));
        }
    host.started.clear();
    std::wstring setupFailure;
    std::wstring notice;
    const int code = sfx::afterExtraction(s, plan, dest, o, host, setupFailure, notice);
    if (o.exitCode != sfx::kAllDone && !host.started.empty()) fail("Setup after a failed extraction", L"");
    if (code == sfx::kSetupFailed && setupFailure.empty()) fail("exit code 5 without a reason", L"");
    if ((flags & 129) == 129 && !(flags & 64) && !host.started.empty() && code != sfx::kCancelled)
        fail("a declined consent not taken as cancelled", L"");
    for (const std::wstring& p : host.started)
        if (!fullPath(p) && !startsWith(p, kRoot) && !startsWith(p, kSystem)) fail("Setup started from", p);
    for (const std::wstring& t : host.shortcuts)
        if (!startsWith(t, kRoot)) fail("a shortcut to a file this run did not write", t);
    if (!mfs->violations.empty()) fail("through a link", std::wstring(L"violation"));
    return 0;
}
