#include "winapi/registry_key.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brevix::winapi {

bool RegistryKey::OpenReadOnly(HKEY root, const std::wstring& path) {
    Close();
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    key_.Reset(key);
    return true;
}

void RegistryKey::Close() {
    key_.Reset();
}

LSTATUS RegistryKey::ReadString(const std::wstring& name, std::wstring& text) const {
    text.clear();
    if (!key_) return ERROR_INVALID_HANDLE;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key_.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return status;
    // The value may grow between the two calls; then ask again with its new size.
    std::vector<BYTE> data;
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = RegQueryValueExW(key_.Get(), name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_SUCCESS) break;
    }
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    // Stored strings need not end in NUL, and may hold several.
    text.assign(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    text.resize(std::min(text.size(), text.find(L'\0')));
    return ERROR_SUCCESS;
}

} // namespace brevix::winapi
