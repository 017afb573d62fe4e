// RAR 2.9 LZ streams built bit by bit here: block headers, literals, end
// markers between solid files, filter records, and malformed variants.
#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "support/bit_writer.hpp"
#include "support/memory_input.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using rartest::BitWriter;
using rartest::MemIn;

// The variable-length numbers of filter records.
void putNumber(BitWriter& w, uint32_t v) {
    if (v < 16) {
        w.put(0, 2);
        w.put(v, 4);
    } else if (v < 256 && (v >> 4) != 0) {
        w.put(1, 2);
        w.put(v, 8);
    } else if (v < 0x10000) {
        w.put(2, 2);
        w.put(v, 16);
    } else {
        w.put(3, 2);
        w.put(v, 32);
    }
}

// An LZ block header whose codes are plain fixed-width numbers: 9 bits for
// the main alphabet (symbol s is code s), 6 for distances, 5 for the rest.
void lzTables(BitWriter& w, int firstBitLengthSymbol = -1) {
    w.put(0, 1);                              // LZ, not PPMd
    w.put(0, 1);                              // fresh tables
    for (int i = 0; i < 20; ++i) w.put(5, 4); // every bit-length symbol 5 bits long
    auto len = [&](unsigned n, unsigned bits) {
        for (unsigned i = 0; i < n; ++i) w.put(bits, 5);
    };
    if (firstBitLengthSymbol >= 0) w.put(uint32_t(firstBitLengthSymbol), 5);
    len(299, 9);
    len(60, 6);
    len(17, 5);
    len(28, 5);
}
void literals(BitWriter& w, const std::string& s) {
    for (unsigned char c : s) w.put(c, 9);
}
void endOfFile(BitWriter& w, bool newTables) {
    w.put(256, 9);
    w.put(0, 1); // end of file rather than just of block
    w.put(newTables ? 1 : 0, 1);
}

struct StrOut : rar::OutputSink {
    std::string s;
    void write(const uint8_t* d, size_t n) override { s.append(reinterpret_cast<const char*>(d), n); }
};

std::string decode(rar::Decoder& d, const BitWriter& w, uint64_t size, bool solid = false) {
    MemIn in(w.bytes());
    StrOut out;
    d.decode(in, size, out, solid);
    return out.s;
}

rar::ErrorKind failure(const BitWriter& w, uint64_t size) {
    auto d = rar::makeRar3Decoder(29, 1 << 20, 1 << 30);
    try {
        decode(*d, w, size);
    } catch (const rar::Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoded without an error";
    return rar::ErrorKind::Io;
}

} // namespace

TEST(Unpack3Lz, SolidFilesShareTablesUnlessTheEndMarkerAsksForNewOnes) {
    auto d = rar::makeRar3Decoder(29, 1 << 20, 1 << 30);
    BitWriter a;
    lzTables(a);
    literals(a, "first ");
    endOfFile(a, false);
    EXPECT_EQ(decode(*d, a, 6), "first ");

    BitWriter empty; // an empty file that only ends, keeping the tables
    endOfFile(empty, false);
    EXPECT_EQ(decode(*d, empty, 0, true), "");

    BitWriter b; // continues with the same tables, then asks for new ones
    literals(b, "second");
    endOfFile(b, true);
    EXPECT_EQ(decode(*d, b, 6, true), "second");

    BitWriter empty2; // an empty file carrying those new tables
    lzTables(empty2);
    endOfFile(empty2, false);
    EXPECT_EQ(decode(*d, empty2, 0, true), "");

    BitWriter c; // so this file goes on with them
    literals(c, "third");
    endOfFile(c, true);
    EXPECT_EQ(decode(*d, c, 5, true), "third");

    BitWriter f; // and this one starts with a block header
    lzTables(f);
    literals(f, "fourth");
    EXPECT_EQ(decode(*d, f, 6, true), "fourth");

    // Without the solid flag the decoder starts over and expects tables.
    BitWriter e;
    literals(e, "x");
    EXPECT_THROW(decode(*d, e, 1, false), rar::Error);
}

