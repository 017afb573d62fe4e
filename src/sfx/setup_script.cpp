// Reading the setup script of an archive comment; see setup_script.hpp.
#include "sfx/setup_script.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "rar/common/utf.hpp"

namespace sfx {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// A value without its blanks; in double quotes, what the quotes hold.
std::string_view unquote(std::string_view v) {
    v = trim(v);
    if (v.size() >= 2 && v.front() == '"') {
        const size_t end = v.find('"', 1);
        if (end != std::string_view::npos) return v.substr(1, end - 1);
    }
    return v;
}

// Comma-separated fields, unquoted, into f (those past its end are only
// counted); a comma in quotes belongs to its field. How many there are.
constexpr size_t kFields = 6;
size_t fields(std::string_view v, std::string_view (&f)[kFields]) {
    size_t count = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i < v.size() && v[i] == '"') quoted = !quoted;
        if (i == v.size() || (v[i] == ',' && !quoted)) {
            if (count < kFields) f[count] = unquote(v.substr(start, i - start));
            ++count;
            start = i + 1;
        }
    }
    return count;
}

enum class Cmd {
    Path,
    Silent,
    Overwrite,
    Update,
    Delete,
    Presetup,
    Setup,
    SetupCode,
    TempMode,
    Title,
    Text,
    License,
    Shortcut,
    Unknown
};

// The commands' names in the order of Cmd (arrays of characters: no table of
// addresses for the loader to relocate).
constexpr char kNames[][10] = {"Path",      "Silent",   "Overwrite", "Update", "Delete",  "Presetup", "Setup",
                               "SetupCode", "TempMode", "Title",     "Text",   "License", "Shortcut"};

// A Setup or Presetup value into p; false when it names no program.
bool split(std::string_view v, SetupProgram& p) {
    v = trim(v);
    size_t end;
    if (!v.empty() && v.front() == '"') {
        end = v.find('"', 1);
        p.program = v.substr(1, end == std::string_view::npos ? end : end - 1);
        end = end == std::string_view::npos ? v.size() : end + 1;
    } else {
        end = 0;
        while (end < v.size() && !blank(v[end])) ++end;
        p.program = v.substr(0, end);
    }
    p.arguments = trim(v.substr(end));
    return !p.program.empty();
}

// Applies one known command; false when its value makes no sense (the line is then ignored).
bool apply(SetupScript& s, Cmd cmd, bool hasValue, std::string_view value) {
    const std::string_view v = unquote(value);
    switch (cmd) {
    case Cmd::Path:
        if (!hasValue || v.empty()) return false;
        s.hasPath = true;
        s.path = v;
        return true;
    case Cmd::Silent:
        if (!hasValue || v == "1")
            s.silent = 1;
        else if (v == "2")
            s.silent = 2;
        else if (v == "0")
            s.silent = 0;
        else
            return false;
        return true;
    case Cmd::Overwrite:
        if (v.size() != 1 || v[0] < '0' || v[0] > '2') return false;
        s.overwrite = v[0] - '0';
        return true;
    case Cmd::Update:
        if (v.size() != 1 || (upper(v[0]) != 'U' && upper(v[0]) != 'F')) return false;
        s.update = upper(v[0]);
        return true;
    case Cmd::Delete:
        if (v.empty()) return false;
        s.deletes.emplace_back(v);
        return true;
    case Cmd::Presetup:
    case Cmd::Setup: {
        std::vector<SetupProgram>& to = cmd == Cmd::Setup ? s.setup : s.presetup;
        SetupProgram& p = to.emplace_back();
        if (split(value, p)) return true;
        to.pop_back();
        return false;
    }
    case Cmd::SetupCode:
        if (hasValue && v != "1") return v == "0";
        s.setupCode = true;
        return true;
    case Cmd::TempMode: {
        s.tempMode = true;
        if (hasValue) {
            std::string_view f[kFields];
            if (fields(value, f) > 1) s.tempTitle = f[1];
            s.tempQuestion = f[0];
        }
        return true;
    }
    case Cmd::Title:
        if (!hasValue) return false;
        s.hasTitle = true;
        s.title = v;
        return true;
    case Cmd::Text:
        // Text=LINE adds a line; the block follows either form.
        s.hasText = true;
        if (hasValue) {
            if (!s.windowText.empty()) s.windowText += '\n';
            s.windowText += v;
        }
        return true;
    case Cmd::License:
        s.license = true;
        s.licenseTitle = v;
        return true;
    case Cmd::Shortcut: {
        std::string_view f[kFields];
        if (fields(value, f) < 5 || f[0].size() != 1) return false;
        const char where = upper(f[0][0]);
        if (where != 'D' && where != 'S' && where != 'P' && where != 'T') return false;
        if (f[1].empty() || f[4].empty()) return false;
        SetupShortcut& c = s.shortcuts.emplace_back();
        c.where = where;
        std::string* to[] = {&c.source, &c.folder, &c.description, &c.name, &c.icon};
        for (size_t i = 0; i < 5; ++i) to[i]->assign(f[i + 1]);
        return true;
    }
    case Cmd::Unknown: break;
    }
    return false;
}

