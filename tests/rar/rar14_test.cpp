// RAR 1.4 archives: the two real ones of next/ damaged in many ways (cut,
// header bytes changed, a wrong checksum, a wrong password), through the
// library and through rarx; volume sets under the old names written here
// byte by byte, whole and with a volume missing; one behind a program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "rar/archive.hpp"
#include "rar/common/crc32.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class VectorSink : public rar::OutputSink {
  public:
    void write(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
    Bytes data;
};

Bytes fixture(const char* name) {
    return rartest::readAll(brevix::test::FixtureDir() / "next" / name);
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

rar::Options withPassword(const std::string& pw) {
    rar::Options opt;
    opt.password = [pw](const std::string&, int attempt, std::string& out) {
        if (attempt > 0) return false;
        out = pw;
        return true;
    };
    return opt;
}

// What a reader made of an archive: whether it opened, its warnings, each
// entry's name and content or error.
struct Outcome {
    bool opened = false;
    rar::ErrorKind openError{};
    std::string openText;
    size_t warnings = 0;
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    std::vector<std::string> failures; // "NAME: what"
    std::vector<rar::ErrorKind> failureKinds;
};

Outcome readAll(std::shared_ptr<rar::ByteSource> src, const rar::Options& opt = {},
                std::unique_ptr<rar::VolumeProvider> more = nullptr) {
    Outcome o;
    std::unique_ptr<rar::Archive> arc;
    try {
        arc = rar::Archive::open(std::move(src), std::move(more), opt);
    } catch (const rar::Error& e) {
        o.openError = e.kind();
        o.openText = e.what();
        return o;
    }
    o.opened = true;
    o.warnings = arc->warnings().size();
    for (size_t i = 0; i < arc->entries().size(); ++i) {
        o.names.push_back(arc->entries()[i].name);
        VectorSink s;
        try {
            arc->extract(i, s);
            o.contents.push_back(s.data);
        } catch (const rar::Error& e) {
            o.contents.emplace_back();
            o.failures.push_back(arc->entries()[i].name + ": " + e.what());
            o.failureKinds.push_back(e.kind());
        }
    }
    return o;
}

Outcome readBytes(const Bytes& b, const rar::Options& opt = {}) {
    return readAll(rar::makeMemorySource(b), opt);
}

#ifndef _WIN32
// rarx's exit code and what it printed on stderr.
std::pair<int, std::string> rarx(const std::string& args, const fs::path& dir, const std::string& password = {}) {
    const fs::path err = dir / "stderr.txt";
    const std::string env = password.empty() ? "" : "RARX_PASSWORD=" + rartest::shellQuote(password) + " ";
    const int rc = rartest::runCommand(env + rartest::shellQuote(RARX_EXE) + " " + args + " >/dev/null 2>" +
                                       rartest::shellQuote(rartest::utf8(err)) + " </dev/null");
    auto b = rartest::readAll(err);
    return {rc, std::string(b.begin(), b.end())};
}
#endif

// Offsets in junrar_rar14-solid.rar, read from its headers (7-byte main header,
// then 21 bytes and the name before each file's data).
constexpr size_t kBig = 7, kSecond = 0x2e8a, kThird = 0x2ece;

TEST(Rar14, BothArchivesReadWithTheirNamesSizesAndChecksums) {
    const Outcome solid = readBytes(fixture("junrar_rar14-solid.rar"));
    ASSERT_TRUE(solid.opened) << solid.openText;
    EXPECT_EQ(solid.warnings, 0u);
    EXPECT_EQ(solid.names, (std::vector<std::string>{"BIG.TXT", "SECOND.TXT", "THIRD.TXT"}));
    EXPECT_TRUE(solid.failures.empty()) << solid.failures[0];
    auto arc = rar::Archive::open(rar::makeMemorySource(fixture("junrar_rar14-solid.rar")), nullptr, {});
    EXPECT_EQ(arc->format(), 14);
    EXPECT_TRUE(arc->isSolid());
    ASSERT_EQ(arc->entries().size(), 3u);
    const uint64_t sizes[] = {79404, 1720, 12};
    for (size_t i = 0; i < 3; ++i) {
        const rar::Entry& e = arc->entries()[i];
        EXPECT_EQ(e.unpackedSize, sizes[i]);
        EXPECT_EQ(solid.contents[i].size(), sizes[i]);
        EXPECT_EQ(e.solid, i > 0);
        EXPECT_EQ(e.method, 3);
        // The stored 16-bit checksum is the one of the bytes extracted.
        EXPECT_EQ(e.crc32, rar::rar14Checksum(solid.contents[i].data(), solid.contents[i].size()));
    }
    // Each entry alone, out of order: the solid run is replayed.
    for (size_t i : {2u, 0u, 1u}) {
        VectorSink s;
        arc->extract(i, s);
        EXPECT_EQ(s.data, solid.contents[i]) << i;
    }

    const Outcome secret = readBytes(fixture("junrar_rar14-password-compressed.rar"), withPassword("password"));
    ASSERT_TRUE(secret.opened) << secret.openText;
    EXPECT_TRUE(secret.failures.empty()) << secret.failures[0];
    ASSERT_EQ(secret.names, std::vector<std::string>{"SECRET.TXT"});
    // The same text as the RAR 1.5 cipher's fixture holds.
    const Outcome rar15 = readBytes(fixture("junrar_rar15-password-compressed.rar"), withPassword("password"));
    ASSERT_EQ(rar15.contents.size(), 1u);
    EXPECT_EQ(secret.contents[0], rar15.contents[0]);
}

TEST(Rar14, ChecksumAddsAndRotates) {
    // By hand: 0x01 -> 0x0002; + 0x80 = 0x0082 -> 0x0104; + 0xff = 0x0203 -> 0x0406.
    const uint8_t bytes[] = {0x01, 0x80, 0xff};
    EXPECT_EQ(rar::rar14Checksum(bytes, 3), 0x0406);
    // Continues from a previous value, and the top bit comes round.
    EXPECT_EQ(rar::rar14Checksum(bytes + 1, 2, rar::rar14Checksum(bytes, 1)), 0x0406);
    const uint8_t top[] = {0x00};
    EXPECT_EQ(rar::rar14Checksum(top, 1, 0x8000), 0x0001);
}

// Damage of every kind: the archive never reads as whole and correct. Each
// case names what must show: an error at opening, a warning, or failed entries.
TEST(Rar14, DamagedArchivesFailCleanly) {
    const Bytes solid = fixture("junrar_rar14-solid.rar");
    const Bytes secret = fixture("junrar_rar14-password-compressed.rar");
    const auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + ptrdiff_t(n)); };
    const auto changed = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    const auto flipped = [](Bytes b, size_t at) {
        b[at] ^= 0x55;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string password;
        bool failsAtOpen;
        size_t goodEntries; // entries that still extract whole, at most
    } cases[] = {
        {"cut inside the first file header", cut(solid, kBig + 10), "", true, 0},
        {"cut inside the first name", cut(solid, kBig + 24), "", true, 0},
        {"cut inside the first file's data", cut(solid, 5000), "", false, 0},
        {"cut inside the second file header", cut(solid, kSecond + 12), "", false, 1},
        {"cut inside the last file's data", cut(solid, solid.size() - 4), "", false, 2},
        {"first method out of range", changed(solid, kBig + 20, 9), "", true, 0},
        {"first name length zero", changed(solid, kBig + 19, 0), "", true, 0},
        {"first header size below its name", changed(solid, kBig + 10, 21), "", true, 0},
        {"second header size below its name", changed(solid, kSecond + 10, 22), "", false, 1},
        {"first packed size one more", changed(solid, kBig, uint8_t(solid[kBig] + 1)), "", false, 1},
        {"second unpacked size changed", changed(solid, kSecond + 4, 0x10), "", false, 2},
        {"second method stored", changed(solid, kSecond + 20, 0), "", false, 2},
        {"second checksum changed", flipped(solid, kSecond + 8), "", false, 2},
        {"third checksum changed", flipped(solid, kThird + 9), "", false, 2},
        {"a byte of the first file's data", flipped(solid, 3000), "", false, 2},
        {"a byte of the third file's data", flipped(solid, solid.size() - 3), "", false, 2},
        {"second encrypted flag set", changed(solid, kSecond + 17, 0x04), "", false, 2},
        {"wrong password", secret, "wrong", false, 0},
        {"no password", secret, "", false, 0},
        {"encrypted data changed", flipped(secret, secret.size() - 10), "password", false, 0},
        {"encrypted archive cut", cut(secret, secret.size() - 20), "password", false, 0},
    };
    // What each file holds, from the undamaged archives.
    std::map<std::string, Bytes> truth;
    for (const Outcome& o : {readBytes(solid), readBytes(secret, withPassword("password"))})
        for (size_t i = 0; i < o.contents.size(); ++i) truth[o.names[i]] = o.contents[i];
    ASSERT_EQ(truth.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = readBytes(c.bytes, c.password.empty() ? rar::Options{} : withPassword(c.password));
        EXPECT_EQ(!o.opened, c.failsAtOpen) << o.openText;
        if (!o.opened) {
            EXPECT_TRUE(o.openError == rar::ErrorKind::Corrupt || o.openError == rar::ErrorKind::Truncated)
                << o.openText;
            continue;
        }
        // Something is said: a warning or a failed entry.
        EXPECT_GT(o.warnings + o.failures.size(), 0u);
        // Never a wrong file passed as good.
        size_t good = 0;
        for (size_t i = 0; i < o.contents.size(); ++i) {
            bool failed = false;
            for (const auto& f : o.failures) failed = failed || f.rfind(o.names[i] + ": ", 0) == 0;
            if (failed) continue;
            ASSERT_EQ(truth.count(o.names[i]), 1u) << o.names[i];
            EXPECT_EQ(o.contents[i], truth[o.names[i]]) << o.names[i];
            ++good;
        }
        EXPECT_LE(good, c.goodEntries);
        for (rar::ErrorKind k : o.failureKinds)
            EXPECT_TRUE(k == rar::ErrorKind::Corrupt || k == rar::ErrorKind::Truncated ||
                        k == rar::ErrorKind::Checksum || k == rar::ErrorKind::BadPassword ||
                        k == rar::ErrorKind::NeedPassword)
                << int(k);
    }
