// The RAR 2.9 standard filters, run against encoders written here from the
// format's description: each decoder must undo its encoder exactly.
#include "rar/archive.hpp"
#include "rar/codec/unpack3_filters.hpp"
#include "rar/codec/x86_calls.hpp"
#include "rar/common/crc32.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace rar::unpack3;

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Runs the filter on a copy of input and returns its output.
std::vector<uint8_t> run(Rar3Filter type, const std::vector<uint8_t>& input, uint32_t r0, uint32_t r1,
                         uint32_t fileOffset) {
    std::vector<uint8_t> mem(kFilterMemSize + 4, 0xCC);
    std::memcpy(mem.data(), input.data(), input.size());
    uint32_t r[7] = {r0, r1, 0, 0x3C000, uint32_t(input.size()), 0, 0};
    uint32_t at = runFilter(type, mem.data(), uint32_t(input.size()), r, fileOffset);
    return std::vector<uint8_t>(mem.begin() + at, mem.begin() + at + input.size());
}

uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(Unpack3Filters, DeltaUndoesChannelDifferences) {
    for (uint32_t channels : {1u, 2u, 3u, 4u, 7u}) {
        auto original = randomBytes(1000 + channels, channels);
        // Encoded layout: all of channel 0's differences, then channel 1's, ...
        std::vector<uint8_t> encoded;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            uint8_t prev = 0;
            for (size_t i = ch; i < original.size(); i += channels) {
                encoded.push_back(uint8_t(prev - original[i]));
                prev = original[i];
            }
        }
        EXPECT_EQ(run(Rar3Filter::Delta, encoded, channels, 0, 0), original) << channels << " channels";
    }
}

TEST(Unpack3Filters, X86CallsBecomeRelativeAgain) {
    for (bool e9 : {false, true}) {
        for (uint32_t fileOffset : {0u, 0x12345u}) {
            auto original = randomBytes(4096, 7 + fileOffset);
            std::mt19937 rng(99);
            // Plant calls and jumps with targets near and far.
            for (int k = 0; k < 200; ++k) {
                size_t pos = rng() % (original.size() - 8);
                original[pos] = (k & 1) ? 0xE9 : 0xE8;
                static const int32_t kTargets[] = {0, 5, -5, 100000, -100000, 0x0FFFFFF, -0x2000000, 0x7000000};
                put32(&original[pos + 1], uint32_t(kTargets[k % 8]));
            }
            // Encode: absolute targets inside the 16 MiB window, as the compressor does.
            std::vector<uint8_t> encoded = original;
            for (size_t pos = 0; pos + 4 < encoded.size();) {
                uint8_t b = encoded[pos++];
                if (b != 0xE8 && !(e9 && b == 0xE9)) continue;
                int64_t offset = int64_t(pos) + fileOffset;
                int64_t rel = int32_t(get32(&encoded[pos]));
                if (rel >= -offset && rel < 0x1000000 - offset)
                    put32(&encoded[pos], uint32_t(rel + offset));
                else if (rel >= 0x1000000 - offset && rel < 0x1000000)
                    put32(&encoded[pos], uint32_t(rel - 0x1000000));
                pos += 4;
            }
            ASSERT_NE(encoded, original);
            EXPECT_EQ(run(e9 ? Rar3Filter::E8E9 : Rar3Filter::E8, encoded, 0, 0, fileOffset), original)
                << "E9 " << e9 << " offset " << fileOffset;
        }
    }
}

// The word-at-a-time search for the next call or jump opcode must stop where
// a byte-by-byte one does: at every start, end and alignment, with opcodes
// next to each other, next to bytes one bit away (E9 for E8 only, EA, 68)
// and just before or after the end.
TEST(Unpack3Filters, X86OpcodeSearchStopsWhereAByteScanDoes) {
    std::mt19937 rng(5);
    static const uint8_t kBytes[] = {0xE8, 0xE9, 0xEA, 0x68, 0x69, 0xE0, 0x00, 0xFF};
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> buf(48);
        for (auto& b : buf) b = (rng() % 4 == 0) ? kBytes[rng() % 8] : uint8_t(rng() % 0x60);
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0xFE)}) {
            for (size_t to = 0; to + 4 <= buf.size(); ++to) {
                for (size_t from = 0; from <= to; ++from) {
                    size_t want = from;
                    while (want < to && (buf[want] & mask) != 0xE8) ++want;
                    ASSERT_EQ(rar::nextX86Call(buf.data(), from, to, mask), want)
                        << "round " << round << " mask " << int(mask) << " from " << from << " to " << to;
                }
            }
        }
    }
}

