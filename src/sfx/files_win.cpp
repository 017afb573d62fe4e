// Win32 file access for the module.
#include "sfx/files.hpp"
#include "sfx/output.hpp"
#include "rar/common/byte_reader.hpp"
#include "winapi/unique_handle.hpp"
#include "winapi/utf.hpp"

#include <windows.h>

#include <algorithm>

namespace sfx {

namespace {

// The system's code for the last read of the archive that failed, until the
// message for it takes it.
unsigned long readError = 0;

class Win32File : public rar::ByteSource {
  public:
    Win32File(brevix::winapi::FileHandle h, uint64_t size) : h_(std::move(h)), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) override {
        if (offset >= size_) return 0;
        n = size_t(std::min<uint64_t>(n, size_ - offset));
        size_t got = 0;
        while (got < n) {
            // An OVERLAPPED offset reads at a position without a separate seek.
            OVERLAPPED ov{};
            const uint64_t at = offset + got;
            ov.Offset = DWORD(at);
            ov.OffsetHigh = DWORD(at >> 32);
            DWORD chunk = DWORD(std::min<size_t>(n - got, 1u << 30));
            DWORD read = 0;
            const BOOL ok = ReadFile(h_.Get(), dst + got, chunk, &read, &ov);
            if (!ok || read == 0) {
                // Nothing read without a failure: the file became shorter, and the system has no reason.
                readError = ok ? 0 : GetLastError();
                rar::throwError(rar::ErrorKind::Io, "read error");
            }
            got += read;
        }
        return got;
    }

  private:
    brevix::winapi::FileHandle h_;
    uint64_t size_;
};

// A directory of that name counts as absent.
bool fileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

unsigned long takeReadError() {
    const unsigned long code = readError;
    readError = 0;
    return code;
}

FileIdentity identityOf(HANDLE h) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.known = true;
        id.volume = info.dwVolumeSerialNumber;
        id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return id;
}

std::shared_ptr<rar::ByteSource> openFile(const std::wstring& path, unsigned long& error, FileIdentity* identity) {
    brevix::winapi::FileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                             nullptr));
    LARGE_INTEGER size;
    if (!h || !GetFileSizeEx(h.Get(), &size)) {
        error = GetLastError();
        return nullptr;
    }
    if (identity) *identity = identityOf(h.Get());
    // Not make_shared: see makeMemorySource.
    return std::shared_ptr<rar::ByteSource>(new Win32File(std::move(h), uint64_t(size.QuadPart)));
}

uint64_t imageEnd(rar::ByteSource& file) {
    uint8_t dos[64];
    if (file.readAt(0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return 0;
    const uint32_t pe = rar::loadLe32(dos + 0x3c);
    uint8_t head[24];
    if (pe > (1u << 20) || file.readAt(pe, head, sizeof head) != sizeof head) return 0;
    if (head[0] != 'P' || head[1] != 'E' || head[2] != 0 || head[3] != 0) return 0;
    const unsigned sections = rar::loadLe16(head + 6);
    const unsigned optionalSize = rar::loadLe16(head + 20);
    uint64_t end = 0;
    // The section table follows the 24 bytes of signature and file header and the optional header:
    // pe 128 and optionalSize 240 put it at 392. Each section header takes 40 bytes.
    uint64_t at = uint64_t(pe) + sizeof head + optionalSize;
    for (unsigned i = 0; i < sections; ++i, at += 40) {
        uint8_t s[40];
        if (file.readAt(at, s, sizeof s) != sizeof s) return 0;
        const uint32_t rawSize = rar::loadLe32(s + 16);
        const uint32_t rawPtr = rar::loadLe32(s + 20);
        // Sections without raw data occupy nothing in the file, so their pointer is ignored. The
        // sum is made in 64 bits because two 32-bit values can exceed 32.
        if (rawSize) end = std::max(end, uint64_t(rawPtr) + rawSize);
    }
    // The headers themselves, for an image without sections.
    return std::max(end, at);
}

std::wstring Volumes::nameOf(unsigned index) const {
    return brevix::winapi::Utf8ToWide(rar::volumeName(brevix::winapi::WideToUtf8(first_), index));
}

std::shared_ptr<rar::ByteSource> Volumes::volume(unsigned index) {
    if (index == 0 || index > 2000) return nullptr;
    const std::wstring name = nameOf(index);
    if (name.empty()) return nullptr;
    unsigned long error = 0; // a volume that cannot be opened is reported as missing, by name
    std::shared_ptr<rar::ByteSource> src = fileExists(name) ? openFile(name, error) : nullptr;
    if (!src && missing_.empty()) missing_ = name;
    return src;
}

} // namespace sfx
