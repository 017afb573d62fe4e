// The extraction run shared by the window and the silent mode.
#include "sfx/job.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "sfx/system.hpp"
#include "sfx/texts.hpp"

namespace sfx {

namespace {

// A name from the archive as the user sees it: what could disguise it
// (controls, bidi marks) escaped, with Windows' separators.
std::wstring shownName(const std::string& name) {
    // For display only: extractAll takes the paths it passes to askOverwrite and skip from
    // out.pathOf.
    std::wstring s = shownText(rar::displayName(name));
    for (wchar_t& c : s)
        if (c == L'/') c = L'\\';
    return s;
}

// "reason (the reader's message)", the message escaped like a name.
std::wstring withWhy(const wchar_t* reason, const rar::Error& err) {
    std::wstring s = reason;
    s += L" (";
    s += shownText(rar::displayName(err.what()));
    s += L')';
    return s;
}

} // namespace

// Hands out the remembered password on a first attempt unless doubt() was called; otherwise asks
// the host. When the host has none, the remembered one stays and the next entry starts with it
// again.
bool Passwords::operator()(const std::string& entry, int attempt, std::string& out) {
    if (attempt == 0 && have_ && !doubt_) {
        rar::crypto::wipe(out);
        out = password_;
        return true;
    }
    // Either the reader is retrying or extractAll raised the doubt. The flag is cleared before
    // asking, so one doubt leads to one question.
    const bool wrong = attempt > 0 || doubt_;
    doubt_ = false;
    const std::wstring name = shownName(entry);
    std::string pw;
    rar::crypto::WipeOnExit wipePw(pw);
    if (!host_.askPassword(name, wrong, pw)) return false;
    // Assigning may move to a bigger buffer and free the old one: wipe first.
    rar::crypto::wipe(password_);
    password_ = pw;
    have_ = true;
    rar::crypto::wipe(out);
    out = pw;
    return true;
}

Passwords::~Passwords() {
    forget();
}

// have_ goes down with the text, or the next first attempt would be given an emptied password
// instead of a question.
void Passwords::forget() {
    rar::crypto::wipe(password_);
    have_ = false;
}

// The inserted value is not scanned again, so a file name containing "%1" comes out unchanged.
std::wstring fill(const wchar_t* pattern, const std::wstring& value) {
    std::wstring s;
    for (const wchar_t* p = pattern; *p; ++p) {
        if (p[0] == L'%' && p[1] == L'1') {
            s += value;
            ++p;
        } else {
            s += *p;
        }
    }
    return s;
}

std::wstring decimal(uint64_t n) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615. They are filled from the
    // end: 407 stores 7, 0, then 4. The loop body runs once even for zero, which gives "0".
    wchar_t digits[20];
    wchar_t* first = std::end(digits);
    do {
        *--first = wchar_t(L'0' + n % 10);
        n /= 10;
    } while (n);
    return std::wstring(first, std::end(digits));
}

std::wstring reasonFor(const rar::Error& err, const Output* out, const std::wstring* missingVolume) {
    using K = rar::ErrorKind;
    const wchar_t* plain = text::Damaged;
    switch (err.kind()) {
    case K::Io: {
        // The output's failure, else the archive's read.
        unsigned long code = out ? out->lastError() : 0;
        const wchar_t* what = text::WriteFailed;
        if (!code) {
            code = takeReadError();
            what = text::ReadFailed;
        }
        if (diskFull(code)) {
            plain = text::DiskFull;
            break;
        }
        if (!code) {
            plain = text::ReadFailed;
            break;
        }
        const std::wstring why = systemReason(code);
        std::wstring s = what;
        if (why.empty()) {
            s += L' ';
            s += decimal(code);
        } else {
            s += L" (";
            s += why;
            s += L')';
        }
        return s;
    }
    case K::Truncated:
        if (missingVolume && !missingVolume->empty()) {
            const std::wstring& m = *missingVolume;
            return fill(text::MissingVolume, m.substr(m.find_last_of(L"\\/") + 1));
        }
        plain = text::Truncated;
        break;
    case K::NotArchive:
    case K::Corrupt: break;
    // The reader's own words: which method, version, link or limit.
    case K::Unsupported: return withWhy(text::Unsupported, err);
    case K::NeedPassword: plain = text::NeedPassword; break;
    case K::BadPassword: plain = err.mayBeDamage() ? text::WrongPasswordOrDamaged : text::WrongPassword; break;
    case K::Checksum: plain = text::ChecksumBad; break;
    case K::Limit:
    case K::Refused: return withWhy(text::Refused, err);
    case K::Cancelled: plain = text::CancelledText; break;
    }
    return plain;
}

