// The shared pieces of operators and functions.
#include <cmath>

#include "runtime/functions/internal.h"

namespace korval {

// Limits numbers and texts to what operators and functions can hold, reporting overlong text and
// non-finite numbers on the way.
int as_count(double x) {
    if (std::isnan(x)) return 0;
    double a = std::fabs(x);
    // The limit comes before the cast because converting a double beyond int's range is undefined;
    // -3.7 gives 3.
    if (a >= 65535.0) return 65535;
    return int(a);
}

namespace fn {

void type_error(State& S, std::string_view subject, int n) {
    report(S, ErrClass::Type, subject);
    // With n = 3 two Values go and the first stays as the result; with n = 1 none goes.
    drop(S, n - 1);
}

Value& result_slot(State& S, int n) {
    return n > 0 ? arg(S, n, 0) : push(S);
}

void limit_text(State& S, std::string& s) {
    if (s.size() <= kMaxText) return;
    report(S, ErrClass::System, "memory fault");
    s.resize(kMaxText);
}

void limit_text(State& S, SharedText& s) {
    if (s.size() <= kMaxText) return;
    report(S, ErrClass::System, "memory fault");
    s.resize(kMaxText);
}

bool number_ok(State& S, double x) {
    if (std::isfinite(x)) return true;
    report(S, ErrClass::System, std::isnan(x) ? "numeric domain" : "numeric overflow");
    return false;
}

}  // namespace fn

}  // namespace korval
