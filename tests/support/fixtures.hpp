#pragma once
// The RAR fixtures made by the real RAR program, and what their manifests say.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace brevix::test {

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

// Where the fixtures are (BREVIX_FIXTURES at build time).
std::filesystem::path FixtureDir();
// MANIFEST.tsv of the fixture folder, or of its subfolder sub (whose file
// names then start with "sub/").
std::vector<ManifestRow> ReadManifest(const std::string& sub = std::string());
// CROSSCHECK.tsv of the fixture folder or its subfolder sub: file (files of a
// volume set joined by ';', each starting with "sub/" as in ReadManifest)
// -> oracle_agreement text.
std::map<std::string, std::string> ReadCrosscheck(const std::string& sub = std::string());

// The rows of next/MANIFEST.tsv that the reader handles so far, and how many
// fixtures that list names (each must have its row).
std::vector<ManifestRow> ReadNextSupported();
size_t NextSupportedNamed();

} // namespace brevix::test
