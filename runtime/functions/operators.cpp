// The operators of the expression language: arithmetic with the display
// attributes of its results, date arithmetic, the two text joins, the
// comparisons, $ and the logical operators.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/functions/direct.h"
#include "runtime/functions/internal.h"
#include "runtime/values/trim.h"

namespace korval {

namespace {

using namespace fn;

// The subject a type error of the operator is reported with. `==` shares
// the comparison of `=` and its reports; `#` and `!=` are `<>`.
std::string_view subject_of(Op op) {
    switch (op) {
        case Op::Neg:
            return "negate";
        case Op::Add:
            return "+";
        case Op::Sub:
            return "-";
        case Op::Mul:
            return "*";
        case Op::Div:
            return "/";
        case Op::Mod:
            return "%";
        case Op::Pow:
            return "**";
        case Op::Eq:
        case Op::ExactEq:
            return "=";
        case Op::Ne:
            return "<>";
        case Op::Lt:
            return "<";
        case Op::Gt:
            return ">";
        case Op::Le:
            return "<=";
        case Op::Ge:
            return ">=";
        case Op::Contains:
            return "$";
        case Op::Not:
            return ".NOT.";
        case Op::And:
            return ".AND.";
        case Op::Or:
            return ".OR.";
    }
    return "";
}

// The left operand becomes the arithmetic result x with `dec` decimals
// (at most 9) and the width that the size of x calls for; the right operand
// is dropped. A result that is not a finite number is reported and the left
// operand stays as it was.
void put_arith(State& S, double x, int dec) {
    if (std::isfinite(x) || number_ok(S, x)) {
        dec = std::min(dec, 9);
        set_n(arg(S, 2, 0), x, direct::arith_result_width(x, dec), dec);
    }
    drop(S, 1);
}

using direct::date_plus;

void op_add(State& S) {
    Value& l = arg(S, 2, 0);
    Value& r = arg(S, 2, 1);
    if (is_num(l) && is_num(r)) {
        put_arith(S, l.num + r.num, std::max(l.dec, r.dec));
    } else if (is_text(l) && is_text(r)) {
        // A join past the longest text is reported and cut to it.
        const std::size_t room = kMaxText - std::min(l.text.size(), kMaxText);
        if (r.text.size() > room) {
            report(S, ErrClass::System, "memory fault");
            l.text.resize(std::min(l.text.size(), kMaxText));
            l.text.append(r.text.data(), room);
        } else {
            l.text.append(r.text);
        }
        l.kind = Kind::C;
        drop(S, 1);
    } else if (is_date(l) && is_num(r)) {
        set_d(l, date_plus(l.num, r.num));
        drop(S, 1);
    } else if (is_num(l) && is_date(r)) {
        set_d(l, date_plus(r.num, l.num));
        drop(S, 1);
    } else {
        type_error(S, "+", 2);
    }
}

void op_sub(State& S) {
    Value& l = arg(S, 2, 0);
    Value& r = arg(S, 2, 1);
    if (is_num(l) && is_num(r)) {
        put_arith(S, l.num - r.num, std::max(l.dec, r.dec));
    } else if (is_text(l) && is_text(r)) {
        // The left text's trailing spaces move behind the right text.
        std::size_t keep = trimmed_length(l.text);
        std::size_t blanks = l.text.size() - keep;
        l.text.resize(keep);
        l.text += r.text;
        l.text.append(blanks, ' ');
        limit_text(S, l.text);
        l.kind = Kind::C;
        drop(S, 1);
    } else if (is_date(l) && is_date(r)) {
        // A distance to or from the empty date is 0: it has no place in time.
        double days = (l.num == kEmptyDate || r.num == kEmptyDate) ? 0.0 : l.num - r.num;
        set_n(l, days, 10, 0);
        drop(S, 1);
    } else if (is_date(l) && is_num(r)) {
        set_d(l, date_plus(l.num, -r.num));
        drop(S, 1);
    } else {
        type_error(S, "-", 2);
    }
}

// *, /, % and ** on two numbers.
void op_numeric(State& S, Op op) {
    Value& l = arg(S, 2, 0);
    Value& r = arg(S, 2, 1);
    if (!is_num(l) || !is_num(r)) {
        type_error(S, subject_of(op), 2);
        return;
    }
    double a = l.num, b = r.num;
    switch (op) {
        case Op::Mul:
            put_arith(S, a * b, l.dec + r.dec);
            break;
        case Op::Div:
            if (b == 0) {
                report(S, ErrClass::System, "divide by zero");
                drop(S, 1);
            } else {
                put_arith(S, a / b, 2);
            }
            break;
        // fmod is a - |b| * trunc(a / |b|) computed exactly; its sign is a's.
        case Op::Mod:
            put_arith(S, b == 0 ? 0.0 : std::fmod(a, std::fabs(b)), 2);
            break;
        default:
            put_arith(S, std::pow(a, b), 2);
            break;
    }
}

// Text order over the right operand's length: the left text may go on past
// it, but a left text that ends first is the smaller.
int compare_text(std::string_view l, std::string_view r) {
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i >= l.size()) return -1;
        unsigned char a = static_cast<unsigned char>(l[i]);
        unsigned char b = static_cast<unsigned char>(r[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// The order of two Values of a comparable pair in `order` (-1, 0, 1);
// false for a pair that cannot be compared.
bool compare(const Value& l, const Value& r, int& order) {
    if ((is_num(l) && is_num(r)) || (is_date(l) && is_date(r))) {
        order = l.num < r.num ? -1 : l.num > r.num ? 1 : 0;
    } else if (is_text(l) && is_text(r)) {
        order = compare_text(l.text, r.text);
    } else if (is_logical(l) && is_logical(r)) {
        order = int(l.logical) - int(r.logical);
    } else {
        return false;
    }
    return true;
}

bool exact_equal(const Value& l, const Value& r, bool& equal) {
    if (is_text(l) && is_text(r)) {
        equal = l.text == r.text;
        return true;
    }
    if (is_num(l) && is_num(r)) {
        equal = l.num == r.num || std::fabs(l.num - r.num) < std::fabs(l.num) * 1e-12;
        return true;
    }
    int order = 0;
    if (!compare(l, r, order)) return false;
    equal = order == 0;
    return true;
}

// The comparisons and $. After a type error the result is false.
void op_compare(State& S, Op op) {
    Value& l = arg(S, 2, 0);
    Value& r = arg(S, 2, 1);
    bool truth = false;
    bool ok = true;
    int order = 0;
    if (op == Op::ExactEq) {
        ok = exact_equal(l, r, truth);
    } else if (op == Op::Contains) {
        ok = is_text(l) && is_text(r);
        if (ok) truth = !l.text.empty() && r.text.find(l.text) != std::string::npos;
    } else if ((ok = compare(l, r, order))) {
        switch (op) {
            case Op::Eq:
                truth = order == 0;
                break;
            case Op::Ne:
                truth = order != 0;
                break;
            case Op::Lt:
                truth = order < 0;
                break;
            case Op::Gt:
                truth = order > 0;
                break;
            case Op::Le:
                truth = order <= 0;
                break;
            default:
                truth = order >= 0;
                break;
        }
    }
    if (!ok) report(S, ErrClass::Type, subject_of(op));
    set_l(l, ok && truth);
    drop(S, 1);
}

void op_logical(State& S, Op op) {
    Value& l = arg(S, 2, 0);
    Value& r = arg(S, 2, 1);
    if (!is_logical(l) || !is_logical(r)) {
        type_error(S, subject_of(op), 2);
        return;
    }
    l.logical = op == Op::And ? (l.logical && r.logical) : (l.logical || r.logical);
    drop(S, 1);
}

}  // namespace

void apply_op(State& S, Op op) {
    switch (op) {
        case Op::Neg: {
            Value& v = peek(S);
            if (is_num(v))
                v.num = -v.num;
            else
                report(S, ErrClass::Type, "negate");
            break;
        }
        case Op::Not: {
            Value& v = peek(S);
            if (is_logical(v))
                v.logical = !v.logical;
            else
                report(S, ErrClass::Type, ".NOT.");
            break;
        }
        case Op::Add:
            op_add(S);
            break;
        case Op::Sub:
            op_sub(S);
            break;
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
        case Op::Pow:
            op_numeric(S, op);
            break;
        case Op::And:
        case Op::Or:
            op_logical(S, op);
            break;
        default:
            op_compare(S, op);
            break;
    }
}

}  // namespace korval
