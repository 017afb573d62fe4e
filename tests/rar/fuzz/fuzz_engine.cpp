// The extraction engine on hostile entry lists: names and link targets from
// the input, written as a RAR 5 archive and extracted onto an in-memory file
// system. Nothing may be created through a link or below something that is
// not a folder, and no link may lead above the root, followed as the system
// would (folding case when the first byte asks for it).
//
// With flag 4 the file system makes no symbolic links, so that the
// replacements run (hard links, copies, junctions); with flag 8 files of the
// user are planted first, and no other file may end up with their content
// (a hard link or copy that reached them).
//
// Input: a flags byte (1: fold names, 2: Windows name rules, 4: no symbolic
// links, 8: planted files), then lines
// "K name" or "K name\ttarget", K one of f (file), d (folder), s (symbolic
// link), S (link to a folder), h (hard link), c (file copy).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../memory_fs.hpp"
#include "rar/archive.hpp"
#include "rar/extract/engine.hpp"
#include "support/rar5_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const uint8_t flags = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<rartest::WriterEntry> entries;
    size_t i = 0;
    while (i < text.size() && entries.size() < 64) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string line = text.substr(i, j - i);
        i = j + 1;
        if (line.size() < 3 || line[1] != ' ') continue;
        rartest::WriterEntry e;
        std::string rest = line.substr(2);
        size_t tab = rest.find('\t');
        e.name = rest.substr(0, tab);
        if (tab != std::string::npos) e.target = rest.substr(tab + 1);
        switch (line[0]) {
        case 'f': e.data.assign(e.name.begin(), e.name.end()); break;
        case 'd': e.kind = rartest::WriterEntry::Dir; break;
        case 's': e.kind = rartest::WriterEntry::Symlink; break;
        case 'S':
            e.kind = rartest::WriterEntry::Symlink;
            e.targetIsDir = true;
            break;
        case 'h': e.kind = rartest::WriterEntry::HardLink; break;
        case 'c': e.kind = rartest::WriterEntry::FileCopy; break;
        default: continue;
        }
        if (e.name.empty()) continue;
        entries.push_back(std::move(e));
    }
    std::unique_ptr<rar::Archive> a;
    try {
        a = rar::Archive::open(rar::makeMemorySource(rartest::writeRar5Bytes(entries)), nullptr, {});
    } catch (const rar::Error&) {
        return 0;
    }
    rartest::MemoryFileSystem mfs((flags & 1) != 0);
    mfs.noSymlinks = (flags & 4) != 0;
    static const char* const planted[] = {"secret.txt", "d/secret", "a.txt", "x"};
    if (flags & 8) {
        mfs.plant("d", rar::NodeKind::Folder);
        for (const char* p : planted) mfs.plant(p, rar::NodeKind::File, std::string("planted:") + p);
    }
    rar::Extractor engine(mfs, (flags & 2) != 0);
    for (size_t k = 0; k < a->entries().size(); ++k) {
        try {
            engine.extract(*a, k);
        } catch (const rar::Error&) {
        }
    }
    engine.finish();
    if (!mfs.violations.empty()) {
        std::fprintf(stderr, "violation: %s\n", mfs.violations.front().c_str());
        std::abort();
    }
    if (flags & 8) {
        for (const auto& [k, n] : mfs.nodes) {
            if (n.kind != rar::NodeKind::File || n.data.compare(0, 8, "planted:") != 0) continue;
            if (n.data != "planted:" + k) {
                std::fprintf(stderr, "%s holds a planted file's content: %s\n", k.c_str(), n.data.c_str());
                std::abort();
            }
        }
    }
    const std::string escape = mfs.firstEscape();
    if (!escape.empty()) {
        std::fprintf(stderr, "link leads outside the root: %s\n", escape.c_str());
        std::abort();
    }
    return 0;
}
