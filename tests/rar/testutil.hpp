#pragma once
// Helpers of the RAR tests beside tests/support's: bytes as the reader takes them,
// hashing of an extracted tree, running rarx and other commands.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/hash.hpp"
#include "support/temp_folder.hpp"

namespace rartest {

std::string sha256Hex(const std::vector<uint8_t>& data);
// Regular files -> sha256, symlinks -> "symlink:target", keyed by '/'-separated
// UTF-8 path relative to root. Folders are not listed.
std::map<std::string, std::string> hashTree(const std::filesystem::path& root);

std::string utf8(const std::filesystem::path& p);
// Runs a command line through the shell; returns its exit code.
int runCommand(const std::string& cmd);
std::string shellQuote(const std::string& s);
std::vector<uint8_t> readAll(const std::filesystem::path& p);

} // namespace rartest
