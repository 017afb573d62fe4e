// Whether a file holds a RAR archive at all, found as the reader finds one.
#include <algorithm>
#include <vector>

#include "rar/archive.hpp"
#include "rar/format/signature.hpp"

namespace rar {

bool signatureWithin(ByteSource& src, uint64_t maxScan) {
    uint64_t offset = 0;
    bool damagedStart = false;
    if (findSignature(src, maxScan, offset, &damagedStart) != Signature::None || damagedStart) return true;
    // A signature that findSignature passed over because its header did not check out.
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(maxScan + 8, src.size())));
    if (buf.size() < 7 || src.readAt(0, buf.data(), buf.size()) != buf.size()) return false;
    for (size_t i = 0; i + 7 <= buf.size(); ++i)
        if (buf[i] == 0x52 && signatureAt(buf.data() + i, buf.size() - i) != Signature::None) return true;
    return false;
}

} // namespace rar
