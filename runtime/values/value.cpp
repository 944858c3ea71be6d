#include "runtime/values/value.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korval {

int arith_width(double x, int dec) {
    int e = 0;
    // Below 2^30 the binary exponent is at most 30: no need to take it.
    if (std::fabs(x) < 1073741824.0) return dec == 0 ? 10 : 11 + dec;
    if (x != 0 && std::isfinite(x)) std::frexp(x, &e);
    int iw = e <= 30 ? 10 : 10 * (e / 30 + 1);
    return dec == 0 ? iw : iw + 1 + dec;
}

namespace {

// The decimal digits of |x|: 20 significant digits and the decimal exponent
// of the first (|x| = 0.d1d2... * 10^exp10).
struct Digits {
    char d[21];
    int exp10;  // position of the decimal point after this many digits
};

Digits digits_of(double ax) {
    Digits g{};
    if (ax == 0) {
        std::memset(g.d, '0', 20);
        g.exp10 = 1;
        return g;
    }
    // More digits than needed, so that the first 20 are the double's own
    // digits, not rounded.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.40e", ax);  // d.ddd...e[+-]xx
    g.d[0] = buf[0];
    std::memcpy(g.d + 1, buf + 2, 19);
    g.exp10 = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    return g;
}

}  // namespace

namespace {

// "00" to "99": two digits of a number at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

// Ordinary magnitudes are formatted here: 0 or 1e-6 <= |x| < 1e15, at most
// 9 decimals and fewer than 18 digits shown. There the digits the general
// path takes from the double's decimal expansion are exactly those of
// floor(|x| * 10^(dec + 1)), which integer arithmetic gives: |x| is m * 2^e
// with m below 2^53, 10^(dec + 1) is at most 10^10, so the product fits in
// 128 bits and the shift by -e (at most 73) is exact truncation. Rounding
// then looks at the last of those digits, as the general path does. Outside
// that range (infinities and NaN included) the general path does it all.
namespace {

// The characters a formatted text ends with, `k` of them at s (from which
// kTail are readable whatever k is) appended to out. Into an empty text,
// or into a buffer of the caller's with kTail characters of room left, a
// short ending goes across as one fixed move, not a call.
constexpr std::size_t kTail = SharedText::kSmall;

inline void general_to(double x, int width, int dec, std::string& out) {
    format_number_general(x, width, dec, out);
}
inline void put_tail(std::string& out, const char* s, std::size_t k) {
    out.append(s, k);
}
inline void put_tail(SharedText& out, const char* s, std::size_t k) {
    if (out.empty())
        out.assign_from_buffer(s, k);
    else
        out.append(s, k);
}
inline void general_to(double x, int width, int dec, SharedText& out) {
    std::string t;
    format_number_general(x, width, dec, t);
    out.append(t);
}

// Characters written into a buffer of the caller's while they fit; `over`
// once one did not (nothing more is written then).
struct CharsOut {
    char* p;
    std::size_t cap;
    std::size_t n = 0;
    bool over = false;
    void append(std::size_t k, char c) {
        if (over || k > cap - n) {
            over = true;
            return;
        }
        std::memset(p + n, c, k);
        n += k;
    }
    void append(const char* s, std::size_t k) {
        if (over || k > cap - n) {
            over = true;
            return;
        }
        std::memcpy(p + n, s, k);
        n += k;
    }
};
inline void put_tail(CharsOut& out, const char* s, std::size_t k) {
    if (!out.over && k <= kTail && out.cap - out.n >= kTail) {
        std::memcpy(out.p + out.n, s, kTail);
        out.n += k;
    } else {
        out.append(s, k);
    }
}
inline void general_to(double x, int width, int dec, CharsOut& out) {
    std::string t;
    format_number_general(x, width, dec, t);
    out.append(t.data(), t.size());
}

// The formatter's usual path, into a std::string, a text or a buffer; what is past
// its range goes through the general path.
template <class Out>
void format_number_to(double x, int width, int dec, Out& out) {
    if (width < 0) width = 0;
    if (dec < 0) dec = 0;
    // A whole number below 10^9 without decimals: its digits, and a minus
    // sign (never for zero, which is not below 0).
    if (dec == 0 && x > -1e9 && x < 1e9 && x == double(std::int64_t(x))) {
        // (Built at the end of a row of blanks, which gives the blanks in
        // front where the width leaves room for them there.)
        char text[32 + kTail];
        std::memset(text, ' ', sizeof text);
        char* const end = text + 32;
        char* p = end;
        std::uint32_t v = std::uint32_t(x < 0 ? -x : x);
        do {
            *--p = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (x < 0) *--p = '-';
        const std::size_t need = std::size_t(end - p);
        if (need > std::size_t(width)) {
            out.append(std::size_t(width), '*');
            return;
        }
        const std::size_t pad = std::size_t(width) - need;
        if (pad <= std::size_t(p - text)) {
            put_tail(out, p - pad, std::size_t(width));
        } else {
            out.append(pad, ' ');
            put_tail(out, p, need);
        }
        return;
    }
    static constexpr std::uint64_t kPow10[] = {1,
                                               10,
                                               100,
                                               1000,
                                               10000,
                                               100000,
                                               1000000,
                                               10000000,
                                               100000000,
                                               1000000000,
                                               10000000000ULL,
                                               100000000000ULL,
                                               1000000000000ULL,
                                               10000000000000ULL,
                                               100000000000000ULL,
                                               1000000000000000ULL,
                                               10000000000000000ULL};
    double ax = std::fabs(x);
    if (dec > 9 || !(ax < 1e15) || (ax != 0 && ax < 1e-6)) return general_to(x, width, dec, out);
    unsigned __int128 scaled = 0;  // floor(|x| * 10^(dec + 1))
    if (ax != 0) {
        std::uint64_t bits;
        std::memcpy(&bits, &ax, sizeof bits);
        int biased = int(bits >> 52);
        // A subnormal is far below the range anyway.
        if (biased == 0) return general_to(x, width, dec, out);
        std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
        int e = biased - 1075;
        // |x| >= 2^52 is above the range.
        if (e >= 0) return general_to(x, width, dec, out);
        scaled = (static_cast<unsigned __int128>(m) * kPow10[dec + 1]) >> (-e);
    }
    // Fewer than 18 digits shown keeps the digits below 10^18, in 64 bits.
    // The integer part has at most 15 digits (|x| < 10^15), and below 10^8
    // at most 8, which with at most 9 decimals is fewer than 18.
    if (ax >= 1e8) {
        int ip0 = 1;
        for (std::uint64_t v = std::uint64_t(ax); ip0 < 16 && v >= kPow10[ip0];) ++ip0;
        if (ip0 + dec >= 18) return general_to(x, width, dec, out);
    }
    // A product below 2^64 is divided in 64 bits (the same quotient, cheaper).
    std::uint64_t q;
    int next;
    if ((scaled >> 64) == 0) {
        const std::uint64_t s64 = std::uint64_t(scaled);
        q = s64 / 10;
        next = int(s64 % 10);
    } else {
        q = std::uint64_t(scaled / 10);
        next = int(scaled % 10);
    }
    if (next >= 5) ++q;
    std::uint64_t whole = q / kPow10[dec];
    // Below 10^9: the decimals fit in 32 bits.
    std::uint32_t frac = std::uint32_t(q % kPow10[dec]);
    // The text is put together from its end in a buffer of blanks: the
    // decimals, the integer digits, the sign (at most 9 + 1 + 17 + 1
    // characters); the blanks in front are taken from the buffer when they
    // fit, and it is appended at once.
    char text[64 + kTail];
    std::memset(text, ' ', sizeof text);
    char* const end = text + 64;
    char* p = end;
    if (dec) {
        int j = dec;
        for (; j >= 2; j -= 2) {
            p -= 2;
            std::memcpy(p, kDigitPairs + 2 * (frac % 100), 2);
            frac /= 100;
        }
        if (j) *--p = char('0' + frac);  // the one decimal left: frac < 10
        *--p = '.';
    }
    for (; whole >= 100; whole /= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (whole % 100), 2);
    }
    if (whole >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * whole, 2);
    } else {
        *--p = char('0' + whole);
    }
    if (x < 0) *--p = '-';
    const std::size_t need = std::size_t(end - p);
    if (need > std::size_t(width)) {
        out.append(std::size_t(width), '*');
        return;
    }
    const std::size_t pad = std::size_t(width) - need;
    if (pad <= std::size_t(p - text)) {
        p -= pad;
    } else {
        out.append(pad, ' ');
    }
    put_tail(out, p, std::size_t(end - p));
}

}  // namespace

