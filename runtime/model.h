// korval's data model: read this header first.
//
// The whole interpreter is plain procedures over plain records. One State
// (runtime/state.h) holds everything: the memory-variable table, the value
// stack, the work areas, the console and the host layer. Every operation
// takes the State explicitly. Faults never unwind: the operation that meets
// one calls report() (runtime/system/report.h), which returns only when the
// user answers I, and then completes with its stated fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/values/text.h"

namespace korval {

// ---------------------------------------------------------------------------
// Fixed capacities. Each is named with its reason; limit_ok() is the one
// place that checks a count against its limit and reports an overrun.

// Entries of the memory-variable table: free memory (a 640 KB PC) divided by
// 128 bytes, capped at 2,048. Entry 0 is reserved for the state before the
// main procedure; every activation and every private variable takes one.
constexpr int kMemvarEntries = 2048;
// Intermediate Values pending at once (partial results and call arguments).
constexpr int kMaxPending = 63;
// Longest character Value: the widest character field and the largest count
// a function accepts (65,535).
constexpr std::size_t kMaxText = 65535;
// Significant characters of a name.
constexpr int kNameLen = 10;
// Line input keeps at most this many characters.
constexpr int kLineInputMax = 255;
// Keys waiting in the type-ahead buffer.
constexpr int kTypeAhead = 16;
// Work areas 1..255; 251 to 253 are the transfer areas.
constexpr int kWorkAreas = 255;
constexpr int kImportArea = 251;

// ---------------------------------------------------------------------------
// Values

enum class Kind : std::uint8_t {
    U,  // no value: a missing argument, an empty macro
    C,  // character text
    N,  // number: double with display width and decimals
    L,  // logical
    D,  // date (day number) or the empty date
    M,  // memo text: behaves as C everywhere; TYPE() tells it apart
};

// Dates are day numbers of the proleptic Gregorian calendar, counted so that
// 1900-01-01 is kDay1900; the empty date is day number 0. Date arithmetic may
// leave fractions of a day in the number.
constexpr double kEmptyDate = 0.0;

struct Value {
    Kind kind = Kind::U;
    bool logical = false;     // L
    std::uint16_t width = 0;  // N: display width
    std::uint16_t dec = 0;    // N: decimals shown
    double num = 0.0;         // N: the number; D: the day number
    SharedText text;          // C, M (never holds a NUL byte); copies share it
};

// Text of a character Value, and whether a Value counts as text (C or M).
inline bool is_text(const Value& v) {
    return v.kind == Kind::C || v.kind == Kind::M;
}

// Constructors for the common cases. set_* reuse the Value's text storage.
// (Written out: they are on every hot path.)
inline void set_u(Value& v) {
    v.kind = Kind::U;
    v.text.clear();
}
inline void set_c(Value& v, std::string_view s) {
    v.kind = Kind::C;
    v.text.assign(s.data(), s.size());  // s may lie in v's own text
}
// A width and a number of decimals are brought into 0..65535.
inline void set_n(Value& v, double x, int width, int dec) {
    v.kind = Kind::N;
    v.num = x;
    // One unsigned comparison tells a value in range.
    if (unsigned(width) > 65535u) [[unlikely]]
        width = width < 0 ? 0 : 65535;
    if (unsigned(dec) > 65535u) [[unlikely]]
        dec = dec < 0 ? 0 : 65535;
    v.width = std::uint16_t(width);
    v.dec = std::uint16_t(dec);
    v.text.clear();
}
inline void set_l(Value& v, bool b) {
    v.kind = Kind::L;
    v.logical = b;
    v.text.clear();
}
inline void set_d(Value& v, double day) {
    v.kind = Kind::D;
    v.num = day;
    v.text.clear();
}
// A numeric constant as the system's own statements write it: width 10, 0 decimals.
// (set_n with width 10 and no decimals, written out: it is on every hot path.)
inline void set_int(Value& v, double x) {
    v.kind = Kind::N;
    v.num = x;
    v.width = 10;
    v.dec = 0;
    v.text.clear();
}

// ---------------------------------------------------------------------------
// Names: upper case, significant to 10 characters. A Name is a lookup key with
// its hash computed once, so constant names cost nothing to look up.

struct Name {
    char s[kNameLen + 1] = {};
    std::uint8_t len = 0;
    std::uint32_t hash = 0;

    constexpr Name() = default;
    constexpr Name(const char* p) { set(std::string_view(p)); }  // NOLINT: literal names
    constexpr explicit Name(std::string_view v) { set(v); }

    constexpr void set(std::string_view v) {
        len = 0;
        for (char ch : v) {
            if (len == kNameLen) break;
            s[len++] = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
        }
        for (int i = len; i <= kNameLen; ++i) s[i] = 0;
        std::uint32_t h = 2166136261u;
        for (int i = 0; i < len; ++i) h = (h ^ std::uint8_t(s[i])) * 16777619u;
        hash = h;
    }
    constexpr std::string_view view() const { return std::string_view(s, len); }
    // The characters after len are always 0, so all of s can be compared.
    constexpr bool operator==(const Name& o) const {
        if (hash != o.hash || len != o.len) return false;
        if (!std::is_constant_evaluated()) return std::memcmp(s, o.s, sizeof s) == 0;
        for (int i = 0; i < len; ++i)
            if (s[i] != o.s[i]) return false;
        return true;
    }
};

// Name characters: a name starts with a letter or '_' and goes on with
// letters, digits and '_'.
constexpr bool name_start(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool name_char(unsigned char c) {
    return name_start(c) || (c >= '0' && c <= '9');
}

// ---------------------------------------------------------------------------
// Error classes of the report line; each text has two leading blanks and one
// trailing blank.
enum class ErrClass : std::uint8_t {
    System = 0,
    Dos = 1,
    Database = 2,
    Index = 3,
    Type = 4,
    Undefined = 5,
    Macro = 6,
};

struct State;

// A number no call before has answered in this process. The generations of
// the memory-variable tables and the stamps of the field indexes are drawn
// from it, so an answer kept for one of them is never taken for another's.
std::uint64_t next_stamp();

}  // namespace korval
