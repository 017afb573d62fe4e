// The RAR 5 LZ decoder on its own: small streams written here bit by bit for
// exact behaviours, and the packed data of real archives for the rest.
#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "support/bit_writer.hpp"
#include "testutil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using rartest::BitWriter;

struct Code {
    uint32_t bits = 0;
    unsigned length = 0;
};

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::vector<Code> canonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<Code> codes(lengths.size());
    uint32_t code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = {code++, len};
        code <<= 1;
    }
    return codes;
}

// One set of the four tables, with a handful of symbols each.
struct Tables {
    std::vector<uint8_t> main = std::vector<uint8_t>(306), dist, low = std::vector<uint8_t>(16),
                         length = std::vector<uint8_t>(44);
    explicit Tables(size_t distCodes = 64) : dist(distCodes) {
        for (unsigned s : {65u, 66u, 256u, 257u, 258u, 262u}) main[s] = 3;
        for (unsigned s : {0u, 1u, 2u, 3u}) dist[s] = 2;
        std::fill(low.begin(), low.end(), uint8_t(4));
        length[0] = length[1] = 1; // repeat lengths 2 and 3
    }
    void write(BitWriter& w) const {
        // Every bit-length code gets 5 bits, so the code for length L is L itself.
        for (int i = 0; i < 20; ++i) w.put(5, 4);
        for (const auto* t : {&main, &dist, &low, &length})
            for (uint8_t len : *t) w.put(len, 5);
    }
};

class StreamWriter {
  public:
    explicit StreamWriter(const Tables& t)
        : main_(canonicalCodes(t.main)), dist_(canonicalCodes(t.dist)), low_(canonicalCodes(t.low)),
          length_(canonicalCodes(t.length)), t_(t) {}

    StreamWriter& tables() {
        t_.write(w_);
        withTables_ = true;
        return *this;
    }
    StreamWriter& literal(char c) { return symbol(main_, uint8_t(c)); }
    // A new match with a length of 2 and a distance of 1..4.
    StreamWriter& match2(unsigned distance) {
        symbol(main_, 262);
        return symbol(dist_, distance - 1);
    }
    StreamWriter& repeatLast() { return symbol(main_, 257); }
    // A new match of length slot 0 whose distance slot has fewer than four
    // extra bits, given here.
    StreamWriter& matchNear(unsigned distSlot, uint32_t extra, unsigned extraBits) {
        symbol(main_, 262);
        symbol(dist_, distSlot);
        w_.put(extra, extraBits);
        return *this;
    }
    // A new match of length slot 0 with a distance of 18 bits or more:
    // distance slot, its high extra bits, then the low four through their table.
    StreamWriter& matchFar(unsigned distSlot, uint32_t high, unsigned highBits, unsigned low) {
        symbol(main_, 262);
        symbol(dist_, distSlot);
        w_.put(high, highBits);
        return symbol(low_, low);
    }
    // Repeat the most recent distance with length 2 or 3.
    StreamWriter& repeat0(unsigned length) {
        symbol(main_, 258);
        return symbol(length_, length - 2);
    }
    // A filter over [start, start + length) of the output from here.
    StreamWriter& filter(uint8_t start, uint8_t length, unsigned type, unsigned channels) {
        symbol(main_, 256);
        w_.put(0, 2);
        w_.put(start, 8);
        w_.put(0, 2);
        w_.put(length, 8);
        w_.put(type, 3);
        if (type == 0) w_.put(channels - 1, 5);
        return *this;
    }
    // The block with its header: flags, checksum, size.
    Bytes block(bool last, int checksumDelta = 0) const {
        const Bytes& data = w_.bytes();
        uint32_t size = uint32_t(data.size());
        unsigned lastBits = w_.bitCount() % 8 == 0 ? 8 : unsigned(w_.bitCount() % 8);
        uint8_t flags = uint8_t((lastBits - 1) | (last ? 0x40 : 0) | (withTables_ ? 0x80 : 0));
        const unsigned sizeBytes = size > 0xFFFF ? 3 : size > 0xFF ? 2 : 1;
        flags = uint8_t(flags | ((sizeBytes - 1) << 3));
        Bytes out{flags, 0};
        for (unsigned i = 0; i < sizeBytes; ++i) out.push_back(uint8_t(size >> (8 * i)));
        uint8_t check = uint8_t(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16));
        out[1] = uint8_t(check + checksumDelta);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

  private:
    StreamWriter& symbol(const std::vector<Code>& codes, unsigned s) {
        w_.put(codes.at(s).bits, codes.at(s).length);
        return *this;
    }
    std::vector<Code> main_, dist_, low_, length_;
    const Tables& t_;
    BitWriter w_;
    bool withTables_ = false;
};

