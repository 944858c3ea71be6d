// Numeric functions: VAL, STR, INT, ROUND, EXP, LOG and SQRT.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/functions/internal.h"

namespace korval::fn {

namespace {

// VAL(text): the leading number of the text without its outer blanks.
// Decimals: the characters after the first period; width: the larger of the
// text's length and decimals + 11 when there are decimals, else 10 or the
// text's length when that is longer.
void val(State& S) {
    Value& v = arg(S, 1, 0);
    if (!is_text(v)) {
        type_error(S, "VAL", 1);
        return;
    }
    std::string_view t = v.text;
    std::size_t b = t.find_first_not_of(' ');
    t = b == std::string_view::npos ? std::string_view() : t.substr(b);
    t = t.substr(0, t.find_last_not_of(' ') + 1);
    int w = int(t.size());
    std::size_t dot = t.find('.');
    int d = dot == std::string_view::npos ? 0 : int(t.size() - dot - 1);
    double x = leading_number(t);
    int width = d ? std::max(w, d + 11) : std::max(w, 10);
    set_n(v, x, width, d);
}

// STR(n), STR(n, width), STR(n, width, decimals): the number formatter's text.
void str(State& S, int n) {
    for (int i = 0; i < n; ++i)
        if (!is_num(arg(S, n, i))) {
            type_error(S, "STR", n);
            return;
        }
    Value& v = arg(S, n, 0);
    int width = v.width, dec = v.dec;
    if (n >= 2) {
        width = std::max(0, as_position(arg(S, n, 1).num));
        dec = n == 3 ? std::max(0, as_position(arg(S, n, 2).num)) : 0;
    }
    const double x = v.num;
    v.kind = Kind::C;
    v.text.clear();
    format_number(x, width, dec, v.text);  // a width is at most 32,767 (as_position)
    finish(S, n);
}

// x rounded half away from zero to d decimals, decided on the decimal digits
// of the double (the digit after the last one kept, as the number
// formatter rounds).
double round_half_away(double x, int d) {
    constexpr int kDigits = 60;  // significant digits looked at
    double ax = std::fabs(x);
    if (ax == 0 || ax >= 9007199254740992.0) return x;  // 0 and whole numbers past 2^53
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*e", kDigits - 1, ax);  // D.DDD...e[+-]XX
    int e = std::atoi(std::strchr(buf, 'e') + 1);             // buf[0] is the 10^e digit
    std::string digits(1, buf[0]);
    digits.append(buf + 2, std::size_t(kDigits - 1));
    long keep = long(e) + d + 1;  // digits down to the 10^-d place
    if (keep > kDigits - 1) return x;
    std::string kept;
    if (keep >= 0) kept.assign(digits, 0, std::size_t(keep));
    int next = keep >= 0 ? digits[std::size_t(keep)] - '0' : 0;
    if (next >= 5) {
        std::size_t k = kept.size();
        while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
        if (k > 0)
            kept[k - 1]++;
        else
            kept.insert(kept.begin(), '1');
    }
    if (kept.empty()) return 0.0;
    kept += "e-" + std::to_string(d);
    double r = std::strtod(kept.c_str(), nullptr);
    return x < 0 ? -r : r;
}

// INT(n): n rounded to 10 decimals, then truncated toward zero. The result
// keeps its value even when its digits do not fit the width it gets; it then
// shows as asterisks.
void int_fn(State& S) {
    Value& v = arg(S, 1, 0);
    if (!is_num(v)) {
        type_error(S, "INT", 1);
        return;
    }
    double x = std::trunc(round_half_away(v.num, 10)) + 0.0;  // no negative zero
    int width = v.dec == 0 ? v.width : v.width - v.dec - 1;
    set_n(v, x, width, 0);
}

// ROUND(n, d): n rounded half away from zero to d decimals; d is a count.
void round_fn(State& S) {
    Value& v = arg(S, 2, 0);
    if (!is_num(v) || !is_num(arg(S, 2, 1))) {
        type_error(S, "ROUND", 2);
        return;
    }
    int d = as_count(arg(S, 2, 1).num);
    double x = round_half_away(v.num, d) + 0.0;  // no negative zero
    int width = v.dec == 0 ? v.width + d + 1 : v.width - v.dec + d;
    set_n(v, x, width, d);
    finish(S, 2);
}

// EXP, LOG and SQRT: results with 2 decimals, as a quotient has. LOG of 0
// or less and results beyond the double range are reported; the argument
// then stays.
void math(State& S, Fn f) {
    Value& v = arg(S, 1, 0);
    const char* subject = f == Fn::EXP ? "EXP" : f == Fn::LOG ? "LOG" : "SQRT";
    if (!is_num(v)) {
        type_error(S, subject, 1);
        return;
    }
    if (f == Fn::LOG && v.num <= 0) {
        report(S, ErrClass::System, "numeric domain");
        return;
    }
    double x = f == Fn::EXP ? std::exp(v.num) : f == Fn::LOG ? std::log(v.num) : std::sqrt(v.num);
    if (!number_ok(S, x)) return;
    set_n(v, x, arith_width(x, 2), 2);
}

}  // namespace

void fn_number(State& S, Fn f, int n) {
    switch (f) {
        case Fn::VAL:
            val(S);
            break;
        case Fn::STR:
            str(S, n);
            break;
        case Fn::INT:
            int_fn(S);
            break;
        case Fn::ROUND:
            round_fn(S);
            break;
        default:
            math(S, f);
            break;
    }
}

}  // namespace korval::fn
