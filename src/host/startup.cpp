/*
 * Answers two start-up questions, what argument n is and which folder belongs to the host, by
 * combining the command line, registry and path helpers.
 */
#include "host/startup.hpp"

#include "core/file_probe.hpp"
#include "core/path_rules.hpp"
#include "host/VNRegistry.hpp"

#include <windows.h>

namespace brevix {

std::wstring ProgramArgument(size_t n) {
    if (n == 0) return ProgramPath();
    const auto args = SplitCommandLine(GetCommandLineW());
    return n < args.size() ? args[n] : std::wstring();
}

std::wstring FindHostDir() {
    if (IsHostInstalled()) return WithoutSeparator(GetHostAppPath());
    return GetToolsAppPath();
}

} // namespace brevix
