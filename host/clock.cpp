#include "host/clock.h"

#include <sys/time.h>

#include <ctime>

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

long clock_hundredths() {
    ClockNow n = clock_now();
    return ((n.hour * 60L + n.minute) * 60L + n.second) * 100L + n.hundredths;
}

long clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000L + long(ts.tv_nsec / 1000000);
}

}  // namespace korval
