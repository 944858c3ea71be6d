// Direct forms of the operators and functions that the system's statements
// and typical macros are made of. Each is taken only for operands of the
// kinds it expects, and then does exactly what the generic operation
// (apply_op, call_function) does for them, which cannot report there; it
// answers false, having done nothing, for anything else, which then goes
// through the generic operation. --plain (State::fast_paths off) takes the
// generic operations throughout, and tests compare the two.
//
// (Templates, so that they can stand where State is not yet complete, and so
// that a statement whose operator is known when it is built gets the one
// form it needs.)
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/functions/functions.h"
#include "runtime/tables/tables.h"
#include "runtime/values/stack.h"
#include "runtime/values/trim.h"
#include "runtime/values/value.h"

namespace korval {

namespace direct {

// Day numbers of the first and the last date a date Value may hold
// (1900-01-01 and 2099-12-31, as day_number gives them).
constexpr double kFirstDay = 2415021;
constexpr double kLastDay = 2488069;

// A date moved by n days. The empty date stays empty, and a day outside
// the first .. the last day becomes the empty date.
inline double date_plus(double day, double n) {
    if (day == kEmptyDate) return kEmptyDate;
    const double x = day + n;
    if (!(x >= kFirstDay && x < kLastDay + 1)) return kEmptyDate;
    return x;
}

// Text order over the right operand's length, as the comparisons take it:
// the left text may go on past it, but a left text that ends first is the
// smaller.
inline int text_order(std::string_view l, std::string_view r) {
    const std::size_t n = std::min(l.size(), r.size());
    const int c = n == 0 ? 0 : std::memcmp(l.data(), r.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    return l.size() < r.size() ? -1 : 0;
}

// SUBSTR's work on the text Value t, of L characters: `start` limited to
// 1..L+1, at most `count` characters from there (with `has_count`; else all
// the rest); a count of 0 or less gives "". The front and the back are
// taken off: nothing is copied.
inline void substr_text(Value& t, double start, bool has_count, double count) {
    const int len = int(t.text.size());
    const int from = std::clamp(as_position(start), 1, len + 1);
    const int avail = len - from + 1;
    const int take = has_count ? std::min(as_position(count), avail) : avail;
    if (take <= 0) {
        t.text.clear();
    } else {
        if (from > 1) t.text.erase(0, std::size_t(from - 1));
        t.text.resize(std::size_t(take));
    }
    t.kind = Kind::C;
}

// Writes the decimal digits of v so that they end right before `end`, two
// at a time; answers where they begin.
[[gnu::always_inline]] inline char* digits_before(char* end, std::uint32_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (v >= 100) {
        const std::uint32_t q = v / 100, r = v - q * 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * r, 2);
        v = q;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * v, 2);
    } else {
        *--p = char('0' + v);
    }
    return p;
}

// What the number formatter makes of a whole number x below 10^9 without
// decimals in a width of at most 32: its digits after blanks, with a minus
// sign below 0 (so never for zero); asterisks when they do not fit. The
// text is written into `buf` (48 characters) and `at` set to its start,
// with at least 32 characters readable from there. False, with nothing
// done, for other numbers and widths. (Written out where it is used, as
// the statements' STR is: the call would cost as much as the digits.)
// (whole_int_chars: the same for a number known to be whole and to lie
// within 10^9 of 0, as an integer.)
[[gnu::always_inline]] inline bool whole_int_chars(char* buf, std::int32_t whole, int width,
                                                   const char*& at) {
    if (width > 32) return false;
    // The digits, from the last, at the end of a row of blanks.
    std::memset(buf + 16, ' ', 32);
    char* const end = buf + 16 + width;  // (16 before: room for 9 digits and the sign)
    char* p = end;
    std::uint32_t v = std::uint32_t(whole < 0 ? -whole : whole);
    p = digits_before(p, v);
    if (whole < 0) *--p = '-';
    if (end - p > width) {
        std::memset(buf, '*', 32);
        at = buf;
    } else {
        at = buf + 16;
    }
    return true;
}
// The same text written at p, for a width of at most 16 (16 characters are
// written at p): answers the number when the text is its 1 to 9 digits and
// nothing else, -1 otherwise.
[[gnu::always_inline]] inline std::int32_t whole_int_into(char* p, std::int32_t whole, int width) {
    std::uint32_t v = std::uint32_t(whole < 0 ? -whole : whole);
    int k = 1;  // the digits and the sign
    for (std::uint32_t m = 10; k < 9 && v >= m; m *= 10) ++k;
    if (whole < 0) ++k;
    if (k > width) {
        std::memset(p, '*', 16);
        return -1;
    }
    std::memset(p, ' ', 16);
    char* at = p + width;
    at = digits_before(at, v);
    if (whole < 0) {
        *--at = '-';
        return -1;
    }
    return k == width && width <= 9 ? whole : -1;
}
[[gnu::always_inline]] inline bool whole_chars(char* buf, double x, int width, const char*& at) {
    if (!(x > -1e9 && x < 1e9) || width > 32) return false;
    const std::int32_t whole = std::int32_t(x);
    if (x != double(whole)) return false;
    return whole_int_chars(buf, whole, width, at);
}
// The length of that text without its leading blanks (LTRIM), worked out
// without writing it: the digits and the sign, or the whole width for the
// asterisks. False, with nothing done, where whole_chars is false.
// (whole_int_trimmed_length: the same for a whole number as an integer.)
[[gnu::always_inline]] inline bool whole_int_trimmed_length(std::int32_t whole, int width,
                                                            std::size_t& n) {
    if (width < 0 || width > 32) return false;
    const std::uint32_t v = std::uint32_t(whole < 0 ? -whole : whole);
    int k = 1;
    for (std::uint32_t m = 10; k < 9 && v >= m; m *= 10) ++k;
    if (whole < 0) ++k;
    n = std::size_t(k > width ? width : k);
    return true;
}
[[gnu::always_inline]] inline bool whole_trimmed_length(double x, int width, std::size_t& n) {
    if (!(x > -1e9 && x < 1e9) || width < 0 || width > 32) return false;
    const std::int32_t whole = std::int32_t(x);
    if (x != double(whole)) return false;
    return whole_int_trimmed_length(whole, width, n);
}
// The same made the text `out`.
inline bool whole_text(SharedText& out, double x, int width) {
    char text[48];
    const char* at;
    if (!whole_chars(text, x, width, at)) return false;
    out.assign_from_buffer(at, std::size_t(width));  // (32 characters to read)
    return true;
}

// The display width of an arithmetic result x with `dec` decimals (at most
// 9), as the direct forms give it.
inline int arith_result_width(double x, int dec) {
    return std::fabs(x) < 1073741824.0 ? (dec == 0 ? 10 : 11 + dec) : arith_width(x, dec);
}

// VAL of a text of 1 to 9 digits and nothing else, in place: the number
// they write, width 10 and no decimals, as the general reading gives it.
// False, with nothing done, for any other text. (digits_only: whether a
// text is such, and the number.)
inline bool digits_only(std::string_view t, std::uint32_t& x) {
    const std::size_t n = t.size();
    if (n == 0 || n > 9) return false;
    const char* p = t.data();
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned d = unsigned(static_cast<unsigned char>(p[i])) - '0';
        if (d > 9) return false;
        w = w * 10 + d;
    }
    x = w;
    return true;
}
inline bool small_whole(Value& v) {
    std::uint32_t x;
    if (!digits_only(v.text, x)) return false;  // read only: no storage of its own made
    set_n(v, double(x), 10, 0);
    return true;
}

