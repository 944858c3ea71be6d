// Macro substitution: each & followed by the name of a visible memory
// variable holding text is replaced by that text, in which substitution is
// applied in turn. Fields are never substituted and quotes are not looked at.
// A variable met again inside its own text (directly or through others)
// would be replaced without end: that is where substitution stops.
#include <cstring>

#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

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
    // Whether the variable of entry `v` is being replaced already: its text
    // would lead back to itself.
    bool in_chain(int v, int depth) const {
        for (int k = 1; k <= depth; ++k)
            if (S.mac.chain[k].entry == v) return true;
        return false;
    }

    // The texts being replaced, one inside the other, are kept in
    // S.mac.chain: the text given first, then each variable's text whose
    // name was met in the one before. A variable is in the chain at most
    // once (meeting it again inside its own text is the cut), so the chain
    // never holds more than one text per memory-variable entry.
    void run(std::string_view text) {
        SubstChain* chain = S.mac.chain;
        chain[0] = SubstChain{text, 0, -1};
        int depth = 0;
        while (depth >= 0) {
            SubstChain& f = chain[depth];
            const std::string_view t = f.text;
            if (f.pos >= t.size()) {
                --depth;
                continue;
            }
            const void* hit = std::memchr(t.data() + f.pos, '&', t.size() - f.pos);
            if (!hit) {
                append(t.substr(f.pos));
                f.pos = t.size();
                continue;
            }
            std::size_t amp = std::size_t(static_cast<const char*>(hit) - t.data());
            append(t.substr(f.pos, amp - f.pos));
            std::size_t q = amp + 1, e = q;
            while (e < t.size() && name_char(static_cast<unsigned char>(t[e]))) ++e;
            if (!stopped && e > q && name_start(static_cast<unsigned char>(t[q]))) {
                int v = mv_find(S, Name(t.substr(q, e - q)));
                if (v >= 0 && is_text(S.mv.e[v].val)) {
                    if (in_chain(v, depth) || depth + 1 >= kSubstChain) {
                        stop();
                    } else {
                        f.pos = (e < t.size() && t[e] == '.') ? e + 1 : e;
                        chain[++depth] = SubstChain{S.mv.e[v].val.text, 0, v};
                        continue;
                    }
                }
            }
            // Not replaced: the & stays and scanning goes on right after it.
            append("&");
            f.pos = q;
        }
    }
};

}  // namespace

std::string_view substitute_text(State& S, const MacroText& m) {
    if (m.simple) {
        const int v = mv_lookup(S.mv, m.name);
        if (v >= 0 && is_text(S.mv.e[v].val)) {
            const std::string_view value = S.mv.e[v].val.text;
            const std::string_view rest = m.text.substr(m.after);
            if (!holds_amp(value) && m.amp + value.size() + rest.size() <= kMaxText) {
                if (m.amp == 0 && rest.empty()) return value;
                const std::size_t n = m.amp + value.size() + rest.size();
                char* t = S.mac.short_text;
                if (n > MacroStore::kShort) {
                    S.mac.text.resize(n);
                    t = S.mac.text.data();
                }
                // (Short pieces: copied without a call.)
                char* d = t;
                for (std::size_t i = 0; i < m.amp; ++i) *d++ = m.text[i];
                if (value.size() <= 16) {
                    for (char c : value) *d++ = c;
                } else {
                    std::memcpy(d, value.data(), value.size());
                    d += value.size();
                }
                if (rest.size() <= 16) {
                    for (char c : rest) *d++ = c;
                } else {
                    std::memcpy(d, rest.data(), rest.size());
                }
                return std::string_view(t, n);
            }
        }
    }
    return substitute(S, m.text);
}

void mac_substitute_text(State& S, const MacroText& m) {
    const std::string_view result = substitute_text(S, m);
    set_c(push(S), result);
}

std::string_view substitute(State& S, std::string_view text) {
    const void* hit = text.empty() ? nullptr : std::memchr(text.data(), '&', text.size());
    if (!hit) return text;
    // The usual text: one & and a name, the name's variable holding a text
    // without an & of its own. It is that text between what stands before
    // the & and after the name (and its period), which hold no &.
    const std::size_t amp = std::size_t(static_cast<const char*>(hit) - text.data());
    std::size_t q = amp + 1, e = q;
    while (e < text.size() && name_char(static_cast<unsigned char>(text[e]))) ++e;
    if (e > q && name_start(static_cast<unsigned char>(text[q]))) {
        const std::size_t after = e < text.size() && text[e] == '.' ? e + 1 : e;
        const std::string_view rest = text.substr(after);
        const int v = mv_find(S, Name(text.substr(q, e - q)));
        if (v >= 0 && is_text(S.mv.e[v].val) && rest.find('&') == std::string_view::npos) {
            const std::string_view value = S.mv.e[v].val.text;
            if (value.find('&') == std::string_view::npos && value.size() <= kMaxText) {
                if (amp == 0 && rest.empty()) return value;
                if (amp + value.size() + rest.size() <= kMaxText) {
                    S.mac.text.assign(text.data(), amp);
                    S.mac.text.append(value);
                    S.mac.text.append(rest);
                    return S.mac.text;
                }
            }
        }
    }
    S.mac.text.clear();
    Substitution sub{S, S.mac.text};
    sub.run(text);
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
    const std::string_view result = substitute(S, v.text);
    v.text.assign(result.data(), result.size());
}

}  // namespace korval
