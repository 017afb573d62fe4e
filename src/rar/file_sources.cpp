// Files as byte sources, and the volumes next to a first volume on disk.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "backend.hpp"

namespace rar {

namespace fs = std::filesystem;

// Through char8_t, which a path takes as UTF-8; plain char would be read in the system's code page
// on Windows.
fs::path pathFromUtf8(const std::string& s) {
    return fs::path(std::u8string(s.begin(), s.end()));
}

namespace {

// Keeps one stream and its position, so that reads that follow each other need no seek. Two
// threads must not share an object without a lock.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : name_(path) {
        f_.open(pathFromUtf8(path), std::ios::binary);
        if (!f_) throw Error(ErrorKind::Io, "cannot open " + path);
        f_.seekg(0, std::ios::end);
        auto end = f_.tellg();
        if (end < 0) throw Error(ErrorKind::Io, "cannot determine the size of " + path);
        size_ = uint64_t(end);
        // Matches no offset readAt() lets through, so the first read seeks back from the end of
        // the file.
        pos_ = UINT64_MAX;
    }
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= size_ || n == 0) return 0;
        // Cut at the end: 20 bytes asked at offset 90 of a 100-byte file give 10.
        n = size_t(std::min<uint64_t>(n, size_ - offset));
        if (offset != pos_) {
            // Error bits left by a failed read would make seekg do nothing.
            f_.clear();
            f_.seekg(std::streamoff(offset));
        }
        f_.read(reinterpret_cast<char*>(dst), std::streamsize(n));
        size_t got = size_t(f_.gcount());
        // The range was cut to the size taken at opening, so a short read is an error, not the end
        // of the file.
        if (got != n) {
            pos_ = UINT64_MAX;
            throw Error(ErrorKind::Io, "read error in " + name_);
        }
        pos_ = offset + got;
        return got;
    }

private:
    std::ifstream f_;
    std::string name_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

class FileVolumeProvider : public VolumeProvider {
public:
    explicit FileVolumeProvider(const std::string& first) {
        // "name.partN.ext": the number, its width and where it sits.
        std::string lower = first;
        // Byte for byte, so positions in lower hold in first, whose own case goes into stem_.
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        size_t dot = lower.rfind('.');
        size_t sep = lower.find_last_of("/\\");
        // A dot before the last separator belongs to a folder, as in "dir.x/name".
        if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
            size_t digitsEnd = dot;
            size_t d = digitsEnd;
            while (d > 0 && std::isdigit(uint8_t(lower[d - 1]))) --d;
            // "a.part01.rar" gives stem "a.part", width 2 and number 1.
            if (d < digitsEnd && d >= 5 && lower.compare(d - 5, 5, ".part") == 0) {
                newStyle_ = true;
                stem_ = first.substr(0, d);
                width_ = digitsEnd - d;
                firstNumber_ = std::stoul(first.substr(d, digitsEnd - d));
                // Whatever the first volume ends in: "a.part1.exe" goes on in "a.part2.rar".
                ext_ = ".rar";
            }
            if (!newStyle_) stem_ = first.substr(0, dot);
        } else {
            stem_ = first;
        }
    }
    std::shared_ptr<ByteSource> volume(unsigned index) override {
        if (index == 0) return nullptr; // volume 0 is owned by the caller
        std::string name;
        if (newStyle_) {
            std::string num = std::to_string(firstNumber_ + index);
            // The width is a minimum: 01 is followed by 02, but 9 by 10.
            if (num.size() < width_) num.insert(0, width_ - num.size(), '0');
            name = stem_ + num + ext_;
        } else {
            // .r00 .. .r99, then .s00 .. .s99 and so on.
            unsigned n = index - 1;
            // Bounds n before the division goes into a char; the letter check below then ends the
            // names at .z99.
            if (n >= 26u * 100u) return nullptr;
            char letter = char('r' + n / 100);
            if (letter > 'z') return nullptr;
            char buf[8];
            std::snprintf(buf, sizeof buf, ".%c%02u", letter, n % 100);
            // Index 1 gives n 0 and ".r00", index 101 gives n 100 and ".s00".
            name = stem_ + buf;
        }
        std::error_code ec;
        // A missing volume is a null result, not an error; one that is there but cannot be opened
        // throws.
        if (!fs::is_regular_file(pathFromUtf8(name), ec)) return nullptr;
        return openFileSource(name);
    }

private:
    bool newStyle_ = false;
    std::string stem_, ext_;
    size_t width_ = 1;
    unsigned long firstNumber_ = 1;
};

} // namespace

std::shared_ptr<ByteSource> openFileSource(const std::string& path) {
    return std::make_shared<FileSource>(path);
}
std::unique_ptr<VolumeProvider> makeFileVolumeProvider(const std::string& firstVolumePath) {
    return std::make_unique<FileVolumeProvider>(firstVolumePath);
}

// The path serves twice: as volume 0 and as the pattern for the names of the others.
std::unique_ptr<Archive> Archive::openFile(const std::string& path, Options opt) {
    return open(openFileSource(path), makeFileVolumeProvider(path), std::move(opt));
}

} // namespace rar
