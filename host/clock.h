// The machine's local clock: DATE(), TIME(), SECONDS() and header dates.
#pragma once

namespace korval {

struct ClockNow {
    int year, month, day;
    int hour, minute, second, hundredths;
};

ClockNow clock_now();
// Hundredths of a second since midnight.
long clock_hundredths();
// Milliseconds of a steady clock (never set back), for short waits and pacing.
long clock_ms();

}  // namespace korval
