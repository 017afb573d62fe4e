#pragma once
// The setup script an installer archive carries in its comment: where to
// extract, what to run before and after, what to ask and show. Read line by
// line from the comment as the reader gives it (UTF-8); portable, so that the
// modules, rarx and brevixc read it the same way.
#include <string>
#include <vector>

namespace sfx {

// A program of Presetup or Setup: the first word or the first quoted string,
// and the rest of the line as written.
struct SetupProgram {
    std::string program, arguments;
};

struct SetupShortcut {
    char where = 0; // 'D' desktop, 'S' Start menu, 'P' its programs, 'T' startup
    std::string source, folder, description, name, icon;
};

// One line of the script as read, for those who check it (rarx l).
struct ScriptLine {
    bool ignored = false;
    std::string name;  // the command as it is spelled here ("Setup"), empty for an ignored line
    std::string value; // its value as written; an ignored line as it stands
    std::string block; // the lines of the block that follows it
};

struct SetupScript {
    // Whether the comment holds any command: without one it is only text.
    bool any = false;
    // The comment's own lines, neither commands nor in a block nor remarks.
    std::string text;

    bool hasPath = false;
    std::string path;
    int silent = 0;     // 1: no start window, 2: no window at all
    int overwrite = -1; // -1 not given, 0 ask, 1 replace, 2 keep
    char update = 0;    // 'U' absent or newer, 'F' present and older
    std::vector<std::string> deletes;
    std::vector<SetupProgram> presetup, setup;
    bool setupCode = false;
    bool tempMode = false;
    std::string tempQuestion, tempTitle;
    bool hasTitle = false;
    std::string title;
    bool hasText = false;
    std::string windowText; // as written: may hold HTML
    bool license = false;
    std::string licenseTitle, licenseText;
    std::vector<SetupShortcut> shortcuts;

    // asRead: every line as read (the modules do not need them).
    std::vector<ScriptLine> lines;
};

SetupScript readSetupScript(const std::string& comment, bool asRead = false);

// A Setup or Presetup value split into its program and its arguments.
SetupProgram splitProgram(const std::string& value);

// The Text block's HTML as plain text: tags removed, <br> and <p> as line
// breaks, the common entities decoded. UTF-8 in and out.
std::string htmlToText(const std::string& html);

// How the script reads, one line per command and per ignored line, for
// rarx l and brevixc --verbose.
std::string describeScript(const SetupScript& s);

} // namespace sfx