// The x86 filter, sixteen bytes a look where it can, must change the bytes a
// byte-by-byte pass does: opcodes packed close, across the looks' edges and
// in the last bytes of blocks of every length up to a few looks, targets of
// both signs near the bounds, with and without the position's wrap.
namespace {
template <bool Wrap> void undoX86CallsByBytes(uint8_t* d, uint32_t len, uint32_t fileOffset, uint8_t mask) {
    for (uint32_t i = 0; i + 4 < len; ++i) {
        if ((d[i] & mask) != 0xE8) continue;
        const uint32_t pos = Wrap ? (i + 1 + fileOffset) % 0x1000000 : i + 1 + fileOffset;
        const int32_t addr = int32_t(get32(d + i + 1));
        if (addr < 0) {
            if (int32_t(uint32_t(addr) + pos) >= 0) put32(d + i + 1, uint32_t(addr) + 0x1000000);
        } else if (addr < 0x1000000) {
            put32(d + i + 1, uint32_t(addr) - pos);
        }
        i += 4;
    }
}
} // namespace

TEST(Unpack3Filters, X86FilterChangesWhatAByteByBytePassDoes) {
    std::mt19937 rng(11);
    static const uint8_t kOps[] = {0xE8, 0xE9, 0xEA, 0x00, 0xFF, 0x80};
    // The last two end in opcodes: a search that went on inside an operand
    // would take them for calls.
    static const uint32_t kTargets[] = {0,          4,          0xFFFFFF,   0x1000000,  0xFFFFFFFF,
                                        0xFF000000, 0x80000000, 0x7FFFFFFF, 0xE8000010, 0xE9FFFFF0};
    for (uint32_t len = 0; len <= 70; ++len) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> buf(len + 16);
            for (auto& b : buf) b = rng() % 3 == 0 ? kOps[rng() % 6] : uint8_t(rng());
            for (uint32_t k = 0; k + 4 < len; k += 1 + rng() % 11) put32(&buf[k], kTargets[rng() % 10]);
            const uint32_t fileOffset = round % 2 ? 0xFFFFF0 + rng() % 32 : rng() % 64;
            for (uint8_t mask : {uint8_t(0xFF), uint8_t(0xFE)}) {
                std::vector<uint8_t> got = buf, want = buf;
                rar::undoX86Calls(got.data(), len, fileOffset, mask, true);
                undoX86CallsByBytes<true>(want.data(), len, fileOffset, mask);
                ASSERT_EQ(got, want) << "wrapped, length " << len << " round " << round << " mask " << int(mask);
                got = want = buf;
                rar::undoX86Calls(got.data(), len, fileOffset, mask, false);
                undoX86CallsByBytes<false>(want.data(), len, fileOffset, mask);
                ASSERT_EQ(got, want) << "length " << len << " round " << round << " mask " << int(mask);
            }
        }
    }
}

TEST(Unpack3Filters, ItaniumBranchTargetsBecomeRelativeAgain) {
    auto original = randomBytes(16 * 64, 3);
    // Templates 0x10 and 0x16 carry branch slots; plant opcode 5 in each slot.
    for (size_t b = 0; b < 64; ++b) {
        uint8_t* bundle = &original[b * 16];
        bundle[0] = uint8_t((bundle[0] & 0xE0) | (b % 2 ? 0x16 : 0x10));
        for (unsigned slot = 0; slot < 3; ++slot) {
            unsigned bit = slot * 41 + 5 + 37;
            for (unsigned i = 0; i < 4; ++i) {
                unsigned pos = bit + i;
                uint8_t mask = uint8_t(1u << (pos & 7));
                if ((5u >> i) & 1)
                    bundle[pos / 8] |= mask;
                else
                    bundle[pos / 8] &= uint8_t(~mask);
            }
        }
    }
    const uint32_t fileOffset = 0x300;
    std::vector<uint8_t> encoded = original;
    static const uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    for (size_t b = 0; b + 1 < 64; ++b) { // the filter leaves the tail alone
        uint8_t* bundle = &encoded[b * 16];
        uint8_t slots = kSlots[(bundle[0] & 0x1F) - 0x10];
        for (unsigned slot = 0; slot < 3; ++slot) {
            if (!(slots & (1u << slot))) continue;
            unsigned start = slot * 41 + 5 + 13;
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | bundle[start / 8 + i];
            uint64_t field = (v >> (start & 7)) & 0xFFFFF;
            uint64_t moved = (field + (fileOffset >> 4) + b) & 0xFFFFF;
            v = (v & ~(uint64_t(0xFFFFF) << (start & 7))) | (moved << (start & 7));
            for (int i = 0; i < 8; ++i) bundle[start / 8 + i] = uint8_t(v >> (8 * i));
        }
    }
    ASSERT_NE(encoded, original);
    EXPECT_EQ(run(Rar3Filter::Itanium, encoded, 0, 0, fileOffset), original);
}