void format_number(double x, int width, int dec, std::string& out) {
    format_number_to(x, width, dec, out);
}

std::size_t format_number_chars(double x, int width, int dec, char* buf, std::size_t cap) {
    CharsOut out{buf, cap};
    format_number_to(x, width, dec, out);
    return out.over ? std::string::npos : out.n;
}

void format_number_general(double x, int width, int dec, std::string& out) {
    if (width < 0) width = 0;
    if (dec < 0) dec = 0;
    if (!std::isfinite(x)) {
        out.append(std::size_t(width), '*');
        return;
    }
    bool neg = x < 0;
    Digits g = digits_of(std::fabs(x));
    // Digits of the integer part before rounding.
    int ip = g.exp10 > 0 ? g.exp10 : 1;
    // shown[k] is the k-th digit of the text, integer digits first.
    // Digit at decimal position p (p = 1 is the first digit after the point,
    // p = 0 the units, p = -1 the tens...) is g.d[g.exp10 + p - 1].
    auto digit_at = [&](int idx) -> int {  // idx counts from the first significant digit
        if (idx < 0 || idx >= 20) return 0;
        return g.d[idx] - '0';
    };
    int total = ip + dec;
    // Work buffer: ip + dec digits, most significant first, one extra for carry.
    std::string digs;
    digs.reserve(std::size_t(total) + 1);
    int first = g.exp10 - ip;  // index into g.d of the first shown digit
    for (int k = 0; k < total; ++k) digs.push_back(char('0' + digit_at(first + k)));
    if (total < 18) {
        // Round half away from zero on the digit after the last one shown.
        if (digit_at(first + total) >= 5) {
            int k = total - 1;
            while (k >= 0 && digs[std::size_t(k)] == '9') digs[std::size_t(k--)] = '0';
            if (k >= 0)
                digs[std::size_t(k)]++;
            else {
                digs.insert(digs.begin(), '1');
                ++ip;
            }
        }
    }
    // Leading zeros of the integer part are not shown (one "0" stays).
    std::size_t lead = 0;
    while (ip > 1 && digs[lead] == '0') {
        ++lead;
        --ip;
    }
    int need = ip + (dec ? dec + 1 : 0) + (neg ? 1 : 0);
    if (need > width) {
        out.append(std::size_t(width), '*');
        return;
    }
    out.append(std::size_t(width - need), ' ');
    if (neg) out.push_back('-');
    out.append(digs, lead, std::size_t(ip));
    if (dec) {
        out.push_back('.');
        out.append(digs, lead + std::size_t(ip), std::size_t(dec));
    }
}

