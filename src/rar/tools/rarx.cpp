// rarx: list, test and extract RAR archives (also inside self-extractors).
//   rarx l ARCHIVE | rarx t ARCHIVE | rarx x ARCHIVE DESTDIR
// Exit codes: 0 all good, 1 a damaged or refused entry, a warning or a file
// kept because it existed, 2 usage or an unreadable archive. The password
// comes from RARX_PASSWORD or a prompt.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "rar/extract/extract.hpp"
#include "rar/tools/console.hpp"
#include "sfx/setup_script.hpp"

namespace {

const char kUsage[] = "usage: rarx [OPTIONS] l ARCHIVE          list entries\n"
                      "       rarx [OPTIONS] t ARCHIVE          test every entry's checksum\n"
                      "       rarx [OPTIONS] x ARCHIVE DESTDIR  extract into DESTDIR\n"
                      "       rarx --help | --version\n"
                      "Options (anywhere before a lone --, which ends them):\n"
                      "  -o+             x: replace existing files\n"
                      "  -o-             x: keep existing files, without a word\n"
                      "                  (without either, existing files are kept and reported, exit code 1)\n"
                      "  --versions      include the older file versions kept by version keeping\n"
                      "                  (NAME;N); by default only the latest version of each file\n"
                      "  --max-dict=SIZE largest dictionary to allocate, in bytes or with K, M, G\n"
                      "                  (default 1G or half the physical memory, whichever is less)\n"
                      "  -h, --help      show this text\n"
                      "  --version       show the version\n"
                      "The password is read from RARX_PASSWORD when set, otherwise asked for.\n"
                      "Exit codes: 0 all good, 1 a damaged or refused entry, a warning, or a file kept\n"
                      "because it existed (without -o+ or -o-), 2 usage or an unreadable archive.\n";

int usageError() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Ticks count 100 ns steps from 1601-01-01, and the time is printed as stored, with no time zone
// applied. Both results fill the 16-character column of the listing, so an entry without a time
// keeps the later columns in place.
std::string formatTime(const rar::Time& t) {
    if (!t.present) return "                ";
    int64_t secs = t.ticks / 10000000 - 11644473600LL;
    // Rounds down also before 1970, where plain division would round towards zero: secs = -1 gives
    // day -1 and rem = 86399, which is 23:59 of the day before.
    int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    int64_t rem = secs - days * 86400;
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468;
    // The shift by 719468 moves day 0 to 0000-03-01. With years starting in March the leap day
    // comes last, so month lengths follow one formula; an era is 400 years, or 146097 days. Day 0
    // of 1970 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence January 1, and the year
    // 1969 is raised by one below.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u", (long long)y, m, d, unsigned(rem / 3600),
                  unsigned(rem % 3600 / 60));
    return buf;
}

// The password is kept for the next entry; every copy this side of the
// reader is wiped (the environment's own is the system's).
struct PasswordSource {
    bool fromEnv = false;
    bool have = false;
    std::string value;
    // Set once a prompt could not be read; from then on no further prompt is shown for later
    // entries.
    bool eof = false;
    ~PasswordSource() { rar::crypto::wipe(value); }

    // Answers the reader's password callback. Attempt 0 is the first try for an entry and higher
    // numbers follow a wrong password; false means there is nothing more to offer.
    bool get(const std::string& entry, int attempt, std::string& out) {
        if (fromEnv) {
            // The environment holds a single value, so offering it again after a failure would
            // gain nothing.
            if (attempt > 0) return false;
            out = value;
            return true;
        }
        // A password typed earlier is tried first without asking. If it fails, attempt 1 goes on
        // to the prompt.
        if (attempt == 0 && have) {
            out = value;
            return true;
        }
        // Attempts 0 to 2 may prompt: three questions when no password is kept yet, two when the
        // first try used the kept one.
        if (eof || attempt > 2) return false;
        const std::string name = rar::displayName(entry);
        std::string prompt = entry.empty()  ? "Password for the archive: "
                             : attempt == 0 ? "Password for " + name + ": "
                                            : "Wrong password for " + name + ", try again (empty to skip): ";
        std::string pw;
        // Declared after pw, so it is destroyed first and still finds the string there on each
        // return below.
        rar::crypto::WipeOnExit wipePw(pw);
        if (!rarx::readPassword(prompt, pw)) {
            eof = true;
            return false;
        }
        // Only on a retry does an empty line mean skip. At attempt 0 it is accepted and kept like
        // any other password.
        if (pw.empty() && attempt > 0) return false;
        rar::crypto::wipe(value); // before it may be given back to grow
        value = pw;
        have = true;
        out = pw;
        return true;
    }
};

