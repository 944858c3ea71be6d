// The clock of the fuzz build, in place of the machine's (host/clock.cpp):
// the local time stands still at one moment, so that an input does the
// same whenever it runs. DATE(), TIME() and SECONDS() in a letter, and the
// date a changed table's header gets, are the same in both runs of the
// equivalence target and when a failing input is run again. The steady
// clock is the machine's: it only paces waits, and the keyboard of every
// target is a memory file that always has a key or its end, so no wait
// depends on it.
#include "host/clock.h"

#include <ctime>

namespace korval {

ClockNow clock_now() {
    // A Thursday afternoon in March 1986, far from midnight.
    return ClockNow{1986, 3, 6, 14, 30, 15, 25};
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
