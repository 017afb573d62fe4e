#include "rar/codec/unpack3_filters.hpp"

#include "rar/codec/x86_calls.hpp"
#include "rar/common/byte_reader.hpp"
#include "rar/common/crc32.hpp"
#include "rar/common/error.hpp"

#include <array>
#include <cstdlib>

namespace rar::unpack3 {

namespace {

[[noreturn]] void badFilter(const char* what) {
    throwError(ErrorKind::Corrupt, std::string("bad filter parameters: ") + what);
}

void x86Filter(uint8_t* data, uint32_t len, uint32_t fileOffset, bool alsoE9) {
    undoX86Calls(data, len, fileOffset, alsoE9 ? 0xFE : 0xFF, false);
}

// count must be 1 to 32, as zero would shift by 32. Only four bytes are loaded, so bitPos & 7 plus
// count may not exceed 32.
uint32_t itaniumBits(const uint8_t* data, unsigned bitPos, unsigned count) {
    uint32_t v = loadLe32(data + bitPos / 8) >> (bitPos & 7);
    return v & (0xFFFFFFFFu >> (32 - count));
}
// A field that starts inside a byte can spill into a fifth one, so five bytes are read and written
// back, with the bits outside mask unchanged.
void itaniumSetBits(uint8_t* data, uint32_t value, unsigned bitPos, unsigned count) {
    uint8_t* p = data + bitPos / 8;
    unsigned shift = bitPos & 7;
    uint64_t mask = uint64_t(0xFFFFFFFFu >> (32 - count)) << shift;
    uint64_t cur = loadLe32(p) | (uint64_t(p[4]) << 32);
    cur = (cur & ~mask) | ((uint64_t(value) << shift) & mask);
    storeLe32(p, uint32_t(cur));
    p[4] = uint8_t(cur >> 32);
}

void itaniumFilter(uint8_t* data, uint32_t len, uint32_t fileOffset) {
    static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    // Without this return, len - 21 below would wrap around for short blocks.
    if (len < 21) return;
    uint32_t bundle = fileOffset >> 4;
    // The loads for slot 2 reach byte 18 of a bundle, and the margin keeps them inside the block.
    for (uint32_t pos = 0; pos < len - 21; pos += 16, ++bundle) {
        uint8_t* b = data + pos;
        int tmpl = (b[0] & 0x1F) - 0x10;
        if (tmpl < 0) continue;
        uint8_t cmdMask = kMasks[tmpl];
        for (unsigned slot = 0; slot < 3; ++slot) {
            if (!(cmdMask & (1u << slot))) continue;
            // After the 5-bit template come three 41-bit slots. For slot 2 start is 87, so the
            // opcode test reads bit 124 and the target begins at bit 100.
            unsigned start = slot * 41 + 5;
            if (itaniumBits(b, start + 37, 4) == 5) {
                uint32_t target = itaniumBits(b, start + 13, 20);
                // Targets count 16-byte bundles, so subtracting this bundle's number makes an
                // absolute target relative, modulo 2^20.
                itaniumSetBits(b, (target - bundle) & 0xFFFFF, start + 13, 20);
            }
        }
    }
}

// The input holds all of channel 0, then all of channel 1 and so on; the output interleaves them.
// With two channels, input 1, 2, 3, 4 becomes 255, 253, 253, 249.
uint32_t deltaFilter(uint8_t* mem, uint32_t len, uint32_t channels) {
    if (len > kFilterMemSize / 2) badFilter("delta block too large");
    if (channels == 0 || channels > 1024) badFilter("delta channels");
    const uint8_t* src = mem;
    uint8_t* dst = mem + len;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint8_t prev = 0;
        for (uint32_t i = ch; i < len; i += channels) dst[i] = prev = uint8_t(prev - *src++);
    }
    return len;
}

uint32_t rgbFilter(uint8_t* mem, uint32_t len, uint32_t stride, uint32_t posR) {
    if (len > kFilterMemSize / 2 || len < 3) badFilter("RGB block size");
    if (stride < 3 || stride - 3 > len || posR > 2) badFilter("RGB geometry");
    const uint32_t width = stride - 3;
    const uint8_t* src = mem;
    uint8_t* dst = mem + len;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        uint32_t prev = 0;
        for (uint32_t i = ch; i < len; i += 3) {
            uint32_t predicted = prev;
            // Earlier bytes have no upper-left neighbour in dst, so they are predicted from the
            // previous pixel alone.
            if (i >= width + 3) {
                uint32_t upper = dst[i - width];
                uint32_t upperLeft = dst[i - width - 3];
                predicted = prev + upper - upperLeft;
                int pa = std::abs(int(predicted - prev));
                int pb = std::abs(int(predicted - upper));
                int pc = std::abs(int(predicted - upperLeft));
                // The neighbour closest to the gradient estimate wins, with ties going to left,
                // then upper. For left 10, upper 20 and upper-left 12 the estimate is 18, the
                // distances are 8, 2 and 6, and upper is used.
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = upper;
                else
                    predicted = upperLeft;
            }
            prev = uint8_t(predicted - *src++);
            dst[i] = uint8_t(prev);
        }
    }
    // This must wait until all three channels are done, because the prediction works on values
    // without the middle byte added.
    for (uint32_t i = posR; i + 2 < len; i += 3) {
        uint8_t g = dst[i + 1];
        dst[i] = uint8_t(dst[i] + g);
        dst[i + 2] = uint8_t(dst[i + 2] + g);
    }
    return len;
}