std::string_view cutLine(std::string_view& rest) {
    const size_t nl = std::min(rest.find('\n'), rest.size());
    std::string_view line(rest.data(), nl);
    rest.remove_prefix(std::min(nl + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// One line as read: a command by its name, or (name null) an ignored line.
void noteLine(SetupScript& s, const char* name, std::string_view value) {
    ScriptLine& l = s.lines.emplace_back();
    l.ignored = !name;
    if (name) l.name = name;
    l.value = value;
}

} // namespace

SetupProgram splitProgram(const std::string& value) {
    SetupProgram p;
    split(value, p);
    return p;
}

SetupScript readSetupScript(const std::string& comment, bool asRead) {
    SetupScript s;
    std::string_view rest = comment;
    // A byte-order mark (editors save one) is no part of the first command.
    if (rest.starts_with("\xef\xbb\xbf")) rest.remove_prefix(3);
    const std::string_view all = rest;
    // An open block: where its lines go, and the script line that shows them.
    std::string* block = nullptr;
    std::string skipped;       // the block of a command that is ignored
    bool blockStarted = false; // its "{" seen
    while (!rest.empty()) {
        const std::string_view raw = cutLine(rest);
        const std::string_view t = trim(raw);
        if (block && blockStarted) {
            if (t == "}") {
                block = nullptr;
                blockStarted = false;
                continue;
            }
            if (!block->empty()) *block += '\n';
            *block += raw;
            if (asRead) {
                std::string& shown = s.lines.back().block;
                if (!shown.empty()) shown += '\n';
                shown += raw;
            }
            continue;
        }
        if (block && t == "{") {
            blockStarted = true;
            continue;
        }
        block = nullptr;
        if (!t.empty() && t.front() == ';') {
            if (asRead) noteLine(s, nullptr, t);
            continue;
        }
        // The first word: letters only.
        size_t n = 0;
        while (n < t.size() && upper(t[n]) >= 'A' && upper(t[n]) <= 'Z') ++n;
        const std::string_view word(t.data(), n);
        const std::string_view after = trim(std::string_view(t.data() + n, t.size() - n));
        const bool hasValue = !after.empty() && after.front() == '=';
        Cmd cmd = Cmd::Unknown;
        const char* name = nullptr;
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (sameName(word, kNames[i])) {
                cmd = Cmd(i);
                name = kNames[i];
            }
        // Not a command: a line that does not start with a word and "=", or an unknown word alone.
        if (!n || (!after.empty() && !hasValue) || (cmd == Cmd::Unknown && !hasValue)) {
            s.text += raw;
            s.text += '\n';
            continue;
        }
        const std::string_view value =
            hasValue ? trim(std::string_view(after.data() + 1, after.size() - 1)) : std::string_view();
        if (cmd != Cmd::Unknown) s.any = true;
        if (cmd == Cmd::Unknown || !apply(s, cmd, hasValue, value)) {
            if (asRead) noteLine(s, nullptr, t);
            // A block after it goes with it.
            skipped.clear();
            block = &skipped;
            continue;
        }
        if (asRead) noteLine(s, name, value);
        if (cmd == Cmd::Text || cmd == Cmd::License) block = cmd == Cmd::Text ? &s.windowText : &s.licenseText;
    }
    if (!s.any) {
        // Only text: shown as it is, every line. No command applied, so only
        // the text and the lines as read differ from a script's defaults.
        if (asRead) s.lines.clear(); // without asRead there are none
        s.text = all;
        return s;
    }
    while (!s.text.empty() && s.text.back() == '\n') s.text.pop_back();
    return s;
}

namespace {

// The entities we decode by name, and what they stand for.
struct NamedEntity {
    char name[5];
    uint8_t c;
};
constexpr NamedEntity kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"nbsp", 0xa0}};

// The character the entity whose name (what lies between "&" and ";") is
// name stands for; 0 when it is none we decode.
uint32_t entity(std::string_view name) {
    for (const NamedEntity& e : kEntities)
        if (name == e.name) return e.c;
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = upper(name[1]) == 'X';
    const size_t from = hex ? 2 : 1;
    if (name.size() == from) return 0;
    uint32_t c = 0;
    for (size_t k = from; k < name.size(); ++k) {
        const char d = upper(name[k]);
        unsigned v;
        if (d >= '0' && d <= '9')
            v = unsigned(d - '0');
        else if (hex && d >= 'A' && d <= 'F')
            v = unsigned(d - 'A' + 10);
        else
            return 0;
        c = c * (hex ? 16 : 10) + v;
        if (c > 0x10ffff) return 0;
    }
    return c >= 0xd800 && c <= 0xdfff ? 0 : c;
}

} // namespace

