// Field values: the bytes of a field of the current record as a Value
// (Read field), and a Value stored into a field (Replace field).

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/files.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"
#include "runtime/values/trim.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

constexpr std::int64_t kMemoBlock = 512;
// The bytes of a memo text read at a time.
constexpr std::size_t kMemoRead = 8 * kMemoBlock;

bool digits(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

int number_of(const char* p, int n) {
    int x = 0;
    for (int i = 0; i < n; ++i) x = x * 10 + (p[i] - '0');
    return x;
}

// The year, month and day a D field's bytes give: false for a blank field
// (bytes 1, 2, 4, 5, 7 and 8 blank), for a field shorter than 8 bytes, and
// for one whose year, month and day are not all digits. A year below 100
// is one of the 1900s.
bool field_ymd(const char* p, std::size_t len, int& y, int& m, int& d) {
    if (len < 8 ||
        (p[0] == ' ' && p[1] == ' ' && p[3] == ' ' && p[4] == ' ' && p[6] == ' ' && p[7] == ' '))
        return false;
    // Machines of the other byte order take the digits one by one.
    if (std::endian::native == std::endian::little) {
        // The eight bytes as one word: all digits when each byte is 0x30 to
        // 0x3F and stays below 0x40 with 6 added (no byte carries into the
        // next once the first test holds). Then each digit times 10 plus
        // the next one gives the pairs YY, YY, MM and DD in bytes 0, 2, 4, 6.
        constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL,
                                kZeros = 0x3030303030303030ULL, kSixes = 0x0606060606060606ULL;
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w & kHighNibbles) != kZeros || ((w + kSixes) & kHighNibbles) != kZeros) return false;
        std::uint64_t t = w - kZeros;
        t = t * 10 + (t >> 8);
        y = int(t & 0xFF) * 100 + int((t >> 16) & 0xFF);
        m = int((t >> 32) & 0xFF);
        d = int((t >> 48) & 0xFF);
    } else {
        if (!digits(p, 8)) return false;
        y = number_of(p, 4), m = number_of(p + 4, 2), d = number_of(p + 6, 2);
    }
    if (y < 100) y += 1900;
    return true;
}

// The date a D field holds: the empty date where field_ymd gives none, or
// its year, month and day do not make a valid date.
double field_date(const char* p, std::size_t len) {
    int y, m, d;
    if (!field_ymd(p, len, y, m, d)) return kEmptyDate;
    return day_number(y, m, d);
}

// The memo text of block number `block`: from block x 512 of the memo file
// up to the first 0x1A (or NUL, which a Value cannot hold), the end of the
// file, or the longest character Value. A block beyond the memo file is
// reported as Database error "memo" and gives the empty text; so does a
// table whose memo file is not open (its open was reported). The file is
// read into `buf` (kMemoRead bytes): a text that ends within the first read
// is left there, its length in `n`, and the answer is true; any other text
// is put together in `out` (false).
bool memo_text(State& S, WorkArea& a, std::int64_t block, char* buf, std::size_t& n,
               std::string& out) {
    out.clear();
    n = 0;
    if (block == 0 || a.memo_fd < 0) return true;
    // Several blocks at a time: the text usually ends in the first read. A
    // first read that finds no byte at all is a block at or beyond the end
    // of the file (so no separate look at the file's size is needed).
    std::int64_t pos = block * kMemoBlock;
    bool first = true;
    while (out.size() < kMaxText) {
        ssize_t r = S.tab.io.read_at(a.memo_fd, buf, kMemoRead, off_t(pos));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            report_dos(S, kDosReadFault, a.memo_name);
            return false;
        }
        if (r == 0) {
            if (first) report(S, ErrClass::Database, "memo");
            return false;
        }
        std::size_t k = std::min<std::size_t>(std::size_t(r), kMaxText - out.size());
        // The text ends at the first end mark or NUL byte.
        const void* mark = std::memchr(buf, 0x1A, k);
        std::size_t end = mark ? std::size_t(static_cast<const char*>(mark) - buf) : k;
        if (const void* nul = std::memchr(buf, 0, end))
            end = std::size_t(static_cast<const char*>(nul) - buf);
        if (end < k) {
            if (first) {
                n = end;
                return true;
            }
            out.append(buf, end);
            return false;
        }
        out.append(buf, k);
        pos += r;
        first = false;
    }
    return false;
}

// The block number an M field holds: leading blanks, then decimal digits.
std::int64_t memo_block(const char* p, std::size_t len) {
    std::size_t i = 0;
    while (i < len && p[i] == ' ') ++i;
    std::int64_t b = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i) {
        b = b * 10 + (p[i] - '0');
        if (b > (std::int64_t(1) << 40)) break;  // far beyond any memo file
    }
    return b;
}

