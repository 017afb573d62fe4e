#pragma once
// One extraction run: every entry of the archive into the destination, with
// the questions (overwrite, password) and the progress left to a Host, so that
// the window and the silent mode share it.
#include <cstdint>
#include <string>
#include <vector>

#include "rar/archive.hpp"
#include "sfx/output.hpp"

namespace sfx {

enum class Answer { Yes, No, YesToAll, NoToAll };
// What happens to a file that is already there.
enum class Existing { Ask, Replace, Keep, KeepAndReport };

enum ExitCode { kAllDone = 0, kSomeFailed = 1, kUnreadable = 2, kCancelled = 3, kPassword = 4 };

class Host {
  public:
    virtual ~Host() = default;
    virtual bool interactive() const = 0;
    virtual Answer askOverwrite(const std::wstring& path) = 0;
    // entry is empty for an archive whose headers are encrypted. wrong: the
    // last password given was wrong. Returns false when there is none to try.
    virtual bool askPassword(const std::wstring& entry, bool wrong, std::string& password) = 0;
    // Returns false to cancel.
    virtual bool progress(const std::wstring& current, uint64_t done, uint64_t total) = 0;
    // The person cancelled a question (a password): the run ends as cancelled.
    virtual bool cancelled() const { return false; }
};

// The reader's password callback: remembers the last password and asks the
// host again when it proved wrong.
class Passwords {
  public:
    explicit Passwords(Host& host) : host_(host) {}
    ~Passwords();
    Passwords(const Passwords&) = delete;
    Passwords& operator=(const Passwords&) = delete;
    bool operator()(const std::string& entry, int attempt, std::string& out);
    // The last password turned out wrong after the data was decoded.
    void doubt() { doubt_ = true; }
    // Extraction is over: wipes the password kept for the next entry.
    void forget();

  private:
    Host& host_;
    std::string password_;
    bool have_ = false;
    bool doubt_ = false;
};

struct Problem {
    std::wstring name;
    std::wstring reason;
};

struct Outcome {
    unsigned files = 0;
    std::vector<Problem> problems;
    // Symbolic links made as hard links, copies or junctions instead.
    std::vector<Problem> replacedLinks;
    int exitCode = kAllDone;
    // Where the setup program may be taken from.
    std::vector<WrittenFile> written;
};

// Why an error happened, in the module's language. missingVolume: the name of
// the first volume looked for and not found, if any.
std::wstring reasonFor(const rar::Error& err, const Output* out, const std::wstring* missingVolume);
// The exit code an error leads to.
int codeFor(const rar::Error& err);

// skip, when given, leaves out the files it names (Update): neither written nor failed.
Outcome extractAll(rar::Archive& archive, Output& out, Host& host, Passwords& passwords, Existing existing,
                   const std::wstring* missingVolume,
                   rar::FunctionRef<bool(const rar::Entry&, const std::wstring& path)> skip = {});

// "%1" replaced by value.
std::wstring fill(const wchar_t* pattern, const std::wstring& value);
std::wstring decimal(uint64_t n);
// The final report: what was extracted where, and what was not and why.
std::wstring summary(const Outcome& o, const std::wstring& destination);

} // namespace sfx