std::string htmlToText(const std::string& html) {
    std::string out;
    const char* p = html.data();
    const char* const end = p + html.size();
    while (p < end) {
        const char c = *p;
        // A tag starts with a letter, "/" or "!": "x < y and y > z" is text.
        const char next = p + 1 < end ? upper(p[1]) : 0;
        if (c == '<' && ((next >= 'A' && next <= 'Z') || next == '/' || next == '!')) {
            const char* close = std::char_traits<char>::find(p, size_t(end - p), '>');
            if (!close) break; // a tag cut short shows nothing
            const char* n = p + 1;
            while (n < close && upper(*n) >= 'A' && upper(*n) <= 'Z') ++n;
            const std::string_view name(p + 1, size_t(n - p - 1));
            if (sameName(name, "br") || sameName(name, "p")) out += '\n';
            p = close + 1;
            continue;
        }
        if (c == '&') {
            // At most ten bytes from "&" to ";".
            const char* semi = std::char_traits<char>::find(p, std::min(size_t(end - p), size_t(11)), ';');
            const uint32_t ch = semi ? entity(std::string_view(p + 1, size_t(semi - p - 1))) : 0;
            if (ch) {
                rar::appendUtf8(out, ch);
                p = semi + 1;
                continue;
            }
        }
        out += c;
        ++p;
    }
    return out;
}

std::string describeScript(const SetupScript& s) {
    std::string out;
    for (const ScriptLine& l : s.lines) {
        if (l.ignored) {
            out += "ignored: ";
            out += l.value;
        } else if (l.name == "Setup" || l.name == "Presetup") {
            const SetupProgram p = splitProgram(l.value);
            out += l.name;
            out += ": \"";
            out += p.program;
            out += '"';
            if (!p.arguments.empty()) {
                out += ' ';
                out += p.arguments;
            }
        } else {
            out += l.name;
            if (!l.value.empty()) {
                out += ": ";
                out += unquote(l.value);
            }
        }
        // A block's lines, indented under their command.
        std::string_view rest = l.block;
        while (!rest.empty()) {
            out += "\n    ";
            out += cutLine(rest);
        }
        out += '\n';
    }
    return out;
}

} // namespace sfx
