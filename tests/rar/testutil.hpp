#pragma once
// Shared helpers of the RAR tests: the fixture manifest, temporary folders,
// and hashing of an extracted tree.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace rartest {

struct ManifestRow {
    std::vector<std::string> files; // volume set in order
    std::string format;
    std::string features;
    std::vector<std::string> passwords;
    std::string bsdtarResult;
    // name -> sha256 hex, or "symlink:target". Empty for negative fixtures.
    std::map<std::string, std::string> expected;
    bool negative = false;
};

// Printed by GoogleTest when a parameterised test fails.
void PrintTo(const ManifestRow& row, std::ostream* os);

std::filesystem::path fixtureDir();
// MANIFEST.tsv of the fixture folder, or of its subfolder sub (whose file
// names then start with "sub/").
std::vector<ManifestRow> readManifest(const std::string& sub = std::string());
// The rows of next/MANIFEST.tsv that the reader handles so far, and how many
// fixtures that list names (each must have its row).
std::vector<ManifestRow> readNextSupported();
size_t nextSupportedNamed();
// CROSSCHECK.tsv of the fixture folder or its subfolder sub: file (files of a
// volume set joined by ';', each starting with "sub/" as in readManifest)
// -> oracle_agreement text.
std::map<std::string, std::string> readCrosscheck(const std::string& sub = std::string());

std::string sha256Hex(const std::vector<uint8_t>& data);
std::string sha256File(const std::filesystem::path& p);
// Regular files -> sha256, symlinks -> "symlink:target", keyed by '/'-separated
// UTF-8 path relative to root. Folders are not listed.
std::map<std::string, std::string> hashTree(const std::filesystem::path& root);

// A fresh empty folder, removed by the destructor.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    const std::filesystem::path& path() const { return p_; }

private:
    std::filesystem::path p_;
};

std::string utf8(const std::filesystem::path& p);
// Runs a command line through the shell; returns its exit code.
int runCommand(const std::string& cmd);
std::string shellQuote(const std::string& s);
std::vector<uint8_t> readAll(const std::filesystem::path& p);

} // namespace rartest
