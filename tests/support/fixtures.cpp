#include "support/fixtures.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brevix::test {

void PrintTo(const ManifestRow& row, std::ostream* os) {
    *os << row.files[0];
}

fs::path FixtureDir() {
    return fs::path(BREVIX_FIXTURES);
}

// Keeps empty fields and returns at least one element, so files[0] exists in every manifest row:
// "a,,b" gives "a", "" and "b", and an empty string gives one empty field.
static std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        size_t j = s.find(sep, i);
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return out;
}

std::vector<ManifestRow> ReadManifest(const std::string& sub) {
    const fs::path dir = sub.empty() ? FixtureDir() : FixtureDir() / sub;
    std::ifstream in(dir / "MANIFEST.tsv");
    if (!in) throw std::runtime_error("cannot read MANIFEST.tsv in " + dir.string());
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        auto cols = split(line, '\t');
        if (cols.size() < 7) throw std::runtime_error("short manifest row: " + line);
        ManifestRow r;
        r.files = split(cols[0], ';');
        if (!sub.empty())
            for (auto& f : r.files) f = sub + "/" + f;
        r.format = cols[1];
        r.features = cols[2];
        r.bsdtarResult = cols[5];
        size_t pw = r.features.find("password=");
        if (pw != std::string::npos) {
            std::string v = r.features.substr(pw + 9);
            v = v.substr(0, v.find_first_of("; \t"));
            r.passwords = split(v, ',');
        }
        if (cols[6] == "-") {
            r.negative = true;
        } else {
            // name=value pairs; a name may itself contain ';' (file versions
            // such as "bin/2to3;1"), so split on ';' only before a name=.
            std::string s = cols[6];
            size_t i = 0;
            while (i < s.size()) {
                size_t eq = s.find('=', i);
                if (eq == std::string::npos) throw std::runtime_error("bad sha256 column: " + s);
                std::string name = s.substr(i, eq - i);
                std::string value;
                size_t end;
                if (s.compare(eq + 1, 8, "symlink:") == 0) {
                    // Up to the next ';' that starts another name=.
                    end = eq + 1;
                    for (;;) {
                        end = s.find(';', end);
                        if (end == std::string::npos || s.find('=', end) != std::string::npos) break;
                        ++end;
                    }
                } else {
                    end = eq + 1 + 64;
                }
                value = s.substr(eq + 1, (end == std::string::npos ? s.size() : end) - eq - 1);
                r.expected[name] = value;
                if (end == std::string::npos || end >= s.size()) break;
                i = end + 1;
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::map<std::string, std::string> ReadCrosscheck(const std::string& sub) {
    std::ifstream in((sub.empty() ? FixtureDir() : FixtureDir() / sub) / "CROSSCHECK.tsv");
    std::map<std::string, std::string> out;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto cols = split(line, '\t');
        if (cols.size() < 3) continue;
        std::string key = cols[0];
        if (!sub.empty()) {
            key.clear();
            for (const auto& f : split(cols[0], ';')) key += (key.empty() ? "" : ";") + sub + "/" + f;
        }
        out[key] = cols[2];
    }
    return out;
}

static const char* const kNextHandled[] = {
    "junrar_BoatModernEnglish-regular-unpack15-win.rar",
    "junrar_rar14-password-compressed.rar",
    "junrar_rar14-solid.rar",
    "junrar_rar15-password-compressed.rar",
    "junrar_rar20-password-stored.rar",
    "rarfile_rar202-comment-nopsw.rar",
    "rarfile_rar3-versions.rar",
    "sharpcompress_Rar.EncryptedParts.part01.rar",
    "sharpcompress_Rar15.rar",
    "test_read_format_rar5_extra_field_version.rar",
};

size_t NextSupportedNamed() {
    return std::size(kNextHandled);
}

std::vector<ManifestRow> ReadNextSupported() {
    std::vector<ManifestRow> out;
    for (auto& row : ReadManifest("next"))
        for (const char* f : kNextHandled)
            if (row.files[0] == std::string("next/") + f) out.push_back(row);
    return out;
}

} // namespace brevix::test
