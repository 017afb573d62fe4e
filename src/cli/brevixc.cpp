// Console front-end: the window's conversion for scripts and build pipelines.
#include "cli/brevixc.hpp"
#include "core/failure.hpp"
#include "core/file_probe.hpp"
#include "core/path_rules.hpp"
#include "core/sfx_assembly.hpp"
#include "rar/archive.hpp"
#include "sfx/setup_script.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace brevix::cli {

namespace {

const wchar_t kUsage[] = L"Usage: brevixc ARCHIVE [-o DEST] [--lang en|it] [--sfx-dir DIR] [--test] [--verbose]\n"
                         L"\n"
                         L"Writes a self-extracting program: the SFX module followed by ARCHIVE.\n"
                         L"\n"
                         L"  -o DEST        the program to write (default: ARCHIVE with the extension .exe)\n"
                         L"  --lang en|it   language of the SFX module (default: en)\n"
                         L"  --sfx-dir DIR  folder holding enrardef.sfx and itrardef.sfx\n"
                         L"                 (default: the sfx folder beside brevixc, or share/brevix/sfx\n"
                         L"                 beside the bin folder that holds it)\n"
                         L"  --test         open the new program when it is written (Windows only)\n"
                         L"  --verbose      say what was written, and what the setup script in the\n"
                         L"                 archive comment will make the self-extractor do\n"
                         L"  --help         show this text\n"
                         L"  --version      show the version\n"
                         L"\n"
                         L"Exit codes: 0 written, 1 the conversion failed, 2 usage error.\n";

struct Options {
    std::wstring archive;
    std::wstring destination;
    std::wstring sfxDir;
    SfxLanguage language = SfxLanguage::English;
    bool test = false;
    bool verbose = false;
};

std::wstring InFolder(std::wstring dir, const std::wstring& name) {
    if (!dir.empty() && dir.back() != kSeparator && dir.back() != L'/') dir += kSeparator;
    return dir + name;
}

// The folder of the modules: the one asked for, else the sfx folder beside
// brevixc, else (installed as a package: bin/brevixc) share/brevix/sfx.
std::wstring ModuleFolder(const Options& o) {
    if (!o.sfxDir.empty()) return o.sfxDir;
    const std::wstring beside = ExeFolder() + L"sfx";
    if (InstalledModuleFolder().empty()) return beside;
    const std::wstring name = FileNamePart(SfxModuleName(o.language));
    const std::wstring installed = ExeFolder() + InstalledModuleFolder();
    if (!FileFound(InFolder(beside, name)) && FileFound(InFolder(installed, name))) return installed;
    return beside;
}

std::wstring ModulePath(const Options& o) {
    return InFolder(ModuleFolder(o), FileNamePart(SfxModuleName(o.language)));
}

// A file with no RAR archive in it would become a self-extractor that only says
// so; the search is the modules' own. One that cannot be read is left to the
// assembly, which names the system's reason.
bool NotAnArchive(const std::wstring& path) {
    try {
        const auto source = rar::openFileSource(ReaderPath(path));
        return !rar::signatureWithin(*source, rar::kSfxArchiveReach);
    } catch (const std::exception&) {
        return false;
    }
}

// What the setup script in the archive's comment will make the self-extractor
// do, read as the modules read it, so that an author can check it before
// shipping, and what will stop it. Empty when the comment holds no script
// (or the archive cannot be opened, as behind a password).
std::string SetupSummary(const std::wstring& archive) {
    sfx::SetupScript s;
    bool volumes = false;
    std::string out;
    try {
        const auto a = rar::Archive::openFile(ReaderPath(archive), {});
        s = sfx::readSetupScript(a->comment());
        volumes = a->isMultiVolume();
        if (a->commentUnreadable())
            out = "warning: the archive comment cannot be read (" + rar::displayText(a->commentError()) +
                  "): the self-extractor will say so, run nothing, and extract only when the person agrees.\n";
    } catch (const std::exception&) {
        return {};
    }
    if (!s.any) return out;
    if (volumes && (!s.setup.empty() || !s.presetup.empty()))
        out += "warning: the archive continues in volume files, which the self-extractor takes from beside it, "
               "where anyone may put files: it runs no Setup or Presetup program.\n";
    out += "The archive comment holds a setup script. The self-extractor:\n";
    const auto say = [&](const char* what, const std::string& value = {}, const char* after = "") {
        out += "  ";
        out += what;
        out += rar::displayText(value);
        out += after;
        out += '\n';
    };
    if (s.license) say("asks to accept a licence: ", s.licenseTitle);
    if (s.tempMode) {
        say("extracts to %TEMP% and removes it after setup");
        if (!s.tempQuestion.empty()) say("asks first: ", s.tempQuestion);
    } else if (s.hasPath) {
        say("proposes the folder ", s.path);
    } else if (!s.setup.empty() || !s.presetup.empty()) {
        say("proposes a new folder beside it, named after it (\"NAME (2)\" when NAME is taken)");
    }
    if (s.silent) say(s.silent == 2 ? "shows no window" : "extracts without waiting for Extract");
    if (s.overwrite == 1) say("replaces existing files without asking");
    if (s.overwrite == 2) say("keeps existing files without asking");
    if (s.update == 'U') say("extracts only files that are absent or newer");
    if (s.update == 'F') say("extracts only files that are there and older");
    for (const std::string& d : s.deletes) say("deletes ", d, " before extraction");
    const auto runs = [&](const std::vector<sfx::SetupProgram>& programs, const char* when) {
        for (const sfx::SetupProgram& p : programs)
            say("runs ", p.arguments.empty() ? p.program : p.program + ' ' + p.arguments, when);
    };
    runs(s.presetup, " before extraction");
    runs(s.setup, " after extraction");
    if (s.setupCode && !s.setup.empty()) say("exits with the setup program's exit code");
    for (const sfx::SetupShortcut& c : s.shortcuts) say("makes a shortcut ", c.name + " -> " + c.source);
    if (s.hasTitle) say("has the window title ", s.title);
    if (s.hasText) say("shows a text in its window");
    return out;
}

// Returns an exit code when the run is over before any work.
int Parse(const std::vector<std::wstring>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        auto value = [&](const wchar_t* name) -> std::wstring {
            if (i + 1 >= args.size()) throw Failure(std::wstring(name) + L" needs a value.");
            return args[++i];
        };
        if (a == L"--help" || a == L"-h" || a == L"-?") {
            Print(stdout, kUsage);
            return 0;
        } else if (a == L"--version") {
            Print(stdout, L"brevixc " BREVIX_VERSION_W L"\n");
            return 0;
        } else if (a == L"-o" || a == L"--output") {
            o.destination = value(L"-o");
        } else if (a == L"--lang") {
            const std::wstring lang = value(L"--lang");
            if (lang == L"en")
                o.language = SfxLanguage::English;
            else if (lang == L"it")
                o.language = SfxLanguage::Italian;
            else
                throw Failure(L"Unknown language \"" + lang + L"\": use en or it.");
        } else if (a == L"--sfx-dir") {
            o.sfxDir = value(L"--sfx-dir");
        } else if (a == L"--test") {
            o.test = true;
        } else if (a == L"--verbose" || a == L"-v") {
            o.verbose = true;
        } else if (a.size() > 1 && a[0] == L'-') {
            throw Failure(L"Unknown option \"" + a + L"\".");
        } else if (o.archive.empty()) {
            o.archive = a;
        } else {
            throw Failure(L"Only one archive can be converted at a time.");
        }
    }
    if (o.archive.empty()) throw Failure(L"No archive was given.");
    return -1;
}

} // namespace

int Run(const std::vector<std::wstring>& args) {
    Options o;
    try {
        const int early = Parse(args, o);
        if (early >= 0) return early;
    } catch (const Failure& f) {
        Print(stderr, L"brevixc: " + f.message() + L"\n\n" + kUsage);
        return 2;
    }
    if (o.test && !CanOpenProgram()) {
        Print(stderr, L"brevixc: --test opens the new program, which only Windows can do.\n");
        return 2;
    }
    try {
        if (NotAnArchive(o.archive)) throw Failure(L"not a RAR archive: " + o.archive);
        SfxJob job{ModulePath(o), o.archive, o.destination.empty() ? DefaultDestination(o.archive) : o.destination,
                   ShippedFiles(ProgramPath(), ExeFolder(), ModuleFolder(o))};
        AssembleSfx(job);
        if (o.verbose) {
            Print(stdout, L"Wrote " + job.destination + L"\n");
            PrintUtf8(stdout, SetupSummary(o.archive));
        }
        if (o.test) OpenProgram(job.destination);
        return 0;
    } catch (const Failure& f) {
        Print(stderr, L"brevixc: " + f.message() + L"\n");
        return 1;
    }
}

} // namespace brevix::cli
