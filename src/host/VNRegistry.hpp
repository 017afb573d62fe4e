#pragma once
// What the current user's registry says about the host archive manager
// Varnisk. Only read, never written; a missing key or value reads as "".
// A value that is not a string throws Failure.
#include <string>

namespace brevix {

// The host's key exists and its folder holds the file varnisk.exe.
bool IsHostInstalled();
// The host's installation folder, exactly as stored.
std::wstring GetHostAppPath();
// The host's current language file, exactly as stored.
std::wstring GetHostLangFile();
// The folder of the host's tools package, exactly as stored.
std::wstring GetToolsAppPath();

} // namespace brevix