std::string format_number(double x, int width, int dec) {
    std::string s;
    format_number(x, width, dec, s);
    return s;
}

// Days from civil, after the well-known era-based algorithm; day numbers are
// shifted so that 1900-01-01 is day 2415021 and the empty date (0) is far away.
namespace {
constexpr long kShift = 2440588;  // day number of 1970-01-01

long days_from_civil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

// The day number of 1900-03-01, and the days from it to 2100-03-01. In
// between every fourth year is a leap year (2000 is one, 1900 and 2100 lie
// outside), so the days fall into cycles of four years of 1,461 days, each
// from a 1 March with its leap day last.
constexpr long kMarch1900 = 2415080;
constexpr long kTwoCenturies = 73049;

// The days from 1 March to the first of each month (January and February
// at the end of the year from March).
constexpr int kFromMarch[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// The month and the day of each day of a year from 1 March.
struct MonthDay {
    std::uint8_t month, day;
};
constexpr auto kMonthDays = [] {
    std::array<MonthDay, 366> t{};
    for (unsigned doy = 0; doy < 366; ++doy) {
        const unsigned mp = (5 * doy + 2) / 153;
        t[doy].month = std::uint8_t(mp < 10 ? mp + 3 : mp - 9);
        t[doy].day = std::uint8_t(doy - (153 * mp + 2) / 5 + 1);
    }
    return t;
}();

}  // namespace

double day_number(int year, int month, int day) {
    if (!valid_date(year, month, day)) return kEmptyDate;
    // A year from March of 1900 to 2099: its days and those of the leap
    // days before it.
    if (const long y = long(year) - (month <= 2) - 1900; y >= 0 && y < 200)
        return double(kMarch1900 + 365 * y + y / 4 + kFromMarch[month - 1] + day - 1);
    return double(days_from_civil(year, unsigned(month), unsigned(day)) + kShift);
}

namespace {
// floor(x) as a whole number. Within +-2^52 the cut towards zero is exact,
// and one down when it was above x; beyond that (and for NaN) floor itself.
inline long floor_long(double x) {
    if (x > -4503599627370496.0 && x < 4503599627370496.0) {
        long t = long(x);
        return double(t) > x ? t - 1 : t;
    }
    return long(std::floor(x));
}

inline void civil_of(double dayn, int& year, int& month, int& day_of_month) {
    if (dayn >= double(kMarch1900) && dayn < double(kMarch1900 + kTwoCenturies)) {
        const unsigned n = unsigned(long(dayn) - kMarch1900);  // (not negative: the cut is floor)
        const unsigned cycle = n / 1461, r = n % 1461;
        const unsigned yoc = (r - r / 1460) / 365;      // the year of the cycle, 0 to 3
        const MonthDay md = kMonthDays[r - 365 * yoc];  // (the day of that year from 1 March)
        year = int(1900 + 4 * cycle + yoc + (md.month <= 2));
        month = md.month;
        day_of_month = md.day;
        return;
    }
    long z = floor_long(dayn) - kShift + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = int(y + (m <= 2));
    month = int(m);
    day_of_month = int(d);
}
}  // namespace

void civil_date(double dayn, int& year, int& month, int& day_of_month) {
    civil_of(dayn, year, month, day_of_month);
}

void date_chars(double dayn, char* buf) {
    if (dayn == kEmptyDate) {
        std::memset(buf, ' ', kDateChars);
        return;
    }
    int y, m, d;
    civil_of(dayn, y, m, d);
    // Each part is brought to 0..99 and shown with two digits (month and
    // day are in that range already; a part that is not negative is after
    // % 100).
    auto two = [](int v) {
        return v >= 0 && v < 100 ? v : v >= 0 ? v % 100 : ((v % 100) + 100) % 100;
    };
    std::memcpy(buf, kDigitPairs + 2 * two(m), 2);
    buf[2] = '/';
    std::memcpy(buf + 3, kDigitPairs + 2 * two(d), 2);
    buf[5] = '/';
    std::memcpy(buf + 6, kDigitPairs + 2 * two(y), 2);
}

void date_text(double dayn, std::string& out) {
    char buf[kDateChars];
    date_chars(dayn, buf);
    out.append(buf, kDateChars);
}

void value_text(const Value& v, std::string& out) {
    switch (v.kind) {
        case Kind::C:
        case Kind::M:
            out += v.text;
            break;
        case Kind::N:
            format_number(v.num, v.width, v.dec, out);
            break;
        case Kind::L:
            out += v.logical ? ".T." : ".F.";
            break;
        case Kind::D:
            date_text(v.num, out);
            break;
        case Kind::U:
            break;
    }
}

}  // namespace korval

