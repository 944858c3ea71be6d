// The machine's local time. The fuzz build puts a clock that stands still
// in place of this file (fuzz/support/clock.cpp); the rest of the clock is
// in host/clock.cpp.
#include <sys/time.h>

#include <ctime>

#include "host/clock.h"

namespace korval {

ClockNow clock_now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t t = tv.tv_sec;
    std::tm lt{};
    localtime_r(&t, &lt);
    return ClockNow{lt.tm_year + 1900, lt.tm_mon + 1,          lt.tm_mday, lt.tm_hour, lt.tm_min,
                    lt.tm_sec,         int(tv.tv_usec / 10000)};
}

}  // namespace korval
