/*
 * Gives tests an empty registry branch under the current user and restores the previous content
 * afterwards. The constructor copies an existing branch to a backup key and deletes the original;
 * the destructor removes what the tests wrote and copies the backup back. In between, the setters
 * write below that branch, and Clear empties it without touching the backup.
 */
#include "host_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace brevix::test {

namespace {
const wchar_t kQuorrel[] = L"Software\\Quorrel Software";
const wchar_t kBackup[] = L"Software\\Brevix host tests backup";

std::wstring KeyPath(const wchar_t* key) {
    return std::wstring(kQuorrel) + L"\\" + key;
}

void CopyTree(const wchar_t* from, const wchar_t* to) {
    HKEY source = nullptr;
    HKEY target = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, from, 0, KEY_READ, &source), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr),
              ERROR_SUCCESS);
    // An expectation rather than an assertion, so a failed copy still reaches the closing of both
    // keys.
    EXPECT_EQ(RegCopyTreeW(source, nullptr, target), ERROR_SUCCESS);
    RegCloseKey(source);
    RegCloseKey(target);
}

bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
} // namespace

HostRegistry::HostRegistry() {
    // Copying merges into an existing key, so old backup content would otherwise mix with the new.
    RegDeleteTreeW(HKEY_CURRENT_USER, kBackup);
    if (KeyExists(kQuorrel)) {
        CopyTree(kQuorrel, kBackup);
        // Without a saved branch the destructor only deletes, leaving the key absent as it was
        // found.
        saved_ = true;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kQuorrel);
}

HostRegistry::~HostRegistry() {
    // Removed before the copy, or values added by a test would survive the restore.
    RegDeleteTreeW(HKEY_CURRENT_USER, kQuorrel);
    if (saved_) {
        CopyTree(kBackup, kQuorrel);
        RegDeleteTreeW(HKEY_CURRENT_USER, kBackup);
    }
}

void HostRegistry::Clear() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kQuorrel);
}

void HostRegistry::CreateKey(const wchar_t* key) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
}

void HostRegistry::SetRaw(const wchar_t* key, const wchar_t* name, DWORD type, const void* bytes, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, KeyPath(key).c_str(), name, type, bytes, size), ERROR_SUCCESS);
}

void HostRegistry::SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value, DWORD type) {
    // The size is in bytes and includes the NUL: "ab" is stored as 6 bytes.
    SetRaw(key, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void WriteUtf16(const fs::path& path, const std::wstring& text) {
    // The little-endian byte order mark, matching the low byte first order below: 0x20AC is
    // written as AC 20.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    WriteBytes(path, bytes);
}

} // namespace brevix::test