#ifndef _WIN32
    // The same through rarx: a non-zero exit code and a reason for every case.
    brevix::test::TempFolder dir("rar14damaged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.Path() / "a.rar";
        writeFile(file, c.bytes);
        for (const char* cmd : {"t", "x"}) {
            std::string args = std::string(cmd) + " " + rartest::shellQuote(rartest::utf8(file));
            fs::remove_all(dir.Path() / "out");
            if (cmd[0] == 'x') args += " " + rartest::shellQuote(rartest::utf8(dir.Path() / "out"));
            auto [rc, err] = rarx(args, dir.Path(), c.password);
            EXPECT_EQ(rc, c.failsAtOpen ? 2 : 1) << cmd << ": " << err;
            EXPECT_NE(err.find("rarx: "), std::string::npos) << cmd << ": " << err;
            EXPECT_EQ(err.find("not a RAR archive"), std::string::npos) << cmd << ": " << err;
        }
    }
#endif
}

// A RAR 1.4 archive written here: a main header with its flags, then each
// part's header (sizes, the whole file's checksum, flags) and stored bytes.
struct Part {
    std::string name;
    Bytes data;
    uint8_t flags = 0;     // 1 continued from the volume before, 2 continued in the next
    uint32_t unpacked = 0; // the whole file's size
    uint16_t sum = 0;      // the whole file's checksum
};

