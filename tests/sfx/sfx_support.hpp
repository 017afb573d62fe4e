#pragma once
// Shared by the SFX tests: self-extractors made by the console converter,
// programs run with their output captured, MANIFEST.tsv and SHA-256.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/fixtures.hpp"
#include "support/hash.hpp"

namespace sfxtest {

namespace fs = std::filesystem;

// A fresh, empty folder below the test build folder.
fs::path FreshFolder(const std::string& name);

struct RunResult {
    DWORD code = 0xFFFFFFFF;
    std::string out; // standard output, UTF-8
    std::string err; // standard error, UTF-8
};
// Runs exe with arguments (quoted by the caller) and waits at most 60 s.
// password, when given, is put in SFX_PASSWORD for the child only.
RunResult Start(const fs::path& exe, const std::wstring& arguments, const std::wstring* password = nullptr);

// brevixc ARCHIVE -o OUT --sfx-dir STAGE/sfx [--lang it]; fails the test on error.
void Convert(const fs::path& archive, const fs::path& out, bool italian = false);

fs::path Fixture(const std::string& name);
fs::path Module(bool italian);

// MANIFEST.tsv row for a fixture (first column, volume sets by their first part):
// entry name -> lower-case SHA-256 hex, or "symlink:target".
std::map<std::string, std::string> Expected(const std::string& fixture);

inline constexpr auto& Sha256 = brevix::test::Sha256File;
inline constexpr auto& ReadAll = brevix::test::ReadBytes;
inline constexpr auto& WriteAll = brevix::test::WriteBytes;

} // namespace sfxtest