// Never returns kUnreadable: extractAll and the start-up code choose that themselves.
int codeFor(const rar::Error& err) {
    switch (err.kind()) {
    case rar::ErrorKind::Cancelled: return kCancelled;
    case rar::ErrorKind::NeedPassword:
    case rar::ErrorKind::BadPassword: return kPassword;
    default: return kSomeFailed;
    }
}

namespace {

// What the reader met while listing: entries missing or incomplete. Each
// is a problem, so that a cut or damaged archive never reads as all done.
void addListingProblems(const rar::Archive& archive, Outcome& o) {
    for (const rar::Warning& w : archive.warnings()) {
        using W = rar::Warning;
        const bool volumeItself = w.kind == W::HeadersDamaged || w.kind == W::NoEndMarker;
        std::wstring who = !w.name.empty()                           ? shownName(w.name)
                           : volumeItself && archive.isMultiVolume() ? fill(text::VolumeWord, decimal(w.volume))
                                                                     : std::wstring(text::ArchiveWord);
        bool listed = false; // a plain loop: std::any_of comes unrolled four times
        for (const Problem& p : o.problems) listed = listed || p.name == who;
        switch (w.kind) {
        case W::VolumeMissing:
        case W::NotVolume: o.problems.push_back(Problem{who, fill(text::MissingVolume, decimal(w.volume))}); break;
        case W::EntryIncomplete:
            if (!listed) o.problems.push_back(Problem{who, text::Truncated}); // else its own failure says it
            break;
        case W::PartSkipped: o.problems.push_back(Problem{who, text::FirstPartMissing}); break;
        case W::HeadersDamaged: o.problems.push_back(Problem{who, text::LaterEntriesLost}); break;
        case W::NoEndMarker: o.problems.push_back(Problem{who, text::EndsEarly}); break;
        }
    }
}

// Links that could not be made as symbolic links, and what was made instead.
void addReplacedLinks(const Output& out, Outcome& o) {
    for (const auto& r : out.replacedLinks()) {
        using How = rar::Extractor::ReplacedLink;
        o.replacedLinks.push_back(Problem{shownName(r.name), r.how == How::HardLink ? text::LinkAsHardLink
                                                             : r.how == How::Copy   ? text::LinkAsCopy
                                                                                    : text::LinkAsJunction});
    }
}

} // namespace

