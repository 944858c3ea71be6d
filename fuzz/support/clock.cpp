// The local time of the fuzz build, in place of the machine's
// (host/clock_now.cpp): it stands still at one moment, so that an input
// does the same whenever it runs. DATE(), TIME() and SECONDS() in a letter, and the
// date a changed table's header gets, are the same in both runs of the
// equivalence target and when a failing input is run again. The steady
// clock is the machine's: it only paces waits, and the keyboard of every
// target is a memory file that always has a key or its end, so no wait
// depends on it.
#include "host/clock.h"

namespace korval {

ClockNow clock_now() {
    // A Thursday afternoon in March 1986, far from midnight.
    return ClockNow{1986, 3, 6, 14, 30, 15, 25};
}

}  // namespace korval
