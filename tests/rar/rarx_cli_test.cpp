// rarx as a user runs it: exit codes, password from the environment only,
// per-entry password failures, archives inside an SFX image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) {
    return brevix::test::FixtureDir() / name;
}

// The flag is separate from the password, so an empty password can be told from none. Without it
// the variable is unset first, so that one inherited from the developer's shell has no effect.
// Standard input is /dev/null, so a password prompt meets the end of input instead of hanging the
// test.
int rarx(const std::string& args, const std::string& password = "", bool withPassword = false) {
    std::string env = withPassword ? "RARX_PASSWORD=" + rartest::shellQuote(password) + " " : "unset RARX_PASSWORD; ";
    return rartest::runCommand(env + rartest::shellQuote(RARX_EXE) + " " + args + " </dev/null >/dev/null 2>&1");
}

std::string q(const fs::path& p) {
    return rartest::shellQuote(rartest::utf8(p));
}

TEST(Rarx, ExitCodes) {
    brevix::test::TempFolder dir("cli");
    std::ofstream(dir.Path() / "junk.rar") << "this is not an archive";
    struct Case {
        std::string args;
        int rc;
    } cases[] = {
        {"", 2},
        {"l", 2},
        {"q " + q(fixture("test_read_format_rar.rar")), 2},
        {"x " + q(fixture("test_read_format_rar.rar")), 2}, // no destination
        {"l " + q(fixture("test_read_format_rar.rar")) + " extra", 2},
        {"l " + q(dir.Path() / "missing.rar"), 2},
        {"l " + q(dir.Path() / "junk.rar"), 2},
        {"l " + q(fixture("test_read_format_rar5_solid.rar")), 0},
        {"t " + q(fixture("sharpcompress_Rar.rar")), 0},
        {"t " + q(fixture("test_rar_multivolume_multiple_files.part1.rar")), 0},
        {"t " + q(fixture("test_read_format_rar_invalid1.rar")), 1},
        {"l " + q(fixture("junrar_rar5unpack_m3-enc-hp.rar")), 2}, // encrypted headers, no password, no input
        {"x " + q(fixture("test_read_format_rar5_arm.rar")) + " " + q(dir.Path() / "out"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rarx(c.args), c.rc) << "rarx " << c.args;
    EXPECT_EQ(brevix::test::Sha256File(dir.Path() / "out" / "elf-Linux-ARMv7-ls"),
              "e68c62b49184ed764f324fb4722481d60e1bf321b722238d95247f391960605c");
    // A damaged archive never yields 0, whatever it is.
    EXPECT_NE(rarx("t " + q(fixture("test_read_format_rar5_truncated_huff.rar"))), 0);
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The switches, and what x does with a file already there: kept and reported
// (exit 1) by default, replaced with -o+, kept without a word with -o-.
TEST(Rarx, SwitchesAndExistingFiles) {
    const std::string arc = q(fixture("sharpcompress_Rar.rar"));
    const std::string exeHash = "8557928804f57ecc340b3bb38b095a3607474ec8deb0076f316fcfe02b562106";
    struct Case {
        std::string args; // DEST and MISSING stand for the destination and a missing file
        bool older;       // exe/test.exe is there beforehand, holding "older"
        int rc;
        std::string out, err; // found in stdout, stderr ("" for err: stderr empty)
        std::string exe;      // what exe/test.exe holds afterwards: "older" or the entry's hash
    } cases[] = {
        {"--help", false, 0, "-o+", "", ""},
        {"l " + arc + " -h", false, 0, "usage: rarx", "", ""},
        {"--version", false, 0, "rarx " BREVIX_VERSION "\n", "", ""},
        {"x " + arc + " DEST", false, 0, "OK   exe/test.exe", "", exeHash},
        {"x " + arc + " DEST", true, 1, "OK   jpg/test.jpg", "rarx: exe/test.exe: already exists, kept\n", "older"},
        {"x -o- " + arc + " DEST", true, 0, "OK   jpg/test.jpg", "", "older"},
        {"-o+ x " + arc + " DEST", true, 0, "OK   exe/test.exe", "", exeHash},
        {"x -o+ -o- " + arc + " DEST", true, 0, "", "", "older"}, // the last one counts
        {"t -o+ " + arc, false, 2, "", "apply to x only", ""},
        {"l MISSING", false, 2, "", "cannot open MISSING: No such file or directory", ""},
        {"--bogus l " + arc, false, 2, "", "usage: rarx", ""},
    };
    for (const auto& c : cases) {
        brevix::test::TempFolder dir("cli");
        const fs::path dest = dir.Path() / "out";
        const std::string missing = rartest::utf8(dir.Path() / "missing.rar");
        if (c.older) {
            fs::create_directories(dest / "exe");
            std::ofstream(dest / "exe" / "test.exe") << "older";
        }
        std::string args = c.args, err = c.err;
        for (std::string* s : {&args, &err}) {
            for (size_t at; (at = s->find("DEST")) != std::string::npos;) s->replace(at, 4, q(dest));
            for (size_t at; (at = s->find("MISSING")) != std::string::npos;)
                s->replace(at, 7, s == &args ? rartest::shellQuote(missing) : missing);
        }
        const std::string outFile = rartest::utf8(dir.Path() / "stdout"),
                          errFile = rartest::utf8(dir.Path() / "stderr");
        const int rc =
            rartest::runCommand("unset RARX_PASSWORD; " + rartest::shellQuote(RARX_EXE) + " " + args + " </dev/null >" +
                                rartest::shellQuote(outFile) + " 2>" + rartest::shellQuote(errFile));
        const std::string out = readText(outFile), errText = readText(errFile);
        EXPECT_EQ(rc, c.rc) << c.args << "\n" << errText;
        EXPECT_NE(out.find(c.out), std::string::npos) << c.args << ": stdout\n" << out;
        if (err.empty()) {
            EXPECT_EQ(errText, "") << c.args;
        } else {
            EXPECT_NE(errText.find(err), std::string::npos) << c.args << ": stderr\n" << errText;
        }
        if (c.exe == "older") {
            EXPECT_EQ(readText(dest / "exe" / "test.exe"), "older") << c.args;
        } else if (!c.exe.empty()) {
            EXPECT_EQ(brevix::test::Sha256File(dest / "exe" / "test.exe"), c.exe) << c.args;
        }
        // Whatever happens to the file already there, the others are extracted.
        if (!c.exe.empty()) {
            EXPECT_TRUE(fs::is_regular_file(dest / "jpg" / "test.jpg")) << c.args;
        }
    }
}

TEST(Rarx, PasswordComesFromTheEnvironment) {
    for (const char* f : {"junrar_rar4-encrypted-junrar.rar", "junrar_rar4-password-junrar.rar"}) {
        brevix::test::TempFolder dir("cli");
        EXPECT_EQ(rarx("x " + q(fixture(f)) + " " + q(dir.Path()), "junrar", true), 0) << f;
        EXPECT_EQ(brevix::test::Sha256File(dir.Path() / "file1.txt"),
                  "ecdc5536f73bdae8816f0ea40726ef5e9b810d914493075903bb90623d97b1d8");
        EXPECT_NE(rarx("t " + q(fixture(f)), "wrong", true), 0) << f;
    }
}

TEST(Rarx, PasswordPromptAsksAgainAfterAWrongOne) {
    // The pipe has to be the standard input, so this can't go through rarx(), which redirects it
    // from /dev/null. The first password fits all but d.txt, which needs the second one.
    std::string cmd = "unset RARX_PASSWORD; printf 'password\\npassword2\\n' | " + rartest::shellQuote(RARX_EXE) +
                      " t " + q(fixture("test_read_format_rar5_encrypted.rar")) + " >/dev/null 2>&1";
    EXPECT_EQ(rartest::runCommand(cmd), 0);
    // With the variable set, the prompt is never used.
    std::string env = "printf 'password2\\n' | RARX_PASSWORD=password " + rartest::shellQuote(RARX_EXE) + " t " +
                      q(fixture("test_read_format_rar5_encrypted.rar")) + " >/dev/null 2>&1";
    // The password for d.txt is waiting on standard input, yet the result is 1, which shows that
    // it was not read.
    EXPECT_EQ(rartest::runCommand(env), 1);
}

TEST(Rarx, WrongPasswordFailsOnlyThatEntry) {
    brevix::test::TempFolder dir("cli");
    // d.txt has another password: it must be reported, the others extracted.
    EXPECT_EQ(rarx("x " + q(fixture("test_read_format_rar5_encrypted.rar")) + " " + q(dir.Path()), "password", true),
              1);
    auto tree = rartest::hashTree(dir.Path());
    EXPECT_EQ(tree.count("a.txt"), 1u);
    EXPECT_EQ(tree.count("b.txt"), 1u);
    EXPECT_EQ(tree.count("c.txt"), 1u);
    EXPECT_EQ(tree.count("d.txt"), 0u);
    std::string out = rartest::utf8(dir.Path() / "stderr.txt");
    rartest::runCommand("RARX_PASSWORD=password " + rartest::shellQuote(RARX_EXE) + " t " +
                        q(fixture("test_read_format_rar5_encrypted.rar")) + " 2>" + rartest::shellQuote(out) +
                        " >/dev/null");
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("d.txt: wrong password"), std::string::npos) << text;
}

TEST(Rarx, FindsTheArchiveInsideAnSfx) {
    brevix::test::TempFolder dir("cli");
    auto arc = rartest::readAll(fixture("sharpcompress_Rar.rar"));
    std::vector<char> stub(40000, '\x90');
    {
        std::ofstream sfx(dir.Path() / "setup.exe", std::ios::binary);
        sfx.write(stub.data(), std::streamsize(stub.size()));
        sfx.write(reinterpret_cast<const char*>(arc.data()), std::streamsize(arc.size()));
    }
    EXPECT_EQ(rarx("x " + q(dir.Path() / "setup.exe") + " " + q(dir.Path() / "out")), 0);
    EXPECT_EQ(brevix::test::Sha256File(dir.Path() / "out" / "exe" / "test.exe"),
              "8557928804f57ecc340b3bb38b095a3607474ec8deb0076f316fcfe02b562106");
}

// Every fixture through the tool: exit code 0 and exactly the reference tree,
// passwords typed at the prompt; damaged fixtures exit with 1 or 2.
class RarxManifest : public testing::TestWithParam<brevix::test::ManifestRow> {};

TEST_P(RarxManifest, ExtractsWithExitCodeZero) {
    const auto& row = GetParam();
    brevix::test::TempFolder dir("cli");
    std::string input;
    for (const auto& p : row.passwords) input += p + "\\n";
    // The main manifest lists old file versions too.
    std::string cmd = "unset RARX_PASSWORD; printf '" + input + "' | " + rartest::shellQuote(RARX_EXE) +
                      " --versions x " + q(fixture(row.files[0])) + " " + q(dir.Path() / "out") + " >/dev/null 2>&1";
    int rc = rartest::runCommand(cmd);
    if (row.negative) {
        EXPECT_TRUE(rc == 1 || rc == 2) << rc;
        return;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rartest::hashTree(dir.Path() / "out"), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RarxManifest, testing::ValuesIn(brevix::test::ReadManifest()),
                         [](const testing::TestParamInfo<brevix::test::ManifestRow>& info) {
                             std::string out;
                             for (char c : info.param.files[0])
                                 out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             return out;
                         });

} // namespace
