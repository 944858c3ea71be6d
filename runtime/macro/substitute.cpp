// Macro substitution: each & followed by the name of a visible memory
// variable holding text is replaced by that text, in which substitution is
// applied in turn. Fields are never substituted and quotes are not looked at.
#include <cstring>

#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"

namespace korval {

namespace {

// Nested replacements allowed before a text is taken to lead back to itself.
constexpr int kSubstDepth = 32;

struct Substitution {
    State& S;
    std::string& out;
    bool stopped = false;  // after the fault: no more replacements, output capped

    void stop() {
        if (stopped) return;
        stopped = true;
        report(S, ErrClass::Macro, "fault");
    }
    void append(std::string_view s) {
        std::size_t room = kMaxText - out.size();
        if (s.size() > room) {
            out.append(s.data(), room);
            stop();
            return;
        }
        out.append(s.data(), s.size());
    }

    void run(std::string_view t, int depth) {
        std::size_t i = 0;
        while (i < t.size()) {
            const void* hit = std::memchr(t.data() + i, '&', t.size() - i);
            if (!hit) {
                append(t.substr(i));
                return;
            }
            std::size_t amp = std::size_t(static_cast<const char*>(hit) - t.data());
            append(t.substr(i, amp - i));
            std::size_t q = amp + 1, e = q;
            while (e < t.size() && name_char(static_cast<unsigned char>(t[e]))) ++e;
            if (!stopped && e > q && name_start(static_cast<unsigned char>(t[q]))) {
                int v = mv_find(S, Name(t.substr(q, e - q)));
                if (v >= 0 && is_text(S.mv.e[v].val)) {
                    if (depth == kSubstDepth) {
                        stop();
                    } else {
                        run(S.mv.e[v].val.text, depth + 1);
                        i = (e < t.size() && t[e] == '.') ? e + 1 : e;
                        continue;
                    }
                }
            }
            // Not replaced: the & stays and scanning goes on right after it.
            append("&");
            i = q;
        }
    }
};

}  // namespace

std::string_view substitute(State& S, std::string_view text) {
    if (text.empty() || std::memchr(text.data(), '&', text.size()) == nullptr) return text;
    S.mac.text.clear();
    Substitution sub{S, S.mac.text};
    sub.run(text, 0);
    return S.mac.text;
}

void mac_substitute(State& S) {
    Value& v = peek(S);
    if (!is_text(v)) {
        report(S, ErrClass::Macro, "type");
        return;
    }
    v.kind = Kind::C;
    // Only an & followed by the start of a name can be replaced.
    const std::string_view t = v.text;
    std::size_t at = t.find('&');
    while (at != std::string_view::npos &&
           !(at + 1 < t.size() && name_start(static_cast<unsigned char>(t[at + 1]))))
        at = t.find('&', at + 1);
    if (at == std::string_view::npos) return;
    substitute(S, v.text);
    v.text.assign(S.mac.text.data(), S.mac.text.size());
}

}  // namespace korval
