// Differential test: rarx and the Debian archivers (bsdtar, unar) extract the
// same tree, on the fixtures where CROSSCHECK.tsv records that the archiver
// agrees with the reference.
#include <gtest/gtest.h>

#include <fstream>

#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

struct Job {
    brevix::test::ManifestRow row;
    std::string oracle; // "bsdtar" or "unar"
};

// GoogleTest finds this by its name and the parameter's type, and prints it for a failing case in
// place of raw bytes.
void PrintTo(const Job& j, std::ostream* os) {
    *os << j.oracle << " " << j.row.files[0];
}

std::vector<Job> jobs() {
    std::vector<Job> out;
    auto cross = brevix::test::ReadCrosscheck();
    for (auto& [k, v] : brevix::test::ReadCrosscheck("next")) cross[k] = v;
    auto rows = brevix::test::ReadManifest();
    for (auto& row : brevix::test::ReadNextSupported()) rows.push_back(row);
    for (const auto& row : rows) {
        // One password for every entry, or none: what both tools can be told.
        if (row.negative || row.passwords.size() > 1) continue;
        std::string key;
        for (size_t i = 0; i < row.files.size(); ++i) key += (i ? ";" : "") + row.files[i];
        const std::string& agreement = cross[key];
        if (agreement.find("bsdtar-3.6.2: rc=0, agrees") != std::string::npos && row.passwords.empty())
            out.push_back({row, "bsdtar"});
        if (agreement.find("unar-1.10.1: rc=0, agrees") != std::string::npos) out.push_back({row, "unar"});
    }
    return out;
}

// Test names may hold only letters, digits and underscores, so "next/a.rar" under unar becomes
// "unar_next_a_rar". The archiver in front keeps the two jobs of one fixture apart.
std::string name(const testing::TestParamInfo<Job>& info) {
    std::string out = info.param.oracle + "_";
    for (char c : info.param.row.files[0]) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

class Oracle : public testing::TestWithParam<Job> {};

TEST_P(Oracle, SameTreeAsTheReferenceArchiver) {
    const Job& job = GetParam();
    brevix::test::TempFolder dir("oracle");
    fs::path ours = dir.Path() / "ours", theirs = dir.Path() / "theirs";
    fs::create_directories(theirs);
    fs::path first = brevix::test::FixtureDir() / job.row.files[0];
    std::string q = " >/dev/null 2>&1 </dev/null";
    // The archivers write old file versions too, as the main manifest lists them.
    const std::string pw = job.row.passwords.empty() ? std::string() : job.row.passwords[0];
    const std::string env = pw.empty() ? std::string() : "RARX_PASSWORD=" + rartest::shellQuote(pw) + " ";
    ASSERT_EQ(rartest::runCommand(env + rartest::shellQuote(RARX_EXE) + " --versions x " +
                                  rartest::shellQuote(rartest::utf8(first)) + " " +
                                  rartest::shellQuote(rartest::utf8(ours)) + q),
              0);
    int rc;
    if (job.oracle == "bsdtar") {
        // bsdtar reads a volume set as the parts joined in order.
        fs::path input = first;
        if (job.row.files.size() > 1) {
            input = dir.Path() / "joined.rar";
            std::ofstream out(input, std::ios::binary);
            for (const auto& f : job.row.files) {
                auto b = rartest::readAll(brevix::test::FixtureDir() / f);
                out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
            }
        }
        rc = rartest::runCommand(std::string(BSDTAR_EXE) + " -xf " + rartest::shellQuote(rartest::utf8(input)) +
                                 " -C " + rartest::shellQuote(rartest::utf8(theirs)) + q);
    } else {
        const std::string pwArg = pw.empty() ? std::string() : " -p " + rartest::shellQuote(pw);
        rc = rartest::runCommand(std::string(UNAR_EXE) + pwArg + " -q -D -o " +
                                 rartest::shellQuote(rartest::utf8(theirs)) + " " +
                                 rartest::shellQuote(rartest::utf8(first)) + q);
    }
    ASSERT_EQ(rc, 0) << job.oracle << " failed";
    auto a = rartest::hashTree(ours), b = rartest::hashTree(theirs);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Oracle, testing::ValuesIn(jobs()), name);

} // namespace
