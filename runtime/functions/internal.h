// Pieces shared by the operators and the built-in functions: argument access,
// the type-error fallback, the text-length bound and the checks on computed
// numbers. Not part of the interface the rest of the runtime uses.
#pragma once

#include <string>
#include <string_view>

#include "runtime/functions/direct.h"
#include "runtime/functions/functions.h"
#include "runtime/model.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"

namespace korval::fn {

// Argument i (0 = the first, deepest on the stack) of an operation on n Values.
inline Value& arg(State& S, int n, int i) {
    return peek(S, n - 1 - i);
}

inline bool is_num(const Value& v) {
    return v.kind == Kind::N;
}
inline bool is_date(const Value& v) {
    return v.kind == Kind::D;
}
inline bool is_logical(const Value& v) {
    return v.kind == Kind::L;
}

// Reports Type conflict in `subject` and leaves the first of the n operands
// as the result (the others are dropped).
void type_error(State& S, std::string_view subject, int n);

// Leaves the first of the n operands, which holds the result, and drops the rest.
inline void finish(State& S, int n) {
    drop(S, n - 1);
}

// The result slot of an operation on n Values: the first operand's slot, or
// a new slot when there is no operand.
Value& result_slot(State& S, int n);

// Bounds a text that is about to become a character Value: a text longer
// than kMaxText is reported as System error "memory fault" and cut to kMaxText.
void limit_text(State& S, std::string& s);
void limit_text(State& S, SharedText& s);

// Checks a computed number before it becomes a result: an infinite result is
// reported as System error "numeric overflow", an undefined one (not a
// number) as "numeric domain". Answers true when x may be used; after a
// report the caller leaves its first operand as the result.
bool number_ok(State& S, double x);

// Handlers of the function groups. Each takes its n arguments from the stack
// and leaves one result (see functions.h). Arguments have been counted by
// the caller against the function table.
void fn_text(State& S, Fn f, int n);    // text functions (text.cpp)
void fn_number(State& S, Fn f, int n);  // numeric functions (number.cpp)
void fn_date(State& S, Fn f, int n);    // dates and the clock (date.cpp)
void fn_state(State& S, Fn f, int n);   // console, tables, procedures (state.cpp)
void fn_transform(State& S, int n);     // TRANSFORM (transform.cpp)

// Day numbers of the first and the last date a date Value may hold
// (1900-01-01 and 2099-12-31, as day_number gives them).
constexpr double first_day() {
    return direct::kFirstDay;
}
constexpr double last_day() {
    return direct::kLastDay;
}

}  // namespace korval::fn
