// Writes the sample archive: make_sample OUTPUT.rar
#include "support/rar5_writer.hpp"
#include "sample_contents.hpp"

#include <cstdio>

// Returns 2 for wrong usage, 1 when the output cannot be written and 0 on success. The archive is
// built in memory before the output file is opened.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample OUTPUT.rar\n", stderr);
        return 2;
    }
    std::vector<rartest::WriterEntry> entries;
    for (const auto& e : brevix::sample::SampleContents()) {
        rartest::WriterEntry w;
        w.kind = e.folder ? rartest::WriterEntry::Dir : rartest::WriterEntry::File;
        w.name = e.name;
        w.data.assign(e.data.begin(), e.data.end());
        entries.push_back(std::move(w));
    }
    const std::vector<uint8_t> bytes = rartest::writeRar5Bytes(entries);
    FILE* out = std::fopen(argv[1], "wb");
    // The close is checked too, because buffered bytes may reach the disk only then.
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
