// Values: construction, the number formatter and the text a Value shows as.
#pragma once

#include <string>

#include "runtime/model.h"

namespace korval {

// The number formatter: x as a text of exactly `width` characters with `dec`
// decimals, rounded half away from zero on the decimal digits of the double;
// `width` asterisks when it does not fit. When 18 or more digits are shown,
// nothing is rounded: the first 20 significant digits of the double are shown
// and any further digit as 0. A negative number that rounds to zero keeps its
// minus sign. Infinities and NaN never fit, so they show as asterisks.
// Appends to `out`.
void format_number(double x, int width, int dec, std::string& out);
std::string format_number(double x, int width, int dec);
void format_number(double x, int width, int dec, SharedText& out);
// The same text written to buf[0..cap): its length, or std::string::npos
// where it is longer than cap (buf then holds nothing of use). Characters
// of buf past the text (before cap) may be written too.
std::size_t format_number_chars(double x, int width, int dec, char* buf, std::size_t cap);
// The formatter's general path, which takes the digits from the double's
// decimal expansion; format_number uses integer arithmetic instead for
// ordinary magnitudes. Both give the same text (tests compare them).
void format_number_general(double x, int width, int dec, std::string& out);

// Display width for an arithmetic result x with `dec` decimals: the integer
// width is 10 below 2^30 and 10 * (e div 30 + 1) above, e the binary exponent.
int arith_width(double x, int dec);

// The text that Write a Value shows for v: texts unchanged, numbers through
// the formatter at their own width and decimals, ".T."/".F.", dates as
// MM/DD/YY (8 blanks for the empty date), nothing for U. Appends to `out`.
void value_text(const Value& v, std::string& out);

// Calendar conversions for day numbers (see kEmptyDate).
double day_number(int year, int month, int day);  // 0 when the date is invalid
// Whether year, month and day make a date day_number gives a day for.
inline bool valid_date(int year, int month, int day) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // The leap year is only asked about for the 29th of February.
    if (day > kMonthDays[month - 1]) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (!(month == 2 && day == 29 && leap)) return false;
    }
    return true;
}
// Splits a (non-empty) day number into its calendar date; fractions are dropped.
void civil_date(double day, int& year, int& month, int& day_of_month);
// MM/DD/YY, or 8 blanks for the empty date: written to buf[0..kDateChars)
// (date_chars), or appended to `out`.
constexpr std::size_t kDateChars = 8;
void date_chars(double day, char* buf);
void date_text(double day, std::string& out);
void date_text(double day, SharedText& out);

}  // namespace korval

namespace korval {
// The leading number of a text, the way VAL and numeric fields read it:
// optional blanks or tabs, an optional sign, digits, optionally a period and
// digits, optionally an exponent (e or E, optional sign, digits). Reading
// stops at the first character that cannot continue the number; a text
// without digits gives 0, and so does a number beyond the double range.
// The conversion is correctly rounded.
double leading_number(std::string_view s);
// The same through the general decimal conversion; leading_number takes a
// shorter way for plain numbers of few digits (tests compare the two).
double leading_number_general(std::string_view s);
}  // namespace korval
