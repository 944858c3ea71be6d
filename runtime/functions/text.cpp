// Functions on texts: TRIM, LTRIM, LEN, SUBSTR, AT, SPACE, REPLICATE, ASC,
// CHR, UPPER, LOWER, and the two that take any Value: EMPTY and IIF (IF).
#include <algorithm>

#include "runtime/functions/direct.h"
#include "runtime/functions/internal.h"
#include "runtime/values/trim.h"

namespace korval::fn {

namespace {

// Makes v the character Value `s` (a memo argument gives character text).
void put_text(State& S, Value& v, std::string& s) {
    limit_text(S, s);
    set_c(v, s);
}

// SUBSTR(text, start[, count]): start limited to 1..L+1, at most count
// characters from there; a count of 0 or less gives "".
void substr(State& S, int n) {
    Value& t = arg(S, n, 0);
    if (!is_text(t) || !is_num(arg(S, n, 1)) || (n == 3 && !is_num(arg(S, n, 2)))) {
        type_error(S, "SUBSTR", n);
        return;
    }
    direct::substr_text(t, arg(S, n, 1).num, n == 3, n == 3 ? arg(S, n, 2).num : 0);
    finish(S, n);
}

// REPLICATE(text, count): count copies; a result over the longest text is
// reported and cut, without ever building more than one character past it.
void replicate(State& S) {
    Value& t = arg(S, 2, 0);
    if (!is_text(t) || !is_num(arg(S, 2, 1))) {
        type_error(S, "REPLICATE", 2);
        return;
    }
    std::size_t count = std::size_t(as_count(arg(S, 2, 1).num));
    std::string out;
    if (!t.text.empty()) {
        std::size_t want = std::min(t.text.size() * count, kMaxText + 1);
        out.reserve(want);
        while (out.size() < want) out.append(t.text, 0, std::min(t.text.size(), want - out.size()));
    }
    put_text(S, t, out);
    finish(S, 2);
}

bool is_empty(const Value& v) {
    switch (v.kind) {
        case Kind::U:
            return true;
        case Kind::L:
            return !v.logical;
        case Kind::N:
            return v.num == 0;
        case Kind::D:
            return v.num == kEmptyDate;
        case Kind::C:
        case Kind::M:
            return v.text.find_first_not_of(' ') == std::string::npos;
    }
    return false;
}

// IIF(l, a, b) and IF(...): a or b, whichever l picks, with its kind and
// attributes; a and b may be anything, the U value included.
void iif(State& S) {
    Value& l = arg(S, 3, 0);
    if (!is_logical(l)) {
        type_error(S, "IF", 3);
        return;
    }
    std::swap(l, l.logical ? arg(S, 3, 1) : arg(S, 3, 2));
    finish(S, 3);
}

}  // namespace

void fn_text(State& S, Fn f, int n) {
    switch (f) {
        case Fn::SUBSTR:
            substr(S, n);
            return;
        case Fn::REPLICATE:
            replicate(S);
            return;
        case Fn::IF:
        case Fn::IIF:
            iif(S);
            return;
        case Fn::EMPTY:
            set_l(arg(S, 1, 0), is_empty(arg(S, 1, 0)));
            return;
        case Fn::AT: {
            Value& a = arg(S, 2, 0);
            Value& b = arg(S, 2, 1);
            if (!is_text(a) || !is_text(b)) {
                type_error(S, "AT", 2);
                return;
            }
            std::size_t at = a.text.empty() ? std::string::npos : b.text.find(a.text);
            set_n(a, at == std::string::npos ? 0.0 : double(at + 1), 10, 0);
            finish(S, 2);
            return;
        }
        case Fn::SPACE: {
            Value& v = arg(S, 1, 0);
            if (!is_num(v)) {
                type_error(S, "SPACE", 1);
                return;
            }
            // A count is at most the longest text.
            v.text.assign(std::size_t(as_count(v.num)), ' ');
            v.kind = Kind::C;
            return;
        }
        case Fn::CHR: {
            Value& v = arg(S, 1, 0);
            if (!is_num(v)) {
                type_error(S, "CHR", 1);
                return;
            }
            int code = ((as_position(v.num) % 256) + 256) % 256;
            // A text cannot hold the character 0: CHR of it is the empty text.
            std::string s = code ? std::string(1, char(code)) : std::string();
            put_text(S, v, s);
            return;
        }
        default:
            break;
    }
    // The one-text functions.
    Value& v = arg(S, 1, 0);
    const char* subject = f == Fn::ASC     ? "ASC"
                          : f == Fn::LEN   ? "LEN"
                          : f == Fn::LOWER ? "LOWER"
                          : f == Fn::LTRIM ? "LTRIM"
                          : f == Fn::TRIM  ? "TRIM"
                                           : "UPPER";
    if (!is_text(v)) {
        type_error(S, subject, 1);
        return;
    }
    const std::string_view s = v.text;
    switch (f) {
        case Fn::ASC:
            set_n(v, s.empty() ? 0.0 : double(static_cast<unsigned char>(s[0])), 10, 0);
            return;
        case Fn::LEN:
            set_n(v, double(s.size()), 10, 0);
            return;
        case Fn::LOWER:
        case Fn::UPPER: {
            const char lo = f == Fn::LOWER ? 'A' : 'a', hi = char(lo + 25);
            const int by = f == Fn::LOWER ? 32 : -32;
            char* p = v.text.data();  // the text's own storage from here on
            for (std::size_t i = 0, len = v.text.size(); i < len; ++i)
                if (p[i] >= lo && p[i] <= hi) p[i] = char(p[i] + by);
            break;
        }
        case Fn::LTRIM:
            // The front or the back taken off copies nothing.
            v.text.erase(0, std::min(s.find_first_not_of(' '), s.size()));
            break;
        default:
            v.text.resize(trimmed_length(s));
            break;
    }
    v.kind = Kind::C;
}

}  // namespace korval::fn