// Hands out the data in pieces of a given size, to exercise buffer refills.
class MemoryInput : public rar::InputStream {
  public:
    MemoryInput(const Bytes& data, size_t piece = SIZE_MAX) : data_(data), piece_(piece) {}
    size_t read(uint8_t* dst, size_t n) override {
        n = std::min({n, data_.size() - pos_, piece_});
        if (n > 0) std::memcpy(dst, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const Bytes& data_;
    size_t piece_;
    size_t pos_ = 0;
};

class Collect : public rar::OutputSink {
  public:
    void write(const uint8_t* data, size_t n) override { bytes.insert(bytes.end(), data, data + n); }
    Bytes bytes;
};

Bytes decode(rar::Decoder& d, const Bytes& packed, uint64_t size, bool solid = false) {
    MemoryInput in(packed);
    Collect out;
    d.decode(in, size, out, solid);
    return out.bytes;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

rar::ErrorKind errorOf(const Bytes& packed, uint64_t size) {
    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    try {
        decode(*d, packed, size);
    } catch (const rar::Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return rar::ErrorKind::Cancelled;
}

rar::ErrorKind errorOf(void (*f)()) {
    try {
        f();
    } catch (const rar::Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return rar::ErrorKind::Cancelled;
}

const Tables kTables;

TEST(Rar5Decoder, LiteralsMatchesAndRepeats) {
    StreamWriter s(kTables);
    s.tables().literal('A').literal('B').match2(2).repeat0(3).repeatLast();
    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    EXPECT_EQ(decode(*d, s.block(true), 10), text("ABABABABAB"));
}

TEST(Rar5Decoder, DeltaFilterSubtractsPerChannel) {
    StreamWriter s(kTables);
    s.tables().filter(0, 4, 0, 1).literal('A').literal('B').literal('A').literal('B');
    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    // Each output byte is the previous one minus the stored byte.
    EXPECT_EQ(decode(*d, s.block(true), 4), (Bytes{191, 125, 60, 250}));

    StreamWriter two(kTables);
    two.tables().filter(0, 4, 0, 2).literal('A').literal('B').literal('A').literal('B');
    // Two channels: the stored bytes are channel 0's, then channel 1's.
    EXPECT_EQ(decode(*d, two.block(true), 4), (Bytes{191, 191, 125, 125}));
}

// Tables where every byte is a literal of 9 bits.
Tables byteTables() {
    Tables t;
    std::fill(t.main.begin(), t.main.begin() + 256, uint8_t(9));
    for (unsigned s : {256u, 257u, 258u, 262u}) t.main[s] = 9;
    std::fill(t.dist.begin(), t.dist.end(), uint8_t(0));
    t.dist[8] = t.dist[35] = 1; // distances 17..24 and 196,609..262,144
    return t;
}

// Four channels take a path of their own, sixteen rows at a time: every
// remainder of rows and bytes must come out as the plain definition says.
TEST(Rar5Decoder, DeltaFilterOfFourChannelsAtAnyLength) {
    const Tables t = byteTables();
    std::mt19937 rng(4);
    for (unsigned length : {1u, 4u, 7u, 63u, 64u, 65u, 66u, 67u, 128u, 130u, 255u}) {
        SCOPED_TRACE(length);
        Bytes stored(length);
        for (auto& b : stored) b = uint8_t(rng());
        StreamWriter s(t);
        s.tables().filter(0, uint8_t(length), 0, 4);
        for (uint8_t b : stored) s.literal(char(b));
        Bytes want(length);
        for (unsigned ch = 0, k = 0; ch < 4; ++ch) {
            uint8_t prev = 0;
            for (unsigned i = ch; i < length; i += 4) want[i] = prev = uint8_t(prev - stored[k++]);
        }
        auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
        EXPECT_EQ(decode(*d, s.block(true), length), want);
    }
}

// Literals run over the window's end in chains that are moved to its start;
// a short match writes whole chunks past its end, over history that a match
// of the window's full distance then reads. Several lead-ins, so that chains
// meet the window's end at different points.
TEST(Rar5Decoder, LiteralsAndChunksAcrossTheWindowEnd) {
    const Tables t = byteTables();
    const size_t window = 256 * 1024;
    for (size_t leadIn : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(leadIn);
        Bytes want;
        StreamWriter s(t);
        s.tables();
        for (size_t i = 0; i < window + 1000 + leadIn; ++i) {
            want.push_back(uint8_t(i * 7 + i / 251));
            s.literal(char(want.back()));
        }
        // Distance 17 (slot 8, extra 0), length 2.
        s.matchNear(8, 0, 3);
        for (int k = 0; k < 2; ++k) want.push_back(want[want.size() - 17]);
        // Distance 262,144: the whole window; length 2 + 2.
        s.matchFar(35, 4095, 12, 15);
        for (int k = 0; k < 4; ++k) want.push_back(want[want.size() - window]);
        auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
        Bytes out = decode(*d, s.block(true), want.size());
        ASSERT_EQ(out.size(), want.size());
        EXPECT_TRUE(out == want);
    }
}

TEST(Rar5Decoder, SolidEntryContinuesWindowAndTables) {
    StreamWriter first(kTables);
    first.tables().literal('A').literal('B');
    StreamWriter second(kTables); // no tables: it reuses the previous ones
    second.match2(2).literal('B');

    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    EXPECT_EQ(decode(*d, first.block(true), 2), text("AB"));
    EXPECT_EQ(decode(*d, second.block(true), 3, true), text("ABB"));

    // Without the preceding entry there are neither tables nor history.
    auto fresh = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    EXPECT_THROW(decode(*fresh, second.block(true), 3, false), rar::Error);
}

// The window starts at what the first entry needs; a later, larger entry of
// the same solid stream grows it and must still see the earlier bytes.
TEST(Rar5Decoder, SolidStreamGrowsItsWindowKeepingHistory) {
    StreamWriter first(kTables);
    first.tables().literal('A').literal('B');
    StreamWriter second(kTables);
    second.match2(2);
    const int repeats = 150000;
    for (int i = 0; i < repeats; ++i) second.repeatLast();

    auto d = rar::makeRar5Decoder(1 << 20, 1 << 20, 50);
    EXPECT_EQ(decode(*d, first.block(true), 2), text("AB"));
    Bytes out = decode(*d, second.block(true), 2 + 2 * repeats, true);
    ASSERT_EQ(out.size(), size_t(2 + 2 * repeats));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 2 ? 'B' : 'A') << "at " << i;
}

// After the window wrapped, a match whose source lies just ahead of the write
// position overlaps it although its distance exceeds its length.
TEST(Rar5Decoder, MatchJustBehindTheWindowSizeAfterAWrap) {
    Tables far;
    far.main[67] = 3;
    far.dist[3] = 3;
    far.dist[35] = 3;
    StreamWriter s(far);
    s.tables().literal('A').literal('B').literal('C').match2(3);
    const int repeats = 131100;
    for (int i = 0; i < repeats; ++i) s.repeatLast();
    // Distance 262142 = 1 + (3 << 16) + (4095 << 4) + 13: two bytes short of the
    // 256 KiB window, so the copy reads two bytes ahead of where it writes.
    s.matchFar(35, 4095, 12, 13);
    const uint64_t before = 3 + 2 + 2 * uint64_t(repeats);
    const uint64_t size = before + 4; // length 2, plus 2 for a distance above 0x2000

    Bytes want;
    for (uint64_t i = 0; i < before; ++i) want.push_back(uint8_t("ABC"[i % 3]));
    for (int k = 0; k < 4; ++k) want.push_back(want[want.size() - 262142]);

    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    Bytes out = decode(*d, s.block(true), size);
    ASSERT_EQ(out.size(), want.size());
    EXPECT_TRUE(std::equal(out.end() - 8, out.end(), want.end() - 8));
}

TEST(Rar5Decoder, MalformedStreamsFailWithTheirKind) {
    StreamWriter ok(kTables);
    ok.tables().literal('A').literal('B').match2(2);
    const Bytes good = ok.block(true);

    StreamWriter early(kTables);
    early.tables().literal('A').match2(2); // reaches back before the first byte
    StreamWriter bare(kTables);
    bare.literal('A'); // first block without tables
    Bytes cut(good.begin(), good.end() - 3);
    StreamWriter notLast(kTables);
    notLast.tables().literal('A'); // ends without a last block

    struct Case {
        const char* what;
        Bytes packed;
        uint64_t size;
        rar::ErrorKind kind;
    } cases[] = {
        {"distance before the start", early.block(true), 3, rar::ErrorKind::Corrupt},
        {"block checksum", ok.block(true, 1), 4, rar::ErrorKind::Corrupt},
        {"no tables", bare.block(true), 1, rar::ErrorKind::Corrupt},
        {"cut short", cut, 4, rar::ErrorKind::Truncated},
        {"no last block", notLast.block(false), 1, rar::ErrorKind::Truncated},
        {"size larger than the data", good, 5, rar::ErrorKind::Corrupt},
        {"size smaller than the data", good, 3, rar::ErrorKind::Corrupt},
        {"empty input", Bytes{}, 4, rar::ErrorKind::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf(c.packed, c.size), c.kind);
    }
    auto d = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    EXPECT_EQ(decode(*d, good, 4), text("ABAB"));
}

// The RAR 7.0 algorithm has 80 distance codes; the entry's version says which.
TEST(Rar5Decoder, AlgorithmVersionSelectsTheDistanceTable) {
    const Tables wide(80);
    StreamWriter s(wide);
    s.tables().literal('A').literal('B').match2(2);
    const Bytes packed = s.block(true);

    auto v70 = rar::makeRar5Decoder(1 << 17, 1 << 20, 70);
    EXPECT_EQ(decode(*v70, packed, 4), text("ABAB"));

    // Read with the 5.0 layout, the same tables come out shifted.
    auto v50 = rar::makeRar5Decoder(1 << 17, 1 << 20, 50);
    Bytes misread;
    try {
        misread = decode(*v50, packed, 4);
    } catch (const rar::Error&) {
    }
    EXPECT_NE(misread, text("ABAB"));

    EXPECT_EQ(errorOf([] { rar::makeRar5Decoder(1 << 17, 1 << 20, 90); }), rar::ErrorKind::Unsupported);
}

TEST(Rar5Decoder, DictionaryAboveTheCapIsRefusedBeforeAllocating) {
    try {
        rar::makeRar5Decoder(uint64_t(1) << 40, uint64_t(1) << 30, 70);
        FAIL() << "accepted a 1 TiB dictionary";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Limit);
    }
}

// ---------------------------------------------------------------- real data

struct PackedEntry {
    Bytes packed;
    uint64_t size;
    bool solid;
    std::string name;
};

// The compressed entries of a single-volume fixture, read straight from the file.
std::vector<PackedEntry> packedEntries(const std::string& fixture, uint64_t& dictionary) {
    auto path = brevix::test::FixtureDir() / fixture;
    auto archive = rar::Archive::open(rar::makeMemorySource(rartest::readAll(path)), nullptr, {});
    Bytes file = rartest::readAll(path);
    std::vector<PackedEntry> out;
    dictionary = 0;
    for (const auto& e : archive->entries()) {
        if (e.kind != rar::EntryKind::File || e.method == 0) continue;
        PackedEntry p{{}, e.unpackedSize, e.solid, e.name};
        for (const auto& s : e.segments)
            p.packed.insert(p.packed.end(), file.begin() + long(s.offset), file.begin() + long(s.offset + s.size));
        dictionary = std::max(dictionary, e.dictionarySize);
        out.push_back(std::move(p));
    }
    return out;
}

std::map<std::string, std::string> expectedHashes(const std::string& fixture) {
    for (const auto& row : brevix::test::ReadManifest())
        if (row.files.front() == fixture) return row.expected;
    return {};
}

TEST(Rar5Decoder, RealStreamsDecodeWhateverTheReadSizes) {
    for (const char* fixture :
         {"test_read_format_rar5_solid.rar", "test_read_format_rar5_arm.rar", "junrar_rar5-e8e9.rar"}) {
        SCOPED_TRACE(fixture);
        uint64_t dict = 0;
        auto entries = packedEntries(fixture, dict);
        auto expected = expectedHashes(fixture);
        ASSERT_FALSE(entries.empty());
        for (size_t piece : {size_t(1), size_t(7), size_t(4093)}) {
            auto d = rar::makeRar5Decoder(dict, dict, 50);
            for (const auto& e : entries) {
                MemoryInput in(e.packed, piece);
                Collect out;
                d->decode(in, e.size, out, e.solid);
                EXPECT_EQ(rartest::sha256Hex(out.bytes), expected[e.name]) << e.name << " piece " << piece;
            }
        }
    }
}

// Damaged input ends in a rar::Error of a data kind: never a crash, a hang or
// another exception (run under the sanitizers in CI).
TEST(Rar5Decoder, DamagedRealStreamsFailCleanly) {
    uint64_t dict = 0;
    auto entries = packedEntries("junrar_rar5-e8.rar", dict);
    ASSERT_EQ(entries.size(), 1u);
    const Bytes& original = entries[0].packed;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        Bytes damaged = original;
        if (i % 3 == 0) {
            damaged.resize(rng() % damaged.size());
        } else {
            size_t span = i % 3 == 1 ? std::min<size_t>(600, damaged.size()) : damaged.size();
            for (int k = 0; k < 4; ++k) damaged[rng() % span] ^= uint8_t(1u << (rng() % 8));
        }
        auto d = rar::makeRar5Decoder(dict, dict, 50);
        try {
            decode(*d, damaged, entries[0].size);
        } catch (const rar::Error& e) {
            EXPECT_TRUE(e.kind() == rar::ErrorKind::Corrupt || e.kind() == rar::ErrorKind::Truncated ||
                        e.kind() == rar::ErrorKind::Unsupported)
                << e.what();
        }
    }
}

} // namespace
