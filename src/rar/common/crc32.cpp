#include "rar/common/crc32.hpp"

#include <memory>

#include "rar/common/byte_reader.hpp"

namespace rar {

namespace {
// Made at run time (microseconds) on the heap, so that the 16 KiB of tables
// are not stored in every program built from the reader (a compiler works a
// table out at build time when it can, and keeps zero-filled statics in .data
// on some targets).
struct CrcTables {
    uint32_t t[16][256];
};
const CrcTables& crcTables() {
    static const std::unique_ptr<const CrcTables> tables = [] {
        auto m = std::make_unique<CrcTables>();
        auto& t = m->t;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 16; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
        return std::unique_ptr<const CrcTables>(std::move(m));
    }();
    return *tables;
}
} // namespace

const uint32_t* crc32Table() {
    return crcTables().t[0];
}

uint32_t crc32(const uint8_t* p, size_t n, uint32_t prev) {
    const auto& T = crcTables().t;
    uint32_t c = ~prev;
    // Sixteen bytes per step (slicing-by-16); byte order is assembled explicitly.
    while (n >= 16) {
        uint32_t a = c ^ loadLe32(p), b = loadLe32(p + 4), d = loadLe32(p + 8), e = loadLe32(p + 12);
        c = T[15][a & 0xff] ^ T[14][(a >> 8) & 0xff] ^ T[13][(a >> 16) & 0xff] ^ T[12][a >> 24] ^ T[11][b & 0xff] ^
            T[10][(b >> 8) & 0xff] ^ T[9][(b >> 16) & 0xff] ^ T[8][b >> 24] ^ T[7][d & 0xff] ^ T[6][(d >> 8) & 0xff] ^
            T[5][(d >> 16) & 0xff] ^ T[4][d >> 24] ^ T[3][e & 0xff] ^ T[2][(e >> 8) & 0xff] ^ T[1][(e >> 16) & 0xff] ^
            T[0][e >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) c = T[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return ~c;
}

} // namespace rar