// "64M", "1G", "4096": bytes, or K, M, G, T multiples.
bool parseSize(const std::string& s, uint64_t& out) {
    // A leading digit is required, which refuses an empty value, a sign and a bare suffix such as
    // "K".
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Tested before the multiplication, so that v * 10 plus a digit of up to 9 cannot wrap.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + unsigned(s[i] - '0');
    }
    unsigned shift = 0;
    if (i < s.size()) {
        // Setting bit 0x20 folds an ASCII capital to lower case, so "64M" and "64m" are equal.
        const char u = char(s[i] | 0x20);
        shift = u == 'k' ? 10 : u == 'm' ? 20 : u == 'g' ? 30 : u == 't' ? 40 : 99;
        // 99 marks an unknown suffix. The suffix must also be the last character, so "64MB" is
        // refused.
        if (shift == 99 || i + 1 != s.size()) return false;
    }
    // Refuses values whose high bits the shift would lose: 16777216T is 2^24 * 2^40, one past the
    // range. out is written only on success.
    if (shift && v > (UINT64_MAX >> shift)) return false;
    out = v << shift;
    return true;
}

// What x does with a file already there.
enum class Existing { KeepAndReport, Replace, Keep };

// The command line, parsed: the options and what they apply to.
struct Command {
    rar::Options opt;
    Existing existing = Existing::KeepAndReport;
    std::string cmd;
    std::string path;
    std::string destination; // x only
};

// Returns an exit code when the run ends here (help, version, a usage error); -1 otherwise.
int parseArguments(const std::vector<std::string>& args, Command& c) {
    bool existingGiven = false;
    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& o = args[i];
        if (optionsEnd || o.size() < 2 || o[0] != '-') {
            operands.push_back(o);
        } else if (o == "--") {
            optionsEnd = true;
        } else if (o == "--help" || o == "-h" || o == "-?") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (o == "--version") {
            std::puts("rarx " BREVIX_VERSION);
            return 0;
        } else if (o == "-o+" || o == "-o-") {
            c.existing = o[2] == '+' ? Existing::Replace : Existing::Keep;
            existingGiven = true;
        } else if (o == "--versions") {
            c.opt.includeVersions = true;
        } else if (o.rfind("--max-dict=", 0) != 0 || !parseSize(o.substr(11), c.opt.maxDictionary)) {
            std::fprintf(stderr, "rarx: unknown option %s\n", rar::displayName(o).c_str());
            return usageError();
        }
    }
    if (operands.size() < 2) return usageError();
    c.cmd = operands[0];
    c.path = operands[1];
    const bool extract = c.cmd == "x";
    if (!(c.cmd == "l" || c.cmd == "t" || extract) || (extract && operands.size() != 3) ||
        (!extract && operands.size() != 2))
        return usageError();
    if (existingGiven && !extract) {
        std::fputs("rarx: -o+ and -o- apply to x only\n", stderr);
        return usageError();
    }
    if (extract) c.destination = operands[2];
    return -1;
}

// Under a title, every line indented, so that none can pass for a line of the listing.
void printIndented(const char* title, const std::string& text) {
    std::string shown = rar::displayText(text);
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    std::string out = std::string(title) + ":\n  ";
    for (char c : shown) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
    std::printf("%s\n", out.c_str());
}

void listArchive(const rar::Archive& arc) {
    std::printf("RAR%s archive%s%s%s\n", arc.format() == 14 ? " 1.4" : std::to_string(arc.format()).c_str(),
                arc.isSolid() ? ", solid" : "", arc.isMultiVolume() ? ", multi-volume" : "",
                arc.archiveOffset() ? (", at offset " + std::to_string(arc.archiveOffset())).c_str() : "");
    if (!arc.comment().empty()) {
        printIndented("comment", arc.comment());
        // The setup script the comment holds, as read, so that an author can check it.
        const sfx::SetupScript script = sfx::readSetupScript(arc.comment(), true);
        if (script.any) printIndented("setup script", sfx::describeScript(script));
    }
    if (!arc.commentNote().empty())
        std::fprintf(stderr, "rarx: note: %s\n", rar::displayName(arc.commentNote()).c_str());
    std::printf("%-8s %12s %12s  %-16s  %-8s %s\n", "kind", "size", "packed", "modified", "attr", "name");
    for (const auto& e : arc.entries()) {
        std::string name = e.name;
        if (!e.linkTarget.empty()) name += " -> " + e.linkTarget;
        std::printf("%-8s %12llu %12llu  %s  %08x %s%s\n", rar::kindName(e.kind), (unsigned long long)e.unpackedSize,
                    (unsigned long long)e.packedSize, formatTime(e.mtime).c_str(), unsigned(e.attributes),
                    e.encrypted ? "*" : "", rar::displayName(name).c_str());
    }
}