namespace korval {
namespace {
// The leading number without strtod where that gives the same double: at
// most 15 digits in all and no exponent. The digits as a whole number are
// then below 2^53 and the power of ten that places the period is at most
// 10^15; both are exact doubles, so the one division is correctly rounded,
// as the conversion of the decimal text is. False when it does not apply.
// p .. e is the text after the leading blanks.
// The digits from p on, taken into whole; where they end.
inline const unsigned char* take_digits(const unsigned char* p, const unsigned char* e,
                                        std::uint64_t& whole) {
    for (; p < e; ++p) {
        const unsigned d = unsigned(*p) - '0';
        if (d > 9) break;
        whole = whole * 10 + d;
    }
    return p;
}

inline bool plain_number(const unsigned char* p, const unsigned char* e, double& x) {
    bool minus = false;
    if (p < e && (*p == '+' || *p == '-')) minus = *p++ == '-';
    // Unsigned: a long run of digits wraps instead of overflowing, and its
    // number is not used (more than 15 digits).
    std::uint64_t whole = 0;
    const unsigned char* first = p;
    p = take_digits(p, e, whole);
    std::ptrdiff_t digits = p - first, frac = 0;
    if (p < e && *p == '.') {
        const unsigned char* f = ++p;
        p = take_digits(p, e, whole);
        frac = p - f;
    }
    if (digits + frac > 15 || (p < e && (*p == 'e' || *p == 'E'))) return false;
    if (digits + frac == 0) {
        x = 0.0;  // no digits: plain 0, even after a minus sign
        return true;
    }
    static const double kTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    x = double(whole) / kTen[frac];
    if (minus) x = -x;
    return true;
}
}  // namespace

double leading_number(std::string_view s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* e = p + s.size();
    // Blanks first, eight at a time while a whole word is left (a field's
    // number is mostly blanks before its digits), then one by one: tabs are
    // rare before a number.
    if constexpr (std::endian::native == std::endian::little) {
        while (e - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            w ^= 0x2020202020202020ULL;
            if (w) {
                p += std::countr_zero(w) / 8;
                break;
            }
            p += 8;
        }
    }
    for (; p < e; ++p)
        if (*p != ' ' && *p != '\t') break;
    if (double x; plain_number(p, e, x)) return x;
    return leading_number_general(
        std::string_view(reinterpret_cast<const char*>(p), std::size_t(e - p)));
}

double leading_number_general(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string buf;
    if (i < n && (s[i] == '+' || s[i] == '-')) buf.push_back(s[i++]);
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') buf.push_back(s[i++]), ++digits;
    if (i + 1 <= n && i < n && s[i] == '.') {
        std::size_t j = i + 1, frac = 0;
        std::string f = ".";
        while (j < n && s[j] >= '0' && s[j] <= '9') f.push_back(s[j++]), ++frac;
        if (frac || digits) {
            buf += f;
            digits += frac;
            i = j;
        }
    }
    if (!digits) return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string e = "e";
        if (j < n && (s[j] == '+' || s[j] == '-')) e.push_back(s[j++]);
        std::size_t ed = 0;
        while (j < n && s[j] >= '0' && s[j] <= '9') e.push_back(s[j++]), ++ed;
        if (ed) buf += e;
    }
    // A number beyond the double range counts as no number.
    double x = std::strtod(buf.c_str(), nullptr);
    return std::isfinite(x) ? x : 0.0;
}
}  // namespace korval

namespace korval {
void format_number(double x, int width, int dec, SharedText& out) {
    format_number_to(x, width, dec, out);
}
void date_text(double day, SharedText& out) {
    char buf[kDateChars];
    date_chars(day, buf);
    out.append(buf, kDateChars);
}
}  // namespace korval