Outcome extractAll(rar::Archive& archive, Output& out, Host& host, Passwords& passwords, Existing existing,
                   const std::wstring* missingVolume,
                   rar::FunctionRef<bool(const rar::Entry&, const std::wstring& path)> skip) {
    Outcome o;
    uint64_t total = 0, done = 0;
    for (const rar::Entry& e : archive.entries())
        if (e.kind == rar::EntryKind::File) total += e.unpackedSize;
    bool volumeMissing = false, passwordFailed = false;
    const rar::Entry* entry = nullptr;
    std::wstring name;
    // What happens to a file already there: the engine asks this when it meets one.
    const auto replace = [&] {
        if (existing == Existing::Replace) return true;
        if (existing != Existing::Ask) return false;
        switch (host.askOverwrite(out.pathOf(*entry))) {
        case Answer::Yes: return true;
        case Answer::No: return false;
        case Answer::YesToAll: existing = Existing::Replace; return true;
        case Answer::NoToAll: existing = Existing::Keep; return false;
        }
        return false;
    };
    // done counts the entries before this one.
    const auto progress = [&](uint64_t d, uint64_t) { return host.progress(name, done + d, total); };

    for (const rar::Entry& e : archive.entries()) {
        entry = &e;
        name = shownName(e.name);
        if (!host.progress(name, done, total)) {
            o.exitCode = kCancelled;
            return o;
        }
        // A wrong password that only the checksum revealed: ask again, unless the person cancelled.
        const auto retried = [&](auto&& step) {
            for (int attempt = 0;; ++attempt) {
                try {
                    return step();
                } catch (const rar::Error& err) {
                    if (err.kind() != rar::ErrorKind::BadPassword || !e.encrypted || !host.interactive() ||
                        attempt >= 5 || host.cancelled())
                        throw;
                    passwords.doubt();
                }
            }
        };
        // What is kept or left out is decoded to nowhere all the same: its damage is the archive's.
        const auto test = [&] { archive.test(e.index, progress); };
        try {
            if (skip && e.kind == rar::EntryKind::File && skip(e, out.diskPath(e))) {
                retried(test);
                done += e.unpackedSize;
                continue;
            }
            const rar::Extractor::Result result = retried([&] { return out.write(archive, e, progress, replace); });
            if (result == rar::Extractor::Result::Kept) retried(test);
            if (result == rar::Extractor::Result::Kept) {
                if (existing == Existing::KeepAndReport) o.problems.push_back(Problem{name, text::KeptExisting});
            } else if (e.kind != rar::EntryKind::Directory && result != rar::Extractor::Result::Deferred) {
                ++o.files; // links, copies and junctions are made too
            }
        } catch (const rar::Error& err) {
            if (err.kind() == rar::ErrorKind::Cancelled || host.cancelled()) {
                o.exitCode = kCancelled;
                return o;
            }
            if (err.kind() == rar::ErrorKind::Truncated && missingVolume && !missingVolume->empty())
                volumeMissing = true;
            if (codeFor(err) == kPassword) passwordFailed = true;
            o.problems.push_back(Problem{name, reasonFor(err, &out, missingVolume)});
        } catch (const std::exception&) {
            o.problems.push_back(Problem{name, text::Damaged});
        }
        if (e.kind == rar::EntryKind::File) done += e.unpackedSize;
    }
    // Links that stand in for symbolic links are made once their targets are written.
    out.finish([&](size_t index, const rar::Error* failure) {
        if (!failure)
            ++o.files;
        else
            o.problems.push_back(
                Problem{shownName(archive.entries()[index].name), reasonFor(*failure, &out, missingVolume)});
    });
    addListingProblems(archive, o);
    o.written = out.takeWritten();
    addReplacedLinks(out, o);
    host.progress(std::wstring(), done, total);
    if (passwordFailed)
        o.exitCode = kPassword;
    else if (volumeMissing)
        o.exitCode = kUnreadable;
    else if (!o.problems.empty())
        o.exitCode = kSomeFailed;
    return o;
}

namespace {

// "name: reason" lines under a heading; beyond twelve, ten and how many more.
void appendList(std::wstring& s, const wchar_t* heading, const std::vector<Problem>& list) {
    s += L"\n\n";
    s += heading;
    // Twelve problems are all listed; thirteen give ten lines and a count of 3 more.
    const size_t shown = list.size() > 12 ? 10 : list.size();
    for (size_t i = 0; i < shown; ++i) {
        s += L'\n';
        s += list[i].name;
        s += L": ";
        s += list[i].reason;
    }
    if (shown < list.size()) {
        s += L'\n';
        s += fill(text::More, decimal(list.size() - shown));
    }
}

} // namespace

std::wstring summary(const Outcome& o, const std::wstring& destination) {
    if (o.exitCode == kCancelled) return text::CancelledText;
    // Links made in another way have their own list and do not turn the heading into a partial
    // success.
    const bool all = o.problems.empty();
    // The singular texts serve exactly one file; zero takes the counted pattern.
    std::wstring s = o.files == 1 ? std::wstring(all ? text::DoneAllOne : text::DoneSomeOne)
                                  : fill(all ? text::DoneAll : text::DoneSome, decimal(o.files));
    s += L'\n';
    s += destination;
    if (!o.replacedLinks.empty()) appendList(s, text::LinksReplaced, o.replacedLinks);
    if (!o.problems.empty()) appendList(s, text::NotExtracted, o.problems);
    return s;
}

} // namespace sfx