TEST(Unpack3Lz, MatchesReachBackIntoTheWindow) {
    auto d = rar::makeRar3Decoder(29, 1 << 20, 1 << 30);
    BitWriter w;
    lzTables(w);
    literals(w, "abcd");
    // Length slot 1 (length 4), distance slot 3 (distance 4): "abcd" again.
    w.put(271 + 1, 9);
    w.put(3, 6);
    // Repeat the last match.
    w.put(258, 9);
    // Short match of length 2 at distance 1 (slot 0, two extra bits 00).
    w.put(263, 9);
    w.put(0, 2);
    EXPECT_EQ(decode(*d, w, 14), "abcdabcdabcddd");
}

TEST(Unpack3Lz, MalformedStreamsFailWithTheRightKind) {
    struct Case {
        const char* what;
        BitWriter stream;
        uint64_t size;
        rar::ErrorKind kind;
    };
    std::vector<Case> cases;
    {
        Case c{"data ends inside the literals", {}, 100, rar::ErrorKind::Truncated};
        lzTables(c.stream);
        literals(c.stream, "short");
        cases.push_back(c);
    }
    {
        Case c{"end of file marker before the declared size", {}, 100, rar::ErrorKind::Corrupt};
        lzTables(c.stream);
        literals(c.stream, "short");
        endOfFile(c.stream, false);
        literals(c.stream, "padding so the input does not run out");
        cases.push_back(c);
    }
    {
        Case c{"table starts by repeating a previous length", {}, 1, rar::ErrorKind::Corrupt};
        lzTables(c.stream, 16);
        literals(c.stream, "x");
        cases.push_back(c);
    }
    {
        Case c{"filter names a program that was never defined", {}, 4, rar::ErrorKind::Corrupt};
        lzTables(c.stream);
        c.stream.put(257, 9);
        c.stream.put(0x80 | 2, 8); // program number follows; record of 3 bytes
        BitWriter rec;
        putNumber(rec, 5);
        putNumber(rec, 0);
        auto bytes = rec.bytes();
        bytes.resize(3);
        for (uint8_t b : bytes) c.stream.put(b, 8);
        literals(c.stream, "abcd");
        cases.push_back(c);
    }
    {
        // A new filter whose program is not one of the standard ones.
        Case c{"unknown filter program", {}, 4, rar::ErrorKind::Unsupported};
        lzTables(c.stream);
        BitWriter rec;
        putNumber(rec, 0); // first program (resets the list)
        putNumber(rec, 0); // block starts here
        putNumber(rec, 4); // block length is given (flag 0x20)
        putNumber(rec, 8); // program size
        for (int i = 0; i < 8; ++i) rec.put(0x40 + i, 8);
        auto bytes = rec.bytes();
        c.stream.put(257, 9);
        c.stream.put(0x80 | 0x20 | 6, 8); // length 7 + next byte
        c.stream.put(uint32_t(bytes.size() - 7), 8);
        for (uint8_t b : bytes) c.stream.put(b, 8);
        literals(c.stream, "abcd");
        cases.push_back(c);
    }
    {
        Case c{"PPMd block continuing a model that was never started", {}, 1, rar::ErrorKind::Corrupt};
        c.stream.put(0x80, 8); // PPMd, no reset
        for (int i = 0; i < 8; ++i) c.stream.put(0, 8);
        cases.push_back(c);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure(c.stream, c.size), c.kind);
    }
}

TEST(Unpack3Lz, LimitsAndVersionsAreCheckedBeforeDecoding) {
    try {
        rar::makeRar3Decoder(29, 4 << 20, 1 << 20);
        ADD_FAILURE() << "dictionary above the limit accepted";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Limit);
    }
    // A PPMd block asking for more model memory than the limit allows.
    BitWriter w;
    w.put(0x80 | 0x20 | 5, 8); // PPMd, reset, order 6
    w.put(255, 8);             // 256 MiB
    for (int i = 0; i < 8; ++i) w.put(0, 8);
    auto d = rar::makeRar3Decoder(29, 1 << 20, 64 << 20);
    try {
        decode(*d, w, 10);
        ADD_FAILURE() << "PPMd memory above the limit accepted";
    } catch (const rar::Error& e) {
        EXPECT_EQ(e.kind(), rar::ErrorKind::Refused);
    }
    for (int version : {10, 13, 50}) {
        try {
            rar::makeRar3Decoder(version, 1 << 20, 1 << 30);
            ADD_FAILURE() << "version " << version << " accepted";
        } catch (const rar::Error& e) {
            EXPECT_EQ(e.kind(), rar::ErrorKind::Unsupported) << version;
        }
    }
}
