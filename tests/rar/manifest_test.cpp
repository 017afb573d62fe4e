// Every fixture of MANIFEST.tsv, extracted through the library into a folder,
// must give exactly the reference files; negative fixtures must fail with a
// rar::Error (and nothing else).
#include <gtest/gtest.h>

#include <iterator>

#include "rar/archive.hpp"
#include "rar/extract/extract.hpp"
#include "testutil.hpp"

namespace {

using brevix::test::ManifestRow;

std::vector<ManifestRow> rows() {
    static const std::vector<ManifestRow> r = [] {
        std::vector<ManifestRow> all = brevix::test::ReadManifest();
        for (auto& row : brevix::test::ReadNextSupported()) all.push_back(row);
        return all;
    }();
    return r;
}

std::string testName(const testing::TestParamInfo<ManifestRow>& info) {
    std::string n = info.param.files[0];
    std::string out;
    for (char c : n) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

rar::Options optionsFor(const ManifestRow& row) {
    rar::Options opt;
    // The main manifest lists every stored entry, old file versions included;
    // next/ lists what a default extraction gives (the latest versions only).
    opt.includeVersions = row.files[0].rfind("next/", 0) != 0;
    auto pws = row.passwords;
    opt.password = [pws](const std::string&, int attempt, std::string& out) {
        if (attempt < 0 || size_t(attempt) >= pws.size()) return false;
        out = pws[size_t(attempt)];
        return true;
    };
    return opt;
}

class Manifest : public testing::TestWithParam<ManifestRow> {};

class StringSink : public rar::OutputSink {
  public:
    void write(const uint8_t* d, size_t n) override { s.append(reinterpret_cast<const char*>(d), n); }
    std::string s;
};

// Symbolic links are checked through the library on every platform (the
// target as listed, or as stored data in RAR 4), and on disk where the
// platform's std::filesystem can see links (not MinGW's, nor Wine's).
#ifdef _WIN32
constexpr bool kLinksOnDisk = false;
#else
constexpr bool kLinksOnDisk = true;
#endif

TEST_P(Manifest, ExtractsToReferenceHashes) {
    const ManifestRow& row = GetParam();
    brevix::test::TempFolder dir("manifest");
    std::string path = rartest::utf8(brevix::test::FixtureDir() / row.files[0]);
    std::vector<std::string> failures;
    std::map<std::string, std::string> links;
    try {
        auto arc = rar::Archive::openFile(path, optionsFor(row));
        EXPECT_EQ(arc->format(), row.format == "rar5" ? 5 : row.format == "rar14" ? 14 : 4);
        rar::FolderExtractor out(rartest::utf8(dir.Path()));
        for (size_t i = 0; i < arc->entries().size(); ++i) {
            const rar::Entry& e = arc->entries()[i];
            try {
                if (e.kind == rar::EntryKind::Symlink) {
                    std::string target = e.linkTarget;
                    if (e.format == 4) {
                        StringSink s;
                        arc->extract(i, s);
                        target = s.s;
                    }
                    links[e.name] = "symlink:" + target;
                    if (!kLinksOnDisk) continue;
                }
                out.extract(*arc, i);
            } catch (const rar::Error& err) {
                failures.push_back(e.name + ": " + err.what());
            }
        }
        if (!row.negative) {
            for (const auto& w : arc->warnings()) ADD_FAILURE() << "warning: " << w.text;
            // A volume set must really have been read across all its parts.
            if (row.files.size() > 1) {
                EXPECT_TRUE(arc->isMultiVolume());
            }
        }
    } catch (const rar::Error& e) {
        failures.push_back(std::string("open: ") + e.what());
    }
    if (row.negative) {
        EXPECT_FALSE(failures.empty()) << "a damaged archive extracted without an error";
        return;
    }
    for (const auto& f : failures) ADD_FAILURE() << f;
    auto tree = rartest::hashTree(dir.Path());
    auto expected = row.expected;
    std::map<std::string, std::string> expectedLinks;
    for (auto it = expected.begin(); it != expected.end();) {
        if (it->second.rfind("symlink:", 0) == 0) {
            expectedLinks.insert(*it);
            if (!kLinksOnDisk) {
                it = expected.erase(it);
                continue;
            }
        }
        ++it;
    }
    EXPECT_EQ(links, expectedLinks);
    EXPECT_EQ(tree, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Manifest, testing::ValuesIn(rows()), testName);

// Every next/ fixture named as handled is really in its manifest (and so tested).
TEST(ManifestTest, HandledNextFixturesAreRead) {
    size_t n = 0;
    for (const auto& row : rows()) n += row.files[0].rfind("next/", 0) == 0;
    EXPECT_EQ(n, brevix::test::NextSupportedNamed());
}

// Testing (no output) must agree with extraction: every entry of a good
// fixture passes its checksum.
TEST(ManifestTest, TestModeAcceptsEveryGoodFixture) {
    for (const auto& row : rows()) {
        if (row.negative) continue;
        std::string path = rartest::utf8(brevix::test::FixtureDir() / row.files[0]);
        try {
            auto arc = rar::Archive::openFile(path, optionsFor(row));
            for (size_t i = 0; i < arc->entries().size(); ++i) {
                try {
                    arc->test(i);
                } catch (const rar::Error& e) {
                    ADD_FAILURE() << row.files[0] << ": " << arc->entries()[i].name << ": " << e.what();
                }
            }
        } catch (const rar::Error& e) {
            ADD_FAILURE() << row.files[0] << ": " << e.what();
        }
    }
}

} // namespace
