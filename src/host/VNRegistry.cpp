#include "host/VNRegistry.hpp"

#include "core/failure.hpp"
#include "core/file_probe.hpp"
#include "core/path_rules.hpp"
#include "winapi/registry_key.hpp"

namespace brevix {

namespace {

const wchar_t kHostKey[] = L"Software\\Quorrel Software\\VN5";
const wchar_t kToolsKey[] = L"Software\\Quorrel Software\\VNTools";

// A value that does not exist reads as empty; one that is there but cannot be
// read, or is no string, is an error.
std::wstring ReadString(const winapi::RegistryKey& key, const wchar_t* name) {
    std::wstring text;
    const LSTATUS status = key.ReadString(name, text);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return text;
    if (status == ERROR_UNSUPPORTED_TYPE) throw Failure(L"Invalid data type for '" + std::wstring(name) + L"'");
    throw Failure(L"Failed to get data for '" + std::wstring(name) + L"'");
}

// Each lookup opens its own key and closes it before returning.
std::wstring ReadUserString(const wchar_t* keyPath, const wchar_t* name) {
    winapi::RegistryKey key;
    if (!key.OpenReadOnly(HKEY_CURRENT_USER, keyPath)) return {};
    return ReadString(key, name);
}

} // namespace

bool IsHostInstalled() {
    winapi::RegistryKey key;
    if (!key.OpenReadOnly(HKEY_CURRENT_USER, kHostKey)) return false;
    return FileFound(WithSeparator(ReadString(key, L"AppPath")) + L"varnisk.exe");
}

std::wstring GetHostAppPath() {
    return ReadUserString(kHostKey, L"AppPath");
}

std::wstring GetHostLangFile() {
    return ReadUserString(kHostKey, L"ShellLangDLL");
}

std::wstring GetToolsAppPath() {
    return ReadUserString(kToolsKey, L"AppPath");
}

} // namespace brevix
