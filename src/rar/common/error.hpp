#pragma once
// The one exception type of the reader, and what kind of failure it reports.
#include <exception>
#include <string>
#include <string_view>

namespace rar {

enum class ErrorKind {
    Io,           // the byte source failed
    NotArchive,   // no RAR signature where one was expected
    Truncated,    // data ended early
    Corrupt,      // malformed headers or compressed data
    Unsupported,  // a method, version or feature we do not implement
    NeedPassword, // encrypted, and no password was given
    BadPassword,  // the password check failed
    Checksum,     // CRC32 or BLAKE2sp mismatch
    Refused,      // unsafe name or link, or a limit the caller set
    Limit,        // a dictionary larger than the caller allows (Options::maxDictionary)
    Cancelled,
};

// The message is kept in the object itself (cut at 255 bytes): copying an
// exception cannot fail, and programs built from the reader need none of the
// library's reference-counted strings that std::runtime_error brings.
class Error : public std::exception {
  public:
    // mayBeDamage: a BadPassword that no check value proved (damaged data
    // looks the same to a decoder).
    Error(ErrorKind kind, const char* what, bool mayBeDamage = false);
    Error(ErrorKind kind, const std::string& what, bool mayBeDamage = false);
    // The message before + middle + after, joined in place.
    Error(ErrorKind kind, const char* before, std::string_view middle, const char* after, bool mayBeDamage = false);
    const char* what() const noexcept override { return what_; }
    ErrorKind kind() const noexcept { return kind_; }
    bool mayBeDamage() const noexcept { return mayBeDamage_; }

  private:
    ErrorKind kind_;
    bool mayBeDamage_;
    char what_[256];
};

// A problem met while reading the headers that leaves the listing short or an
// entry incomplete; the archive still opens. Programs show text, or their own
// words for kind.
struct Warning {
    enum Kind : unsigned char {
        VolumeMissing,   // volume: the next volume is not there
        NotVolume,       // volume: what is there is not the next volume
        EntryIncomplete, // name: part of its data is missing (cut short, a part in a missing volume)
        PartSkipped,     // name: a part without its beginning
        HeadersDamaged,  // volume: a damaged header; the entries after it are not listed
        NoEndMarker,     // volume: it ends early, cut in a header or without the end block its format writes
    } kind;
    std::string name;    // the entry, for EntryIncomplete and PartSkipped
    unsigned volume = 0; // counted from 1
    std::string text;    // in English
};

// The same as throw Error(kind, what), in one out-of-line call: a throw site
// costs a few bytes instead of a few dozen, which counts in the self-extractor.
[[noreturn]] void throwError(ErrorKind kind, const char* what);
[[noreturn]] void throwError(ErrorKind kind, const std::string& what);
// A message with a name or a number between two literals, joined in the
// exception itself: no std::string is built at the throw site.
[[noreturn]] void throwError(ErrorKind kind, const char* before, std::string_view middle, const char* after,
                             bool mayBeDamage = false);

} // namespace rar