// The arithmetic result x with `dec` decimals in the left operand's place,
// when it is a number: what put_arith gives.
template <class St>
inline bool arith(St& S, double x, int dec) {
    if (!std::isfinite(x)) return false;
    dec = std::min(dec, 9);
    Value& l = peek(S, 1);
    set_n(l, x, arith_result_width(x, dec), dec);
    --S.stack.sp;
    return true;
}

}  // namespace direct

// An operator on the top Values, directly.
template <Op op, class St>
[[gnu::always_inline]] inline bool op_direct(St& S) {
    if constexpr (op == Op::Not) {
        Value& v = peek(S);
        if (v.kind != Kind::L) return false;
        v.logical = !v.logical;
        return true;
    } else if constexpr (op == Op::Neg) {
        // (No direct form: the one operand may be all the stack holds, and
        // there is no second to look at.)
        return false;
    } else {
        Value& l = peek(S, 1);
        const Value& r = peek(S);
        if constexpr (op == Op::Add) {
            if (l.kind == Kind::N && r.kind == Kind::N)
                return direct::arith(S, l.num + r.num, std::max(l.dec, r.dec));
            // A date and a number of days, in either order: the date moved.
            if (l.kind == Kind::D && r.kind == Kind::N) {
                set_d(l, direct::date_plus(l.num, r.num));
                --S.stack.sp;
                return true;
            }
            if (l.kind == Kind::N && r.kind == Kind::D) {
                set_d(l, direct::date_plus(r.num, l.num));
                --S.stack.sp;
                return true;
            }
            if (!is_text(l) || !is_text(r) || l.text.size() + r.text.size() > kMaxText)
                return false;
            l.text.append(r.text);
            l.kind = Kind::C;
            --S.stack.sp;
            return true;
        } else if constexpr (op == Op::Sub) {
            if (l.kind == Kind::D && r.kind == Kind::N) {
                set_d(l, direct::date_plus(l.num, -r.num));
                --S.stack.sp;
                return true;
            }
            if (l.kind != Kind::N || r.kind != Kind::N) return false;
            return direct::arith(S, l.num - r.num, std::max(l.dec, r.dec));
        } else if constexpr (op == Op::Mul) {
            // The product keeps the decimals of both operands together.
            if (l.kind != Kind::N || r.kind != Kind::N) return false;
            return direct::arith(S, l.num * r.num, l.dec + r.dec);
        } else if constexpr (op == Op::And || op == Op::Or) {
            if (l.kind != Kind::L || r.kind != Kind::L) return false;
            l.logical = op == Op::And ? (l.logical && r.logical) : (l.logical || r.logical);
            --S.stack.sp;
            return true;
        } else if constexpr (op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt ||
                             op == Op::Le || op == Op::Ge) {
            int order;
            if (l.kind == Kind::N && r.kind == Kind::N)
                order = l.num < r.num ? -1 : l.num > r.num ? 1 : 0;
            else if (is_text(l) && is_text(r))
                order = direct::text_order(l.text, r.text);
            else
                return false;
            bool truth;
            if constexpr (op == Op::Eq)
                truth = order == 0;
            else if constexpr (op == Op::Ne)
                truth = order != 0;
            else if constexpr (op == Op::Lt)
                truth = order < 0;
            else if constexpr (op == Op::Gt)
                truth = order > 0;
            else if constexpr (op == Op::Le)
                truth = order <= 0;
            else
                truth = order >= 0;
            set_l(l, truth);
            --S.stack.sp;
            return true;
        } else {
            return false;
        }
    }
}

