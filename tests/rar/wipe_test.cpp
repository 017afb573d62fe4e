// Key material is wiped: the buffers a password grows through are zeroed
// before they are given back, and RAR 5 keys wipe themselves when they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "rar/common/wipe.hpp"
#include "rar/crypto/rar5_kdf.hpp"

namespace {

// Records the bytes of every block given back, as they are then.
template <class T> struct Recording {
    using value_type = T;
    std::vector<std::string>* returned;
    explicit Recording(std::vector<std::string>* r) : returned(r) {}
    template <class U> Recording(const Recording<U>& o) : returned(o.returned) {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) {
        returned->emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U> bool operator==(const Recording<U>& o) const { return returned == o.returned; }
};
using RecordedString = std::basic_string<char, std::char_traits<char>, Recording<char>>;

bool holdsAPiece(const std::vector<std::string>& blocks, const std::string& secret) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const std::string& b) { return b.find(secret.substr(0, 16)) != std::string::npos; });
}

} // namespace

// A password read a character at a time grows its string several times; each
// buffer it leaves is wiped first. The same growth by push_back leaves the
// password in what it gives back, which shows the recording sees it.
TEST(Wipe, GrowingAPasswordLeavesNoCopy) {
    std::string secret;
    while (secret.size() < 1000) secret += "correct horse battery staple ";
    std::vector<std::string> plain, wiped;
    {
        RecordedString s{Recording<char>(&plain)};
        for (char c : secret) s.push_back(c);
    }
    EXPECT_TRUE(holdsAPiece(plain, secret)) << "the recording sees nothing";
    {
        RecordedString s{Recording<char>(&wiped)};
        for (char c : secret) rar::crypto::appendWiped(s, c);
        EXPECT_EQ(std::string(s.data(), s.size()), secret);
        EXPECT_GE(wiped.size(), 3u) << "the string did not grow";
        rar::crypto::wipe(s);
        EXPECT_TRUE(s.empty());
    }
    EXPECT_FALSE(holdsAPiece(wiped, secret));
    for (const std::string& b : wiped) EXPECT_EQ(b.find_first_not_of('\0'), std::string::npos);
}

// Keys, and every copy of them, leave zeros where they were.
TEST(Wipe, Rar5KeysWipeThemselves) {
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    alignas(rar::rar5::Keys) unsigned char place[sizeof(rar::rar5::Keys)];
    auto* k = new (place) rar::rar5::Keys(rar::rar5::deriveKeys("password", salt, 4));
    ASSERT_NE(std::count(place, place + sizeof place, 0), std::ptrdiff_t(sizeof place)) << "no key was derived";
    alignas(rar::rar5::Keys) unsigned char copyPlace[sizeof(rar::rar5::Keys)];
    auto* copy = new (copyPlace) rar::rar5::Keys(*k);
    EXPECT_EQ(copy->key, k->key);
    k->~Keys();
    copy->~Keys();
    EXPECT_EQ(std::count(place, place + sizeof place, 0), std::ptrdiff_t(sizeof place));
    EXPECT_EQ(std::count(copyPlace, copyPlace + sizeof copyPlace, 0), std::ptrdiff_t(sizeof copyPlace));
}
