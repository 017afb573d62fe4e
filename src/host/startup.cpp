#include "startup.hpp"

#include "VNRegistry.hpp"
#include "file_probe.hpp"
#include "path_rules.hpp"

#include <windows.h>

namespace brevix {

std::wstring ProgramArgument(size_t n) {
    if (n == 0)
        return ProgramPath();
    const auto args = SplitCommandLine(GetCommandLineW());
    return n < args.size() ? args[n] : std::wstring();
}

std::wstring FindHostDir() {
    if (IsHostInstalled())
        return WithoutSeparator(GetHostAppPath());
    return GetToolsAppPath();
}

} // namespace brevix