Bytes rar14Volume(uint8_t mainFlags, const std::vector<Part>& parts) {
    Bytes b = {'R', 'E', '~', '^', 7, 0, mainFlags};
    const auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    for (const Part& p : parts) {
        put(p.data.size(), 4);
        put(p.unpacked, 4);
        put(p.sum, 2);
        put(21 + p.name.size(), 2);
        put(0x5a6b1234, 4); // a DOS time
        b.push_back(0x20);  // archive attribute
        b.push_back(p.flags);
        b.push_back(2); // header version
        b.push_back(uint8_t(p.name.size()));
        b.push_back(0); // stored
        b.insert(b.end(), p.name.begin(), p.name.end());
        b.insert(b.end(), p.data.begin(), p.data.end());
    }
    return b;
}

// big.bin spread over set.rar, set.r00 and set.r01, last.txt in set.r01.
TEST(Rar14, VolumeSetsUnderOldNames) {
    Bytes big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 251);
    const Bytes last = {'t', 'h', 'e', ' ', 'e', 'n', 'd'};
    const uint16_t bigSum = rar::rar14Checksum(big.data(), big.size());
    const auto part = [&](size_t from, uint8_t flags) {
        return Part{"big.bin", Bytes(big.begin() + ptrdiff_t(from), big.begin() + ptrdiff_t(from + 1000)), flags,
                    uint32_t(big.size()), bigSum};
    };
    const Bytes vols[3] = {
        rar14Volume(0x01, {part(0, 2)}),
        rar14Volume(0x01, {part(1000, 3)}),
        rar14Volume(0x01, {part(2000, 1),
                           {"last.txt", last, 0, uint32_t(last.size()), rar::rar14Checksum(last.data(), last.size())}}),
    };
    const char* names[3] = {"set.rar", "set.r00", "set.r01"};
    brevix::test::TempFolder dir("rar14vol");
    const auto writeSet = [&](int skip) {
        for (int i = 0; i < 3; ++i) {
            fs::remove(dir.Path() / names[i]);
            if (i != skip) writeFile(dir.Path() / names[i], vols[i]);
        }
    };
    const std::string first = rartest::utf8(dir.Path() / "set.rar");

    writeSet(-1);
    {
        const Outcome o = readAll(rar::openFileSource(first), {}, rar::makeFileVolumeProvider(first));
        ASSERT_TRUE(o.opened) << o.openText;
        EXPECT_EQ(o.warnings, 0u);
        EXPECT_TRUE(o.failures.empty()) << o.failures[0];
        EXPECT_EQ(o.names, (std::vector<std::string>{"big.bin", "last.txt"}));
        ASSERT_EQ(o.contents.size(), 2u);
        EXPECT_EQ(o.contents[0], big);
        EXPECT_EQ(o.contents[1], last);
        auto arc = rar::Archive::openFile(first, {});
        EXPECT_TRUE(arc->isMultiVolume());
        EXPECT_EQ(arc->entries()[0].segments.size(), 3u);
    }
    // A part's checksum covers the whole file: one changed byte in the middle volume shows.
    {
        Bytes damaged = vols[1];
        damaged[damaged.size() - 500] ^= 1;
        writeFile(dir.Path() / names[1], damaged);
        const Outcome o = readAll(rar::openFileSource(first), {}, rar::makeFileVolumeProvider(first));
        ASSERT_EQ(o.failureKinds.size(), 1u);
        EXPECT_EQ(o.failureKinds[0], rar::ErrorKind::Checksum) << o.failures[0];
        EXPECT_EQ(o.contents[1], last);
    }
    // Without the middle or the last volume: warned, and big.bin fails.
    for (int missing : {1, 2}) {
        SCOPED_TRACE(names[missing]);
        writeSet(missing);
        const Outcome o = readAll(rar::openFileSource(first), {}, rar::makeFileVolumeProvider(first));
        ASSERT_TRUE(o.opened) << o.openText;
        EXPECT_GT(o.warnings, 0u);
        ASSERT_FALSE(o.failures.empty());
        EXPECT_EQ(o.failures[0].rfind("big.bin: ", 0), 0u) << o.failures[0];
        EXPECT_EQ(o.failureKinds[0], rar::ErrorKind::Truncated) << o.failures[0];
#ifndef _WIN32
        auto [rc, err] =
            rarx("x " + rartest::shellQuote(first) + " " + rartest::shellQuote(rartest::utf8(dir.Path() / "out")),
                 dir.Path());
        EXPECT_EQ(rc, 1) << err;
        EXPECT_NE(err.find("volume " + std::to_string(missing + 1) + " is missing"), std::string::npos) << err;
#endif
    }
