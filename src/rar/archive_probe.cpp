// Whether a file holds a RAR archive at all, found as the reader finds one,
// and where the archive of a signed self-extractor ends.
#include <algorithm>
#include <vector>

#include "rar/archive.hpp"
#include "rar/common/byte_reader.hpp"
#include "rar/format/signature.hpp"

namespace rar {

bool signatureWithin(ByteSource& src, uint64_t maxScan) {
    uint64_t offset = 0;
    bool damagedStart = false;
    if (findSignature(src, maxScan, offset, &damagedStart) != Signature::None || damagedStart) return true;
    // A signature that findSignature passed over because its header did not check out.
    return signatureBytesWithin(src, 0, maxScan);
}

bool signatureBytesWithin(ByteSource& src, uint64_t from, uint64_t maxScan) {
    const uint64_t after = src.size() - std::min(src.size(), from);
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(maxScan + 8, after)));
    if (buf.size() < 7 || src.readAt(from, buf.data(), buf.size()) != buf.size()) return false;
    for (size_t i = 0; i + 7 <= buf.size(); ++i)
        if (buf[i] == 0x52 && signatureAt(buf.data() + i, buf.size() - i) != Signature::None) return true;
    return false;
}

uint64_t certificateTableAt(ByteSource& src, uint64_t archiveStart) {
    uint8_t dos[64];
    if (src.readAt(0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return 0;
    // "PE\0\0", the file header, and the optional header up to the end of
    // the security entry of a PE32+ image (a PE32 one ends sooner).
    uint8_t h[24 + 112 + 5 * 8];
    if (src.readAt(loadLe32(dos + 0x3c), h, sizeof h) != sizeof h) return 0;
    if (h[0] != 'P' || h[1] != 'E' || h[2] != 0 || h[3] != 0) return 0;
    const uint8_t* opt = h + 24;
    const unsigned magic = loadLe16(opt);
    const unsigned dirs = magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0;
    if (dirs == 0 || loadLe16(h + 20) < dirs + 5 * 8 || loadLe32(opt + dirs - 4) < 5) return 0;
    const uint32_t at = loadLe32(opt + dirs + 4 * 8), size = loadLe32(opt + dirs + 4 * 8 + 4);
    if (at <= archiveStart || at % 8 != 0 || size < 8 || uint64_t(at) + size > src.size()) return 0;
    return at;
}

} // namespace rar
