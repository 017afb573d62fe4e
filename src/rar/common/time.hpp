#pragma once
#include <cstdint>

namespace rar {

// DOS date/time (as stored in RAR 4 headers) to 100-ns ticks since 1601.
int64_t dosTimeToTicks(uint32_t dos);
// Unix seconds (and nanoseconds) to 100-ns ticks since 1601.
int64_t unixTimeToTicks(int64_t seconds, uint32_t nanoseconds = 0);

} // namespace rar
