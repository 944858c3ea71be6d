// Read field: the bytes of a field of the current record as a Value.
#include <cstring>

#include "runtime/state.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"

namespace korval {

void tab_push_field(State& S, int area, int field) {
    WorkArea& a = S.tab.area[area];
    const Field& f = a.fields[std::size_t(field)];
    const char* p = a.record.data() + f.offset;
    std::size_t len = std::size_t(f.length);
    Value& v = push(S);
    switch (f.type) {
        case 'C': {
            const void* nul = std::memchr(p, 0, len);
            set_c(v, std::string_view(p, nul ? std::size_t(static_cast<const char*>(nul) - p) : len));
            break;
        }
        case 'N': set_n(v, leading_number(std::string_view(p, len)), f.length, f.dec); break;
        case 'L': set_l(v, len > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y')); break;
        case 'D': {
            if (len < 8 || (p[0] == ' ' && p[1] == ' ' && p[3] == ' ' && p[4] == ' ' && p[6] == ' ' &&
                            p[7] == ' ')) {
                set_d(v, kEmptyDate);
                break;
            }
            auto num = [&](int from, int n) {
                int x = 0;
                for (int i = 0; i < n; ++i) {
                    char c = p[from + i];
                    if (c >= '0' && c <= '9') x = x * 10 + (c - '0');
                }
                return x;
            };
            int y = num(0, 4), m = num(4, 2), d = num(6, 2);
            if (y < 100) y += 1900;
            set_d(v, day_number(y, m, d));
            break;
        }
        default:  // M: the memo text is read by the memo layer
            set_c(v, "");
            v.kind = Kind::M;
            break;
    }
}

}  // namespace korval