// The eight bytes YYYYMMDD of a date, or blanks for the empty date and for
// a day outside the years 1 to 9999 (which eight digits cannot show).
void date_bytes(double day, char out[8]) {
    static const double first = day_number(1, 1, 1), last = day_number(9999, 12, 31);
    if (day == kEmptyDate || !std::isfinite(day) || day < first || day >= last + 1) {
        std::memset(out, ' ', 8);
        return;
    }
    int y, m, d;
    civil_date(day, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    std::memcpy(out, buf, 8);
}

}  // namespace

namespace {
// push() as the field read takes it: its usual case written out.
inline Value& field_slot(State& S) {
    Value* v = stack_take(S.stack);
    return v ? *v : push(S);
}

// The number of bytes of a C field before its first NUL (all of them when
// there is none). Eight bytes (or four) are looked at at a time: in each
// word the lowest byte the zero-byte test flags is the first zero byte,
// since a byte can only be flagged wrongly above a zero byte. The last word
// is the one that ends with the field; its bytes that an earlier word
// covered are known not to be zero.
template <typename Word>
inline Word zero_bytes(Word w) {
    constexpr Word kOnes = Word(0x0101010101010101ULL), kHigh = Word(0x8080808080808080ULL);
    return Word((w - kOnes) & ~w & kHigh);
}

inline std::size_t before_nul(const char* p, std::size_t len) {
    if constexpr (std::endian::native == std::endian::little) {
        if (len >= 8) {
            std::uint64_t w;
            std::size_t i = 0;
            for (; i + 8 < len; i += 8) {
                std::memcpy(&w, p + i, 8);
                if (std::uint64_t z = zero_bytes(w))
                    return i + std::size_t(std::countr_zero(z) / 8);
            }
            i = len - 8;
            std::memcpy(&w, p + i, 8);
            std::uint64_t z = zero_bytes(w);
            return z ? i + std::size_t(std::countr_zero(z) / 8) : len;
        }
        if (len >= 4) {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            if (std::uint32_t z = zero_bytes(w)) return std::size_t(std::countr_zero(z) / 8);
            std::memcpy(&w, p + len - 4, 4);
            std::uint32_t z = zero_bytes(w);
            return z ? len - 4 + std::size_t(std::countr_zero(z) / 8) : len;
        }
    }
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] == 0) return i;
    return len;
}

// Read field for an M field, kept apart so that the other types need no
// frame for its text. The memo is read before the Value is pushed: reading
// may report.
[[gnu::noinline]] void push_memo(State& S, WorkArea& a, const char* p, std::size_t len) {
    char buf[kMemoRead];
    std::size_t n;
    std::string text;
    const bool in_buf = memo_text(S, a, memo_block(p, len), buf, n, text);
    Value& v = field_slot(S);
    if (in_buf)
        set_c(v, std::string_view(buf, n));
    else
        set_c(v, text);
    v.kind = Kind::M;
}

}  // namespace

