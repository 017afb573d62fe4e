/*
 * Looks up the host's and its tools package's settings under HKEY_CURRENT_USER, opening the key
 * afresh for each query, so a change in the registry shows at the next call.
 */
#include "host/VNRegistry.hpp"

#include "core/file_probe.hpp"
#include "core/path_rules.hpp"
#include "winapi/registry_key.hpp"

namespace brevix {

namespace {

const wchar_t kHostKey[] = L"Software\\Quorrel Software\\VN5";
const wchar_t kToolsKey[] = L"Software\\Quorrel Software\\VNTools";

// Each lookup opens its own key and closes it before returning.
std::wstring ReadUserString(const wchar_t* keyPath, const wchar_t* name) {
    RegistryKey key;
    if (!key.OpenReadOnly(HKEY_CURRENT_USER, keyPath)) return {};
    return key.ReadString(name);
}

} // namespace

bool IsHostInstalled() {
    RegistryKey key;
    if (!key.OpenReadOnly(HKEY_CURRENT_USER, kHostKey)) return false;
    // The key alone is not proof: the program file must be there too. WithSeparator accepts a
    // stored folder with or without its final backslash.
    return FileFound(WithSeparator(key.ReadString(L"AppPath")) + L"varnisk.exe");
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
