/*
 * Turns buffers, files and extracted trees into values that tests can compare directly, and runs
 * shell commands. hashTree returns a map, so two trees match when their maps are equal. runCommand
 * passes its string to the shell untouched, so arguments need shellQuote first.
 */
#include "testutil.hpp"

#include "support/files.hpp"
#include "support/hash.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rartest {

namespace fs = std::filesystem;

std::string sha256Hex(const std::vector<uint8_t>& data) {
    return brevix::test::Sha256Hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string utf8(const fs::path& p) {
    // Copying by iterators works whether this is a std::string (C++17) or a std::u8string (C++20).
    auto u = p.generic_u8string();
    return std::string(u.begin(), u.end());
}

std::map<std::string, std::string> hashTree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexical: fs::relative would resolve the links being listed.
        std::string rel = utf8(it->path().lexically_relative(root));
        // Test for a link first: is_regular_file follows links and would hash the target instead.
        if (it->is_symlink())
            out[rel] = "symlink:" + utf8(fs::read_symlink(it->path()));
        else if (it->is_regular_file())
            out[rel] = brevix::test::Sha256File(it->path());
    }
    return out;
}

int runCommand(const std::string& cmd) {
    int rc = std::system(cmd.c_str());
#ifdef _WIN32
    return rc;
#else
    // -1 means no child status exists to decode.
    if (rc == -1) return -1;
    if ((rc & 0x7f) != 0) return 128 + (rc & 0x7f); // killed by a signal
    // The exit code sits in the second byte: 0x0200 gives 2.
    return (rc >> 8) & 0xff;
#endif
}

std::string shellQuote(const std::string& s) {
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    std::string out = "'";
    for (char c : s) {
        // Close the quotes, add an escaped quote, reopen: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
#endif
}

std::vector<uint8_t> readAll(const fs::path& p) {
    const std::string bytes = brevix::test::ReadBytes(p);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace rartest
