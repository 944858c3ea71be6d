// Dates and the clock: CTOD, DTOC, DTOS, DAY, MONTH, YEAR, DOW, CDOW,
// CMONTH, DATE, TIME and SECONDS.
#include <cmath>
#include <cstdio>

#include "host/clock.h"
#include "runtime/functions/internal.h"

namespace korval::fn {

namespace {

const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// A day number as a date Value: days outside 1900-01-01 .. 2099-12-31 are
// the empty date.
double in_range(double day) {
    return day >= first_day() && day < last_day() + 1 ? day : kEmptyDate;
}

// Day of the week, 0 for Sunday; day number 2440588 (1970-01-01) was a Thursday.
int weekday(double day) {
    long k = long(std::floor(day)) - 2440588L;
    return int(((k % 7) + 7 + 4) % 7);
}

// Reads 1 to `most` digits at t[i]; answers -1 when there is none.
int read_digits(std::string_view t, std::size_t& i, int most, int& count) {
    int x = 0;
    count = 0;
    while (i < t.size() && count < most && t[i] >= '0' && t[i] <= '9') {
        x = x * 10 + (t[i++] - '0');
        ++count;
    }
    return count ? x : -1;
}

// CTOD: MM/DD/YY after leading blanks, each part one or two digits, then
// only blanks. A two-digit year below 50 is in the 2000s, from 50 on in the
// 1900s; a four-digit year is taken as written. Blanks alone, and anything
// that is not a valid date from 1900 to 2099, give the empty date.
double text_to_date(std::string_view t) {
    std::size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos) return kEmptyDate;
    int nd = 0;
    int month = read_digits(t, i, 2, nd);
    if (month < 0 || i >= t.size() || t[i++] != '/') return kEmptyDate;
    int day = read_digits(t, i, 2, nd);
    if (day < 0 || i >= t.size() || t[i++] != '/') return kEmptyDate;
    int year = read_digits(t, i, 4, nd);
    if (year < 0 || nd == 3) return kEmptyDate;
    if (t.find_first_not_of(' ', i) != std::string_view::npos) return kEmptyDate;
    if (nd <= 2) year += year < 50 ? 2000 : 1900;
    if (year < 1900 || year > 2099) return kEmptyDate;
    return day_number(year, month, day);
}

// The functions of one date argument.
void from_date(State& S, Fn f) {
    Value& v = arg(S, 1, 0);
    if (!is_date(v)) {
        const char* subject = f == Fn::CDOW     ? "CDOW"
                              : f == Fn::CMONTH ? "CMONTH"
                              : f == Fn::DAY    ? "DAY"
                              : f == Fn::DOW    ? "DOW"
                              : f == Fn::DTOC   ? "DTOC"
                              : f == Fn::DTOS   ? "DTOS"
                              : f == Fn::MONTH  ? "MONTH"
                                                : "YEAR";
        type_error(S, subject, 1);
        return;
    }
    bool empty = v.num == kEmptyDate;
    int y = 0, m = 0, d = 0;
    if (!empty) civil_date(v.num, y, m, d);
    std::string s;
    char buf[32];
    switch (f) {
        case Fn::DAY:
            set_n(v, d, 3, 0);
            return;
        case Fn::MONTH:
            set_n(v, m, 3, 0);
            return;
        case Fn::YEAR:
            set_n(v, y, 5, 0);
            return;
        case Fn::DOW:
            set_n(v, empty ? 0 : weekday(v.num) + 1, 2, 0);
            return;
        case Fn::CDOW:
            if (!empty) s = kDayNames[weekday(v.num)];
            break;
        case Fn::CMONTH:
            if (!empty) s = kMonthNames[m - 1];
            break;
        case Fn::DTOC:
            date_text(v.num, s);
            break;
        default:  // DTOS: YYYYMMDD, 8 blanks for the empty date
            if (empty) {
                s.assign(8, ' ');
            } else {
                std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
                s = buf;
            }
            break;
    }
    set_c(v, s);
}

}  // namespace

void fn_date(State& S, Fn f, int n) {
    (void)n;
    switch (f) {
        case Fn::CTOD: {
            Value& v = arg(S, 1, 0);
            if (!is_text(v)) {
                type_error(S, "CTOD", 1);
                return;
            }
            set_d(v, text_to_date(v.text));
            return;
        }
        case Fn::DATE: {
            ClockNow c = clock_now();
            set_d(push(S), in_range(day_number(c.year, c.month, c.day)));
            return;
        }
        case Fn::TIME: {
            ClockNow c = clock_now();
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour % 100, c.minute % 100,
                          c.second % 100);
            set_c(push(S), buf);
            return;
        }
        case Fn::SECONDS:
            set_n(push(S), double(clock_hundredths()) / 100.0, 10, 2);
            return;
        default:
            from_date(S, f);
            return;
    }
}

}  // namespace korval::fn