uint32_t audioFilter(uint8_t* mem, uint32_t len, uint32_t channels) {
    if (len > kFilterMemSize / 2) badFilter("audio block too large");
    if (channels == 0 || channels > 128) badFilter("audio channels");
    const uint8_t* src = mem;
    uint8_t* dst = mem + len;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint32_t prevByte = 0, prevDelta = 0;
        uint32_t dif[7] = {};
        int d1 = 0, d2 = 0, d3 = 0;
        int k1 = 0, k2 = 0, k3 = 0;
        uint32_t count = 0;
        for (uint32_t i = ch; i < len; i += channels, ++count) {
            // d1 is the last output delta, d2 the change in that delta and d3 the previous d2, so
            // the order of these three assignments matters.
            d3 = d2;
            d2 = int(prevDelta) - d1;
            d1 = int(prevDelta);
            // The sum is in eighths, so a weight of 8 counts a difference once in full.
            uint32_t predicted = 8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
            predicted = (predicted >> 3) & 0xFF;
            uint32_t cur = *src++;
            predicted = (predicted - cur) & 0xFF;
            dst[i] = uint8_t(predicted);
            prevDelta = uint32_t(int(int8_t(uint8_t(predicted - prevByte))));
            prevByte = predicted;
            // Scaled to eighths like the prediction, d is the error made. Each d - dN or d + dN is
            // the error that lowering or raising that weight by one would have given.
            int d = int(int8_t(uint8_t(cur))) * 8;
            dif[0] += uint32_t(std::abs(d));
            dif[1] += uint32_t(std::abs(d - d1));
            dif[2] += uint32_t(std::abs(d + d1));
            dif[3] += uint32_t(std::abs(d - d2));
            dif[4] += uint32_t(std::abs(d + d2));
            dif[5] += uint32_t(std::abs(d - d3));
            dif[6] += uint32_t(std::abs(d + d3));
            // Runs at sample 0 and then every 32 samples, moving at most one weight by one step.
            // On a tie with dif[0] the weights stay as they are.
            if ((count & 0x1F) == 0) {
                uint32_t minDif = dif[0], best = 0;
                dif[0] = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < minDif) {
                        minDif = dif[j];
                        best = j;
                    }
                    dif[j] = 0;
                }
                switch (best) {
                case 1:
                    // The two limits let a weight run from -17 to 16.
                    if (k1 >= -16) --k1;
                    break;
                case 2:
                    if (k1 < 16) ++k1;
                    break;
                case 3:
                    if (k2 >= -16) --k2;
                    break;
                case 4:
                    if (k2 < 16) ++k2;
                    break;
                case 5:
                    if (k3 >= -16) --k3;
                    break;
                case 6:
                    if (k3 < 16) ++k3;
                    break;
                default: break;
                }
            }
        }
    }
    return len;
}

} // namespace

Rar3Filter identifyFilter(const uint8_t* code, size_t n) {
    struct Known {
        size_t length;
        uint32_t crc;
        Rar3Filter type;
    };
    static const Known kKnown[] = {
        {53, 0xAD576887u, Rar3Filter::E8},       {57, 0x3CD7E57Eu, Rar3Filter::E8E9},
        {120, 0x3769893Fu, Rar3Filter::Itanium}, {29, 0x0E06077Du, Rar3Filter::Delta},
        {149, 0x1C2C5DC8u, Rar3Filter::Rgb},     {216, 0xBC85E701u, Rar3Filter::Audio},
    };
    // Length and CRC must both match, so even a one-byte change in a program makes it Unknown.
    uint32_t c = crc32(code, n);
    for (const Known& k : kKnown)
        if (k.length == n && k.crc == c) return k.type;
    return Rar3Filter::Unknown;
}

uint32_t runFilter(Rar3Filter type, uint8_t* mem, uint32_t len, const uint32_t r[7], uint32_t fileOffset) {
    switch (type) {
    case Rar3Filter::E8:
    case Rar3Filter::E8E9:
        // In-place filters may fill kFilterMaxBlock, while the others check for half of
        // kFilterMemSize themselves.
        if (len > kFilterMaxBlock) badFilter("x86 block too large");
        x86Filter(mem, len, fileOffset, type == Rar3Filter::E8E9);
        return 0;
    case Rar3Filter::Itanium:
        if (len > kFilterMaxBlock) badFilter("IA-64 block too large");
        itaniumFilter(mem, len, fileOffset);
        return 0;
    case Rar3Filter::Delta: return deltaFilter(mem, len, r[0]);
    case Rar3Filter::Rgb: return rgbFilter(mem, len, r[0], r[1]);
    case Rar3Filter::Audio: return audioFilter(mem, len, r[0]);
    case Rar3Filter::Unknown: break;
    }
    throwError(ErrorKind::Unsupported, "unsupported RarVM filter program");
}

} // namespace rar::unpack3