// A built-in function on its n arguments, directly: LEN, TRIM, LTRIM, SPACE,
// VAL, SUBSTR, AT, STR, IIF (IF) and EOF.
template <Fn fn, int n, class St>
[[gnu::always_inline]] inline bool fn_direct(St& S) {
    if constexpr (fn == Fn::EOF_ && n == 0) {
        // (The caller has made room for the result it pushes.)
        set_l(push(S), tab_eof(S));
        return true;
    } else if constexpr (fn == Fn::LEN || fn == Fn::TRIM || fn == Fn::LTRIM || fn == Fn::VAL) {
        Value& v = peek(S);
        if (!is_text(v)) return false;
        if constexpr (fn == Fn::LEN) {
            set_n(v, double(v.text.size()), 10, 0);
        } else if constexpr (fn == Fn::TRIM) {
            v.text.resize(trimmed_length(v.text));
            v.kind = Kind::C;
        } else if constexpr (fn == Fn::LTRIM) {
            const std::size_t k = leading_blanks(v.text);
            if (k != 0) v.text.erase(0, k);
            v.kind = Kind::C;
        } else {
            // A text of at most 9 digits and nothing else: that whole number,
            // width 10, no decimals.
            if (direct::small_whole(v)) return true;
            // The leading number of the text without its outer blanks; its
            // decimals are the characters after the first period.
            std::string_view t = v.text;
            const std::size_t b = t.find_first_not_of(' ');
            t = b == std::string_view::npos ? std::string_view() : t.substr(b);
            t = t.substr(0, t.find_last_not_of(' ') + 1);
            const int w = int(t.size());
            const std::size_t dot = t.find('.');
            const int d = dot == std::string_view::npos ? 0 : int(t.size() - dot - 1);
            const double x = leading_number(t);
            set_n(v, x, d ? std::max(w, d + 11) : std::max(w, 10), d);
        }
        return true;
    } else if constexpr ((fn == Fn::IIF || fn == Fn::IF) && n == 3) {
        // A logical first argument: the argument it picks, as it stands,
        // in its place; the other two are dropped.
        Value& l = peek(S, 2);
        if (l.kind != Kind::L) return false;
        Value& pick = l.logical ? peek(S, 1) : peek(S);
        l.kind = pick.kind;
        l.logical = pick.logical;
        l.width = pick.width;
        l.dec = pick.dec;
        l.num = pick.num;
        l.text.swap(pick.text);  // (the dropped slot keeps the storage l had)
        S.stack.sp -= 2;
        return true;
    } else if constexpr (fn == Fn::SPACE) {
        Value& v = peek(S);
        if (v.kind != Kind::N) return false;
        v.text.assign(std::size_t(as_count(v.num)), ' ');
        v.kind = Kind::C;
        return true;
    } else if constexpr (fn == Fn::SUBSTR) {
        Value& t = peek(S, n - 1);
        if (!is_text(t) || peek(S, n - 2).kind != Kind::N || (n == 3 && peek(S).kind != Kind::N))
            return false;
        direct::substr_text(t, peek(S, n - 2).num, n == 3, n == 3 ? peek(S).num : 0);
        S.stack.sp -= n - 1;
        return true;
    } else if constexpr (fn == Fn::AT) {
        Value& a = peek(S, 1);
        const Value& b = peek(S);
        if (!is_text(a) || !is_text(b)) return false;
        const std::size_t at = a.text.empty() ? SharedText::npos : b.text.find(a.text);
        set_n(a, at == SharedText::npos ? 0.0 : double(at + 1), 10, 0);
        --S.stack.sp;
        return true;
    } else if constexpr (fn == Fn::STR) {
        // All arguments numbers: the formatter's text at the width and
        // decimals asked for (the number's own when only it is given). A
        // width is at most 32,767 (as_position), so the text stays in bounds.
        for (int i = 0; i < n; ++i)
            if (peek(S, i).kind != Kind::N) return false;
        Value& v = peek(S, n - 1);
        int width = v.width, dec = v.dec;
        if constexpr (n >= 2) {
            width = std::max(0, as_position(peek(S, n - 2).num));
            dec = n == 3 ? std::max(0, as_position(peek(S).num)) : 0;
        }
        const double x = v.num;
        v.kind = Kind::C;
        if (!(dec == 0 && direct::whole_text(v.text, x, width))) {
            v.text.clear();
            format_number(x, width, dec, v.text);
        }
        S.stack.sp -= n - 1;
        return true;
    } else {
        return false;
    }
}

}  // namespace korval
