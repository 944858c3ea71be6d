// What the clock gives beside the local time (host/clock_now.cpp).
#include "host/clock.h"

#include <ctime>

namespace korval {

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
