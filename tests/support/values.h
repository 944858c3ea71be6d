// Value builders and a printable form of Values for tests of operators and
// functions.
#pragma once

#include <sstream>
#include <string>

#include "runtime/model.h"
#include "runtime/values/value.h"

namespace korval::test {

inline Value num(double x, int width = 10, int dec = 0) {
    Value v;
    set_n(v, x, width, dec);
    return v;
}
inline Value text(std::string_view s) {
    Value v;
    set_c(v, s);
    return v;
}
inline Value memo(std::string_view s) {
    Value v = text(s);
    // Only the kind changes; the characters stay where set_c put them, and show reads the same
    // text member for both kinds.
    v.kind = Kind::M;
    return v;
}
inline Value logical(bool b) {
    Value v;
    set_l(v, b);
    return v;
}
inline Value date(int y, int m, int d) {
    Value v;
    set_d(v, day_number(y, m, d));
    return v;
}
inline Value empty_date() {
    Value v;
    set_d(v, kEmptyDate);
    return v;
}
inline Value uval() {
    return Value{};
}

// A Value as a short readable text: N(6 w10 d0), C'AB', L.T., D1986-03-06,
// D(empty), M'..', U.
inline std::string show(const Value& v) {
    std::ostringstream o;
    switch (v.kind) {
        case Kind::U:
            o << "U";
            break;
        case Kind::C:
            o << "C'" << v.text << "'";
            break;
        case Kind::M:
            o << "M'" << v.text << "'";
            break;
        case Kind::L:
            o << (v.logical ? "L.T." : "L.F.");
            break;
        case Kind::N:
            // 17 significant digits tell any two different doubles apart, so a rounding error
            // shows: 0.1 + 0.2 prints as 0.30000000000000004.
            o.precision(17);
            o << "N(" << v.num << " w" << v.width << " d" << v.dec << ")";
            break;
        case Kind::D: {
            // The empty date is a marker value, so it is handled before the conversion to a
            // calendar date.
            if (v.num == kEmptyDate) {
                o << "D(empty)";
                break;
            }
            int y, m, d;
            civil_date(v.num, y, m, d);
            // Month and day get no leading zeros: 6 March 1986 prints as D1986-3-6.
            o << "D" << y << "-" << m << "-" << d;
            // A day number with a fraction keeps it visible, so a date half a day on ends in +0.5
            // and is not mistaken for the whole day.
            if (v.num != double(long(v.num))) o << "+" << (v.num - double(long(v.num)));
            break;
        }
    }
    return o.str();
}

}  // namespace korval::test
