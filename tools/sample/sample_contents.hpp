#pragma once
// What the sample archive holds, for the program that writes it and the tests
// that extract it again.
#include <string>
#include <vector>

namespace brevix::sample {

struct SampleEntry {
    std::string name; // UTF-8, "/" between folders, as RAR 5 stores names
    bool folder = false;
    std::string data;
};

inline const char kArchiveName[] = "Brevix sample.rar";

inline std::vector<SampleEntry> SampleContents() {
    std::string table = "size,name\r\n";
    for (int i = 1; i <= 40; ++i) table += std::to_string(i * 1024) + ",row " + std::to_string(i) + "\r\n";
    return {
        {"Brevix sample", true, {}},
        {"Brevix sample/Read me.txt", false,
         "This archive was written by Brevix's own RAR writer to try the converter.\r\n"
         "Turn it into a self-extracting program and run that program.\r\n"},
        {"Brevix sample/Caf\xC3\xA9 m\xC3\xBCnchen", true, {}},
        {"Brevix sample/Caf\xC3\xA9 m\xC3\xBCnchen/men\xC3\xBC.txt", false, "Kaffee, Kuchen, \xE2\x82\xAC 3,50\r\n"},
        {"Brevix sample/\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt", false,
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\r\n"},
        {"Brevix sample/table.csv", false, table},
        {"Brevix sample/empty folder", true, {}},
    };
}

} // namespace brevix::sample
