#include "core/native_file.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace brevix;
using namespace brevix::test;

namespace {

// What a temporary's name must be for a destination name of every length:
// only characters of its pattern, no longer than the destination's name where
// that can be had, and different for different random bits.
TEST(TemporaryName, FitsEveryDestinationNameLength) {
    for (size_t length = 1; length <= 20; ++length) {
        SCOPED_TRACE("destination name of " + std::to_string(length) + " characters");
        std::set<std::wstring> seen;
        for (const uint64_t bits : {0x0ull, 0x123456789abcdef0ull, 0xffffffffffffffffull, 0x0f0f0f0f0f0f0f0full}) {
            const std::wstring name = TemporaryName(length, bits);
            seen.insert(name);
            EXPECT_EQ(name.find(L'\0'), std::wstring::npos);
            if (length >= 15) {
                ASSERT_EQ(name.size(), 15u);
                EXPECT_EQ(name.substr(0, 3), L"~bx");
                EXPECT_EQ(name.substr(11), L".tmp");
                EXPECT_EQ(name.substr(3, 8).find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
            } else {
                EXPECT_EQ(name.size(), std::max<size_t>(length, 5));
                EXPECT_EQ(name[0], L'~');
                EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef", 1), std::wstring::npos) << W(name);
            }
        }
        EXPECT_EQ(seen.size(), 4u) << "the random bits do not change the name";
    }
}

// The temporary the system really creates beside a destination is the name
// that is later moved into place: for names of every length, it exists under
// exactly the returned path.
TEST(TemporaryName, IsTheFileCreatedBesideEveryDestinationNameLength) {
    TempFolder dir;
    for (size_t length = 1; length <= 20; ++length) {
        SCOPED_TRACE("destination name of " + std::to_string(length) + " characters");
        const fs::path destination = dir / std::string(length, 'd');
        std::wstring created;
        {
            NativeFile file = NativeFile::CreateTemporaryBeside(W(destination), created);
            file.Write("x", 1);
        }
        EXPECT_EQ(created.find(L'\0'), std::wstring::npos);
        EXPECT_EQ(W(fs::path(created).parent_path()), W(dir.Path()));
        const std::wstring name = W(fs::path(created).filename());
#ifdef _WIN32
        EXPECT_EQ(name.size(), TemporaryName(length, 0).size()) << W(name);
#endif
        const auto listing = dir.Listing();
        ASSERT_EQ(listing.size(), 1u);
        EXPECT_EQ(W(fs::path(listing[0]).filename()), name) << "the file on disk has another name";
        EXPECT_EQ(ReadBytes(fs::path(created)), "x");
        fs::remove(fs::path(created));
    }
}

} // namespace