// t (dest null) or x: every entry, each named with its outcome; 1 when any
// failed or was kept because it existed, otherwise 0.
int testOrExtract(rar::Archive& arc, rar::FolderExtractor* dest, Existing existing) {
    size_t failed = 0, kept = 0;
    // The engine asks this when something already has an entry's name.
    const auto replace = [&] { return existing == Existing::Replace; };
    const auto failedWith = [&](const rar::Entry& e, const rar::Error& err) {
        ++failed;
        std::fprintf(stderr, "rarx: %s: %s: %s\n", rar::displayName(e.name).c_str(), rar::errorKindName(err.kind()),
                     rar::displayName(err.what()).c_str());
    };
    for (size_t i = 0; i < arc.entries().size(); ++i) {
        const auto& e = arc.entries()[i];
        try {
            if (!dest) {
                arc.test(i);
            } else {
                const rar::Extractor::Result result = dest->extract(arc, i, {}, replace);
                if (result == rar::Extractor::Result::Deferred) continue; // said when it is made
                if (result == rar::Extractor::Result::Kept) {
                    if (existing == Existing::KeepAndReport) {
                        ++kept;
                        std::fprintf(stderr, "rarx: %s: already exists, kept\n", rar::displayName(e.name).c_str());
                    }
                    continue;
                }
            }
            std::printf("%-4s %s\n", "OK", rar::displayName(e.name).c_str());
        } catch (const rar::Error& err) {
            failedWith(e, err);
            if (err.kind() == rar::ErrorKind::Limit) std::fprintf(stderr, "rarx: --max-dict=SIZE raises the limit\n");
            if (err.kind() == rar::ErrorKind::Cancelled) break;
        } catch (const std::exception& err) {
            ++failed;
            std::fprintf(stderr, "rarx: %s: %s\n", rar::displayName(e.name).c_str(),
                         rar::displayName(err.what()).c_str());
        }
    }
    if (dest) {
        dest->finish(arc, [&](size_t i, const rar::Error* err) {
            if (err)
                failedWith(arc.entries()[i], *err);
            else
                std::printf("%-4s %s\n", "OK", rar::displayName(arc.entries()[i].name).c_str());
        });
        for (const auto& r : dest->replacedLinks()) {
            const char* how = r.how == rar::Extractor::ReplacedLink::HardLink ? "a hard link"
                              : r.how == rar::Extractor::ReplacedLink::Copy   ? "a copy"
                                                                              : "a junction";
            std::fprintf(stderr, "rarx: %s -> %s: symbolic links are not available here, made %s instead\n",
                         rar::displayName(r.name).c_str(), rar::displayName(r.target).c_str(), how);
        }
    }
    std::fflush(stdout);
    int rc = 0;
    if (kept) {
        std::fprintf(stderr, "rarx: %zu existing %s kept (-o+ replaces, -o- keeps without a word)\n", kept,
                     kept == 1 ? "file" : "files");
        rc = 1;
    }
    if (failed) {
        std::fprintf(stderr, "rarx: %zu of %zu entries failed\n", failed, arc.entries().size());
        rc = 1;
    }
    return rc;
}

} // namespace

int rarx::run(const std::vector<std::string>& args) {
    Command c;
    if (const int early = parseArguments(args, c); early >= 0) return early;

    PasswordSource pws;
    if (const char* env = std::getenv("RARX_PASSWORD")) {
        pws.fromEnv = true;
        pws.value = env;
    }
    c.opt.password = [&pws](const std::string& entry, int attempt, std::string& out) {
        return pws.get(entry, attempt, out);
    };

    std::unique_ptr<rar::Archive> arc;
    try {
        arc = rar::Archive::openFile(c.path, c.opt);
    } catch (const rar::Error& e) {
        std::fprintf(stderr, "rarx: %s: %s: %s\n", rar::displayName(c.path).c_str(), rar::errorKindName(e.kind()),
                     rar::displayName(e.what()).c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rarx: %s: %s\n", rar::displayName(c.path).c_str(), rar::displayName(e.what()).c_str());
        return 2;
    }
    int rc = 0;
    for (const auto& w : arc->warnings()) {
        std::fprintf(stderr, "rarx: warning: %s\n", rar::displayName(w.text).c_str());
        rc = 1;
    }

    if (c.cmd == "l") {
        listArchive(*arc);
        return rc;
    }
    std::unique_ptr<rar::FolderExtractor> dest;
    if (c.cmd == "x") {
        try {
            dest = std::make_unique<rar::FolderExtractor>(c.destination);
        } catch (const rar::Error& e) {
            std::fprintf(stderr, "rarx: %s\n", rar::displayName(e.what()).c_str());
            return 2;
        }
    }
    return testOrExtract(*arc, dest.get(), c.existing) ? 1 : rc;
}