#ifndef _WIN32
    writeSet(-1);
    fs::remove_all(dir.Path() / "out");
    auto [rc, err] = rarx(
        "x " + rartest::shellQuote(first) + " " + rartest::shellQuote(rartest::utf8(dir.Path() / "out")), dir.Path());
    EXPECT_EQ(rc, 0) << err;
    EXPECT_EQ(rartest::readAll(dir.Path() / "out" / "big.bin"), big);
    EXPECT_EQ(rartest::readAll(dir.Path() / "out" / "last.txt"), last);
#endif
}

// Behind a program, as in a self-extractor: found by the signature search;
// a stray "RE~^" in the program before it is passed over.
TEST(Rar14, FoundBehindAProgram) {
    Bytes program(5000, 0x90);
    const Bytes stray = {'R', 'E', '~', '^', 7, 0, 0, 0, 0, 0, 0};
    std::copy(stray.begin(), stray.end(), program.begin() + 1000);
    Bytes file = program;
    const Bytes solid = fixture("junrar_rar14-solid.rar");
    file.insert(file.end(), solid.begin(), solid.end());
    auto arc = rar::Archive::open(rar::makeMemorySource(file), nullptr, {});
    EXPECT_EQ(arc->archiveOffset(), program.size());
    ASSERT_EQ(arc->entries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NO_THROW(arc->test(i)) << i;
    EXPECT_TRUE(rar::signatureWithin(*rar::makeMemorySource(file), 1 << 20));
    EXPECT_FALSE(rar::signatureWithin(*rar::makeMemorySource(program), 1 << 20));
}

} // namespace