void tab_push_field(State& S, int area, int field) {
    WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    const char* p = a.record.data() + f.offset;
    std::size_t len = std::size_t(f.length);
    switch (f.type) {
        case 'C': {
            // The record buffer is never a Value's storage, so the text is
            // cleared and appended: the slot's storage is reused as it is.
            std::size_t n = a.record_no_nul ? len : before_nul(p, len);
            Value& v = field_slot(S);
            v.kind = Kind::C;
            // A short text with a whole small buffer's bytes of the record
            // from it on goes across as one fixed move.
            if (n <= SharedText::kSmall &&
                std::size_t(f.offset) + SharedText::kSmall <= a.record.size()) {
                v.text.assign_from_buffer(p, n);
                break;
            }
            v.text.clear();
            v.text.append(p, n);
            break;
        }
        case 'N': {
            // set_n written out: length and decimals come from single
            // header bytes, so they need no bringing into range.
            double x = leading_number(std::string_view(p, len));
            Value& v = field_slot(S);
            v.kind = Kind::N;
            v.num = x;
            v.width = std::uint16_t(f.length);
            v.dec = std::uint16_t(f.dec);
            v.text.clear();
            break;
        }
        case 'L':
            set_l(field_slot(S),
                  len > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y'));
            break;
        case 'D':
            set_d(field_slot(S), field_date(p, len));
            break;
        default:  // M
            push_memo(S, a, p, len);
            break;
    }
}

bool tab_field_chars(State& S, int area, int field, std::string_view& chars) {
    const WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    if (f.type != 'C') return false;
    const char* p = a.record.data() + f.offset;
    std::size_t len = std::size_t(f.length);
    chars = std::string_view(p, a.record_no_nul ? len : before_nul(p, len));
    return true;
}

bool tab_field_number(State& S, int area, int field, double& x, int& width, int& dec) {
    const WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    if (f.type != 'N') return false;
    x = leading_number(std::string_view(a.record.data() + f.offset, std::size_t(f.length)));
    width = int(std::uint16_t(f.length));
    dec = int(std::uint16_t(f.dec));
    return true;
}

bool tab_field_str_chars(State& S, int area, int field, int width, int dec,
                         std::string_view& chars) {
    const WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    const int len = int(std::uint16_t(f.length)), fdec = int(std::uint16_t(f.dec));
    if (width < 0) width = len, dec = fdec;
    if (f.type != 'N' || width != len || dec != fdec || dec > 6) return false;
    const char* p = a.record.data() + f.offset;
    // Blanks, a minus or not, the whole digits (one 0, or none that begins
    // with 0), and with decimals a period and exactly `dec` digits, up to
    // the field's end: at most 15 digits, so the number read is the nearest
    // double to them, and STR rounds it back to the same digits. A minus
    // before digits that are all 0 is not shown by STR (the number is 0).
    const char* const end = p + len;
    const char* q = p + leading_blanks(std::string_view(p, std::size_t(len)));
    const bool minus = q != end && *q == '-';
    if (minus) ++q;
    const char* const whole = q;
    while (q != end && unsigned(*q - '0') <= 9) ++q;
    const long nwhole = q - whole;
    if (nwhole == 0 || (nwhole > 1 && *whole == '0') || nwhole + dec > 15) return false;
    if (dec > 0) {
        if (end - q != dec + 1 || *q != '.') return false;
        for (const char* d = q + 1; d != end; ++d)
            if (unsigned(*d - '0') > 9) return false;
    } else if (q != end) {
        return false;
    }
    if (minus) {
        // (Whether a digit is no 0: the whole digits, then the decimals.)
        bool nonzero = false;
        for (const char* d = whole; d != end; ++d) nonzero = nonzero || (*d != '0' && *d != '.');
        if (!nonzero) return false;
    }
    chars = std::string_view(p, std::size_t(len));
    return true;
}

bool tab_field_day(State& S, int area, int field, double& day) {
    const WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    if (f.type != 'D') return false;
    day = field_date(a.record.data() + f.offset, std::size_t(f.length));
    return true;
}

bool tab_field_date_chars(State& S, int area, int field, char* buf) {
    const WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    if (f.type != 'D') return false;
    const char* p = a.record.data() + f.offset;
    int y, m, d;
    if (!field_ymd(p, std::size_t(f.length), y, m, d) || !valid_date(y, m, d)) {
        std::memset(buf, ' ', kDateChars);
        return true;
    }
    // The day number's date is the field's own: MM and DD are its digits,
    // and YY the last two digits of its year (also for a year below 100).
    buf[0] = p[4], buf[1] = p[5], buf[2] = '/';
    buf[3] = p[6], buf[4] = p[7], buf[5] = '/';
    buf[6] = p[2], buf[7] = p[3];
    return true;
}

void tab_replace_field(State& S, int area, int field, const Value& v) {
    if (area < 1 || area > kWorkAreas || !S.tab.area[area].open) {
        report(S, ErrClass::Database, "no dbf");
        return;
    }
    WorkArea& a = S.tab.area[area];
    if (field < 0 || field >= int(a.fields.size())) return;  // not a field of this area
    const Field& f = a.fields[std::size_t(field)];
    bool suits = false;
    switch (f.type) {
        case 'C':
            suits = is_text(v);
            break;
        case 'N':
            suits = v.kind == Kind::N;
            break;
        case 'L':
            suits = v.kind == Kind::L;
            break;
        case 'D':
            suits = v.kind == Kind::D;
            break;
        default:
            suits = false;
            break;  // M: memo texts are only read
    }
    if (!suits) {
        report(S, ErrClass::Type, "REPLACE");
        return;
    }
    if (!a.present) return;
    a.record_changed = true;
    a.record_amp = RecordAmp::Unknown;  // (a text may bring one in)
    char* p = a.record.data() + f.offset;
    std::size_t len = std::size_t(f.length);
    std::memset(p, ' ', len);
    switch (f.type) {
        case 'C': {
            std::size_t n = v.text.find('\0');
            if (n == std::string::npos) n = v.text.size();
            std::memcpy(p, v.text.data(), std::min(n, len));
            break;
        }
        case 'N': {
            std::string t;
            format_number(v.num, f.length, f.dec, t);
            std::memcpy(p, t.data(), std::min(t.size(), len));
            break;
        }
        case 'L':
            if (len > 0) p[0] = v.logical ? 'T' : 'F';
            break;
        default: {  // D
            char d[8];
            date_bytes(v.num, d);
            std::memcpy(p, d, std::min<std::size_t>(8, len));
            break;
        }
    }
}

}  // namespace korval