TEST(Unpack3Filters, RgbUndoesPaethPredictionAndGreenDifference) {
    const uint32_t width = 21, stride = width * 3, rows = 12;
    std::vector<uint8_t> original(stride * rows);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7 + (i / stride) * 13 + (i % 3) * 50);
    for (uint32_t posR : {0u, 2u}) {
        // Encoder: subtract green from the other two, then predict each byte from
        // its left and upper neighbours.
        std::vector<uint8_t> planar = original;
        for (size_t i = posR; i + 2 < planar.size(); i += 3) {
            planar[i] = uint8_t(planar[i] - planar[i + 1]);
            planar[i + 2] = uint8_t(planar[i + 2] - planar[i + 1]);
        }
        std::vector<uint8_t> encoded;
        for (uint32_t ch = 0; ch < 3; ++ch) {
            int prev = 0;
            for (size_t i = ch; i < planar.size(); i += 3) {
                int predicted = prev;
                if (i >= stride + 3) {
                    int up = planar[i - stride], upLeft = planar[i - stride - 3];
                    int guess = prev + up - upLeft;
                    int pa = std::abs(guess - prev), pb = std::abs(guess - up), pc = std::abs(guess - upLeft);
                    predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
                }
                encoded.push_back(uint8_t(predicted - planar[i]));
                prev = planar[i];
            }
        }
        EXPECT_EQ(run(Rar3Filter::Rgb, encoded, stride + 3, posR, 0), original) << "R at " << posR;
    }
}

TEST(Unpack3Filters, ParametersNoCompressorWritesAreRejected) {
    std::vector<uint8_t> mem(kFilterMemSize + 4);
    struct Case {
        Rar3Filter type;
        uint32_t len, r0, r1;
    } cases[] = {
        {Rar3Filter::Delta, 100, 0, 0},                    // no channels
        {Rar3Filter::Delta, kFilterMemSize / 2 + 1, 1, 0}, // output would not fit
        {Rar3Filter::Rgb, 300, 2, 0},                      // stride below one pixel
        {Rar3Filter::Rgb, 300, 30, 3},                     // red outside the pixel
        {Rar3Filter::Audio, 300, 0, 0},                    // no channels
        {Rar3Filter::E8, kFilterMaxBlock + 1, 0, 0},       // beyond the filter memory
    };
    for (const Case& c : cases) {
        uint32_t r[7] = {c.r0, c.r1, 0, 0, c.len, 0, 0};
        try {
            runFilter(c.type, mem.data(), c.len, r, 0);
            ADD_FAILURE() << "accepted filter " << int(c.type) << " len " << c.len;
        } catch (const rar::Error& e) {
            EXPECT_EQ(e.kind(), rar::ErrorKind::Corrupt);
        }
    }
}

TEST(Unpack3Filters, OnlyKnownProgramsAreRecognised) {
    // A program of a standard filter's length but other bytes is not that filter.
    std::vector<uint8_t> code(53, 0x90);
    EXPECT_EQ(identifyFilter(code.data(), code.size()), Rar3Filter::Unknown);
    uint32_t r[7] = {};
    EXPECT_THROW(runFilter(Rar3Filter::Unknown, code.data(), 0, r, 0), rar::Error);
    // CRC32 itself, on the standard check value.
    const char* check = "123456789";
    EXPECT_EQ(rar::crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}
