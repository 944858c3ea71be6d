// WORDWRAP's cutting of a running text (see cut.h).
#include "app/cut.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/state.h"
#include "runtime/values/trim.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

// SUBSTR takes a position as it is up to this one (as_position).
constexpr double kSubstrPositions = 32767;
// The set of kept lookups the cut's guard takes (State::guard).
constexpr int kCutGuard = 1;

// A number with a whole value in [lo, hi].
bool whole_in(const Value& v, double lo, double hi) {
    return v.kind == Kind::N && v.num >= lo && v.num <= hi && v.num == double(long(v.num));
}

// The position (from 1) of the last blank among the n characters at p; 0
// when none is a blank. Sixteen characters are looked at at a time, back
// from the end.
std::size_t last_blank(const char* p, std::size_t n) {
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (; n >= 16; n -= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, blanks)));
        if (found) return n - 16 + std::size_t(31 - __builtin_clz(found)) + 1;
    }
#endif
    while (n != 0 && p[n - 1] != ' ') --n;
    return n;
}

}  // namespace

bool wordwrap_cut(State& S, const CutNames& n, int depth) {
    if (!S.fast_paths) return false;
    // The arguments, as PARAMETERS would bind STRING, LM, RM and REMAINS:
    // four of them; a reference stands for its variable, anything else is
    // a Value of the parameter's own.
    Memvars& mv = S.mv;
    const Entry& act = mv.e[mv.current];
    if (act.nargs != 4) return false;
    const int base = act.arg_base;
    const int* ref = &S.stack.ref[base];
    const int rs = ref[0], rl = ref[1], rr = ref[2], rm_ = ref[3];
    // The names' lookups, kept; no field may stand for any of them.
    KeptNames& kept = S.guard[kCutGuard];
    if (!kept_fresh(S, kept, &n)) [[unlikely]] {
        const Name* all[] = {&n.string, &n.lm, &n.rm, &n.remains, &n.length, &n.place};
        keep_names(S, kept, &n, all, 6);
    }
    if (kept.field != 0) return false;
    // LENGTH and PLACE: the caller's variables where it has them (the
    // statements would assign those), else WORDWRAP's own, released unseen.
    const int elength = kept_visible(S, kept, 4), eplace = kept_visible(S, kept, 5);
    // No two may be the same variable (references can make them so): the
    // four arguments are those found distinct last time (the usual case:
    // each call passes them alike) or compared at once (a Value is a
    // variable of its own), LENGTH and PLACE (which usually do not exist)
    // only where they do.
    // (The four entries as they lie on the stack, read in two words.)
    std::uint64_t four[2];
    std::memcpy(four, ref, sizeof four);
    std::uint64_t* distinct = S.cut_entries;
    if (!(four[0] == distinct[0] && four[1] == distinct[1])) [[unlikely]] {
        const int r[4] = {rs, rl, rr, rm_};
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (r[a] >= 0 && r[a] == r[b]) return false;
        distinct[0] = four[0];
        distinct[1] = four[1];
    }
    if ((elength & eplace) >= 0) [[unlikely]] {  // not both -1: one of them exists
        for (const int r : {rs, rl, rr, rm_})
            if (r >= 0 && (r == elength || r == eplace)) return false;
        if (eplace >= 0 && eplace == elength) return false;
    }
    const Value& str = rs >= 0 ? mv.e[rs].val : S.stack.slot[base];
    const Value& lm = rl >= 0 ? mv.e[rl].val : S.stack.slot[base + 1];
    const Value& rm = rr >= 0 ? mv.e[rr].val : S.stack.slot[base + 2];
    // (REMAINS passed as a Value: what it is given goes unseen.)
    Value* rem = rm_ >= 0 ? &mv.e[rm_].val : nullptr;
    if (!is_text(str)) return false;
    // The margins: those found to fit last time (the usual case), or checked.
    if (lm.kind != Kind::N || rm.kind != Kind::N) return false;
    double* fit = S.cut_margins;
    if (!(lm.num == fit[0] && rm.num == fit[1])) {
        if (!whole_in(lm, 0, double(kMaxText)) || !whole_in(rm, 1, 2.0 * double(kMaxText)))
            return false;
        const double w = rm.num - lm.num;
        // PLACE + 1, the furthest position given to SUBSTR, is taken as it is.
        if (!(w >= 1 && w + 1 <= kSubstrPositions && lm.num + w <= double(kMaxText))) return false;
        fit[0] = lm.num;
        fit[1] = rm.num;
    }
    const double w = rm.num - lm.num;
    // Room for what the statements would make: the four parameters, and
    // LENGTH and PLACE where they are new.
    // (Room for six is the usual case, seen in one comparison.)
    if (mv.used + 6 > mv.capacity && mv.used + 4 + (elength < 0) + (eplace < 0) > mv.capacity)
        return false;
    if (!room_for(S, depth)) return false;

    // 12: REMAINS = TRIM(STRING), a part of the running text; 13 is LEN of it.
    // (REMAINS is given its value once the loop is over: nothing the loop
    // does can read it.)
    set_line(S, 12);
    // (A running text that ends in a character needs no search.)
    const std::string_view whole = str.text;
    const std::string_view t(
        whole.data(), !whole.empty() && whole.back() != ' ' ? whole.size() : trimmed_length(whole));
    // (Whole numbers that fit, as the guard found: converted in one step.)
    const std::size_t margin = std::size_t(long(lm.num)), width = std::size_t(long(w));
    std::size_t off = 0;  // the running text is t[off..]
    std::size_t place = 0;
    bool cut = false;
    for (;;) {
        // 14: LENGTH > RM - LM.
        // When this poll finds nothing to look at, its look stands for the
        // polls up to the output line's New line too, as nothing is done in
        // between.
        set_line(S, 14);
        const bool idle = con_idle(S);
        if (!idle) con_poll_keys(S);
        if (!(t.size() - off > width)) break;
        // 15 to 18: the search from W down to the last blank, one test
        // (and poll) at each position tried; below position 1 no blank
        // can come.
        set_line(S, 16);
        const std::size_t p = last_blank(t.data() + off, width);
        if (!idle) con_polls(S, width - p + 1);
        std::size_t take = p - 1, skip = p;
        if (p == 0) {  // split at the width; a blank right after it is the break
            take = width;
            skip = t[off + width] == ' ' ? width + 1 : width;
        }
        // 19 and 20.
        set_line(S, 19);
        // (take is at most the width, which the text past off exceeds.)
        con_margin_line(S, margin, std::string_view(t.data() + off, take), idle);
        off += skip;
        place = p;
        cut = true;
    }
    // 20 and 21 as the last pass left them, and 15 and 17's PLACE. The text
    // carried is a part of the running text's storage, at its end, where the
    // next line is joined to it in place (the join takes back the storage's
    // dead front when it needs the room).
    if (rem) {
        rem->kind = Kind::C;
        rem->text.assign(str.text, off, t.size() - off);
    }
    if (elength >= 0) set_n(S.mv.e[elength].val, double(t.size() - off), 10, 0);
    if (cut && eplace >= 0) {
        const int dec = std::min(int(std::max(lm.dec, rm.dec)), 9);
        set_n(S.mv.e[eplace].val, double(place), arith_width(double(place), dec), dec);
    }
    return true;
}

}  // namespace korval
