/*
 * Turns calendar and Unix times into 100-ns ticks since 1601. DOS fields are unpacked, counted as
 * days since 1970, made into seconds, and shifted to the 1601 epoch last.
 */
#include "rar/common/time.hpp"

namespace rar {

static int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so a leap day comes last and needs no special case.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468; // days since 1970-01-01
}

// 1601-01-01 to 1970-01-01 in seconds.
static constexpr int64_t kEpochDelta = 11644473600LL;

int64_t unixTimeToTicks(int64_t seconds, uint32_t nanoseconds) {
    return (seconds + kEpochDelta) * 10000000LL + nanoseconds / 100;
}

int64_t dosTimeToTicks(uint32_t dos) {
    unsigned sec = (dos & 31) * 2, min = (dos >> 5) & 63, hour = (dos >> 11) & 31;
    unsigned day = (dos >> 16) & 31, mon = (dos >> 21) & 15, year = (dos >> 25) + 1980;
    if (mon < 1) mon = 1;
    if (mon > 12) mon = 12;
    // Day 0 is raised to 1; February 31 simply runs on into March.
    if (day < 1) day = 1;
    int64_t days = daysFromCivil(year, mon, day);
    return unixTimeToTicks(days * 86400 + hour * 3600 + min * 60 + sec);
}

} // namespace rar
