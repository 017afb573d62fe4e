#pragma once
// The seam between the archive readers and the decompressors: a decoder pulls
// one entry's packed bytes (already decrypted, already joined across volumes)
// and pushes exactly the entry's unpacked bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace rar {

enum class ErrorKind {
    Io,            // the byte source failed
    NotArchive,    // no RAR signature where one was expected
    Truncated,     // data ended early
    Corrupt,       // malformed headers or compressed data
    Unsupported,   // a method, version or feature we do not implement
    NeedPassword,  // encrypted, and no password was given
    BadPassword,   // the password check failed
    Checksum,      // CRC32 or BLAKE2sp mismatch
    Refused,       // unsafe name or link, or a limit the caller set
    Cancelled,
};

// The message is kept in the object itself (cut at 255 bytes): copying an
// exception cannot fail, and programs built from the reader need none of the
// library's reference-counted strings that std::runtime_error brings.
class Error : public std::exception {
public:
    Error(ErrorKind kind, const std::string& what) : kind_(kind) {
        const size_t n = what.size() < sizeof what_ ? what.size() : sizeof what_ - 1;
        std::memcpy(what_, what.data(), n);
        what_[n] = 0;
    }
    const char* what() const noexcept override { return what_; }
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
    char what_[256];
};

class InputStream {
public:
    virtual ~InputStream() = default;
    // Returns 0 only at the end of the entry's packed data.
    virtual size_t read(uint8_t* dst, size_t n) = 0;
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(const uint8_t* data, size_t n) = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // Writes exactly unpackedSize bytes to out, or throws rar::Error.
    // With solid set, the dictionary and tables carry over from the previous call.
    virtual void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) = 0;
};

// Both factories check dictionarySize against maxDictionary before allocating
// anything and throw ErrorKind::Refused when it is larger.
// "N MiB" (or bytes, KiB, GiB) for messages about sizes.
std::string sizeText(uint64_t bytes);

std::unique_ptr<Decoder> makeRar5Decoder(uint64_t dictionarySize, uint64_t maxDictionary);
// unpackVersion is the header's value: 15, 20, 26, 29 or 36.
std::unique_ptr<Decoder> makeRar3Decoder(int unpackVersion, uint64_t dictionarySize,
                                         uint64_t maxDictionary);

} // namespace rar
