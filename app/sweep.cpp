// MREPLACE's sweep over a line (see sweep.h).
//
// A pass of loop 30 replaces the first & of the text and its word by the
// word's value. Since the text before the first & holds no &, and a value
// without an & brings none in, the text after a pass is the text before the
// next & (the front, with the values put in) followed by the rest of the
// line as it was. The sweep holds NEWSTRING in that form: the front in
// NEWSTRING's own Value, the rest as a part of the text it had when the
// sweep began, so that nothing is copied twice; TSTRING is the front as it
// stood after its pass. The procedure's own variables are held here, and
// written into the memory variables only when something could read them.
#include "app/sweep.h"

#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/macro/join.h"
#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/values/trim.h"

namespace korval {

namespace {

// SUBSTR takes a position as it is up to this one (as_position).
constexpr std::size_t kSubstrPositions = 32767;
constexpr std::size_t npos = SharedText::npos;
static_assert(kSubstrPositions <= kMaxText + 1);

// The procedure's own variables, in the order the statements create them.
enum Own { kCpointer, kBegMacro, kLl, kEndMacro, kMacro, kTstring, kOwn };
// The set of kept lookups the sweep's guard takes (State::guard).
constexpr int kSweepGuard = 0;

// A position or a length as a number. (Every one is far below 2^63, so it
// converts as a signed number, in one step.)
inline double num(std::size_t x) {
    return double(std::int64_t(x));
}

// Whether polls now would find nothing to look at (what con_poll and
// con_polls look at first). Then the polls of a pass, with nothing done
// between them that anyone could see, are one look, as con_polls makes the
// polls of a run: nothing can come meanwhile but an ending signal, which the
// next pass finds as one of them would have.
inline bool polls_find_nothing(State& S) {
    return S.con.nkeys == 0 && host_polls_nothing(S.host);
}

// TRIM of a text on its bytes, answering whether the text holds an & (TRIM
// takes off blanks only, so before and after it tell the same). A text kept
// in its Value is looked at in one load of all its room, the characters
// past its length masked off.
inline bool trim_holds_amp(SharedText& t) {
#if defined(__SSE2__)
    static_assert(SharedText::kSmall == 16);
    if (const char* s = t.small_chars()) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned in = (1u << t.size()) - 1;  // (size() <= 16)
        const unsigned other =
            ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(' ')))) & in;
        const unsigned amps =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('&')))) & in;
        t.resize(other ? std::size_t(32 - __builtin_clz(other)) : 0);
        return amps != 0;
    }
#endif
    t.resize(trimmed_length(t));
    return holds_amp(t.view());
}

// TRIM of a value read as its n parts (at v): the blanks taken off the
// last ones, the total length `len` with them. Answers how many parts are
// left (those trimmed to nothing are dropped).
inline int trim_parts(TextPart* v, int n, std::size_t& len) {
    for (; n > 0; --n) {
        TextPart& t = v[n - 1];
        if (t.n != 0 && t.p[t.n - 1] != ' ') break;  // (the usual last part)
        const std::size_t k = trimmed_length(std::string_view(t.p, t.n));
        len -= t.n - k;
        t.n = k;
        if (k != 0) break;
    }
    return n;
}

// Whether a text has storage that no other text uses, with room for more
// than a Value holds in itself. (A text without storage holds its
// characters in itself, and can grow no further there.)
bool own_room(const SharedText& t) {
    return t.owns_storage() && t.capacity() > SharedText::kSmall;
}

// The scan of a line kept in State, made now where none is kept; nullptr
// for a short line (held in its Value, so that it has no place to tell it
// by), which is scanned as it comes.
ScannedText* scanned(State& S, const SharedText& line) {
    if (line.size() <= SharedText::kSmall) return nullptr;
    // Two slots for each place a text may stand at, the one not taken last
    // taken for a new text.
    const auto at = std::uint64_t(reinterpret_cast<std::uintptr_t>(line.data()));
    const std::size_t set = std::size_t((at * 0x9E3779B97F4A7C15ULL) >> 40) % (kScannedTexts / 2);
    ScannedText* two = &S.sweep_lines.slot[2 * set];
    for (int w = 0; w < 2; ++w) {
        const SharedText& held = two[w].text;  // (read only: the same storage)
        if (held.data() == line.data() && held.size() == line.size()) [[likely]] {
            two[0].newer = w == 0;
            return &two[w];
        }
    }
    ScannedText& l = two[two[0].newer ? 1 : 0];
    two[0].newer = &l == &two[0];
    l.text = line;
    const std::string_view t = line.view().substr(0, trimmed_length(line));
    l.trimmed = std::uint32_t(t.size());
    l.count = 0;
    std::size_t a = t.find('&');
    for (; a != npos && l.count < kScanMacros; a = t.find('&', a + 1)) {
        const std::size_t b = t.find(' ', a);
        l.amp[l.count] = std::uint32_t(a);
        l.blank[l.count] = std::uint32_t(b == npos ? t.size() : b);
        l.kept[l.count] = nullptr;
        l.area[l.count] = -1;
        l.never_parts[l.count] = false;
        ++l.count;
    }
    l.all = a == npos;
    l.unjoined = l.all && l.trimmed < kSubstrPositions ? 0 : 1u << kScanMacros;
    // Words the line in one go never takes, whatever their steps: an & that
    // ends the line (no macro: the passes end there) and a word that holds
    // another & (substituted further).
    for (int i = 0; i < l.count; ++i)
        if (l.amp[i] + 1 >= l.trimmed || (i + 1 < l.count && l.amp[i + 1] < l.blank[i]))
            l.unjoined |= 1u << i;
    return &l;
}

// Whether kept steps found for the line's word i before are still those of
// its text: their slot has not been written since. (The line's text, held by
// the scan, does not change, nor does its word.)
bool still_kept(const ScannedText& l, int i) {
    const CachedTranslation* c = l.kept[i];
    return c && c->writes == l.writes[i];
}

// The kept steps of the line's word i, looked up anew (`word` gives the
// word's text), and kept in the scan; nullptr where there are none.
template <class Word>
CachedTranslation* look_up_word(State& S, ScannedText& l, int i, const Word& word) {
    CachedTranslation* c = mac_kept(S, word());
    l.kept[i] = c;
    if (c) {
        l.writes[i] = c->writes;
        l.area[i] = -1;  // what they read is looked at anew
    }
    return c;
}

// Whether the steps p of the line's word i read one of the names (those
// of the procedure), as the scan keeps it for the current work area's
// fields, with whether they read any memory variable.
// (With whether the word's value may be read as its parts: kept steps of
// the join form that call no procedure, see no caller and read none of the
// names.)
[[gnu::noinline]] void look_at_word(State& S, const SweepNames& names, ScannedText& l, int i,
                                    const CachedTranslation& c) {
    const Program& p = c.prog;
    l.reads[i] = steps_read_any(S, p, names.vars, 2 + kOwn);
    l.vars[i] = steps_read_variables(S, p);
    l.joins[i] = c.join.count != 0 && !p.calls_procedure && !p.sees_caller && !l.reads[i];
    l.never_parts[i] = false;
    l.fields[i] = current_fields(S);
    l.area[i] = S.tab.current;
}
// Whether what the scan keeps for the line's word i holds for the current
// work area's fields.
bool looked_at_now(State& S, const ScannedText& l, int i) {
    return l.fields[i] == current_fields(S) && l.area[i] == S.tab.current;
}
// Where the value of the line's word i, whose kept steps c are of the join
// form, was not read as its parts (their names just given symbols): whether
// a name a part reads as character text is a field of another type (a memo
// field, say), which never reads so; kept in the scan for the current
// fields. (The passes then run the steps at once, as they would after the
// try.)
[[gnu::noinline]] void note_never_parts(State& S, ScannedText& l, int i,
                                        const CachedTranslation& c) {
    if (!looked_at_now(S, l, i)) return;
    const JoinForm& j = c.join;
    for (int k = 0; k < j.count; ++k) {
        if (j.piece[k].kind != JoinKind::Chars) continue;
        Symbol& y = S.mv.sym[j.sym[k]];
        const int f = sym_field(S, y);
        if (f >= 0 && S.tab.area[y.area].fields[std::size_t(f)].type != 'C') {
            l.never_parts[i] = true;
            return;
        }
    }
}
bool word_reads_names(State& S, const SweepNames& names, ScannedText& l, int i,
                      const CachedTranslation& c) {
    if (!looked_at_now(S, l, i)) [[unlikely]]
        look_at_word(S, names, l, i, c);
    return l.reads[i];
}
// Whether the value of the line's word i, whose kept steps c are, may be
// read as its parts (see look_at_word).
bool word_joins(State& S, const SweepNames& names, ScannedText& l, int i,
                const CachedTranslation& c) {
    if (!looked_at_now(S, l, i)) [[unlikely]]
        look_at_word(S, names, l, i, c);
    return l.joins[i];
}

// What the guard finds: the entry of NEWSTRING and those of the own
// variables (bit k of `exists`: own[k] exists, and holds its entry; the
// others are not set), and the state the sweep begins from: CPOINTER, and from the
// start the line's scan (or nullptr) and how it is swept (`go`): in passes,
// as a line that holds no & at all (with its trimmed length, fewer than
// SUBSTR's positions), or tried in one go first. From the start, a line
// with a scan and a macro (`held`): NEWSTRING's Value holds an empty text,
// and its text is the first `trimmed` characters of STRING's (the sweep
// holds them as the rest of the text); it is tried in one go unless its
// scan marks a word.
enum class Go : std::uint8_t { Passes, Plain, Whole };
struct Guard {
    int ns;
    int own[kOwn];
    unsigned exists = 0;
    bool unbound = false;  // from the call: the parameters are not bound yet
    double cp;
    ScannedText* line = nullptr;
    Go go = Go::Passes;
    bool held = false;
    std::size_t trimmed;
    const SharedText* string = nullptr;  // STRING's text, from the call or the start
};

struct Sweep {
    Sweep(State& s, const SweepNames& n, Guard& g, SweepFrom from)
        : S(s),
          names(n),
          ns(g.ns),
          nsv(s.mv.e[g.ns].val),
          own(g.own),
          exists(g.exists),
          unbound(g.unbound),
          cp(g.cp),
          line(g.line) {
        if (from != SweepFrom::Head) assigned = 1u << kCpointer;
        if (g.held) {
            rest.assign(*g.string, 0, g.trimmed);
            split = true;
        } else {
            rest = nsv.text;
        }
    }
    State& S;
    const SweepNames& names;
    // (Members without an initial value are set before they are read.)
    int ns;      // the entry of NEWSTRING
    Value& nsv;  // its Value (the table's entries stay where they are)
    // The entries of the own variables (set for those that exist; the
    // guard's, taken over); bit k of `exists`: own[k] exists, of
    // `assigned`: the statements have assigned it by now (its Value then is
    // held here).
    int* own;
    unsigned exists = 0, assigned = 0;
    // Swept from the call, with the parameters not bound yet: they are
    // bound (as statement 27 binds them) before anything could see them.
    bool unbound;
    double cp;
    std::size_t bm, ll, em;  // (read only once `assigned` has them)
    SharedText mac, ts;
    // MACRO's text is rest[mac_at..] (mac_len characters) while mac_behind.
    std::size_t mac_at, mac_len;
    bool mac_behind = false;
    // NEWSTRING's text is front + rest[pos..] while `split`, where the
    // front is the text of NEWSTRING's Value; otherwise that Value holds
    // all of it, and rest is the same text (pos 0). TSTRING is the first
    // ts_len characters of the front while ts_behind.
    SharedText rest;
    std::size_t pos = 0, ts_len;
    bool split = false, ts_behind = false;
    // While rest is the line as the sweep began with it (trimmed), its scan:
    // the pass to come replaces its & number `next`.
    ScannedText* line = nullptr;
    int next = 0;

    Value& at(int entry) { return S.mv.e[entry].val; }

    // NEWSTRING in full, and TSTRING's and MACRO's texts taken.
    void catch_up() {
        if (mac_behind) {
            mac.assign(rest, mac_at, mac_len);
            mac_behind = false;
        }
        Value& t = nsv;
        if (split) {
            t.text.append(rest.view().substr(pos));
            rest = t.text;
            pos = 0;
            split = false;
            line = nullptr;
        }
        if (ts_behind) {
            ts.assign(t.text, 0, ts_len);
            ts_behind = false;
        }
    }

    // The parameters bound, where the sweep began at the call: before the
    // own variables are created (they come after them, as in the
    // statements) and before anything that could read them runs.
    void bind() {
        if (!unbound) return;
        unbound = false;
        const Name params[2] = {names.vars[0], names.vars[1]};
        bind_parameters(S, params, 2);
    }

    // Every variable as the statements hold it now; with `create`, the own
    // variables assigned so far are created (in order) where they do not
    // exist yet (the parameters bound first), else only those that exist are
    // written.
    void settle(bool create) {
        if (create) bind();
        catch_up();
        for (unsigned todo = create ? assigned : assigned & exists; todo != 0; todo &= todo - 1) {
            const int k = __builtin_ctz(todo);
            if (!(exists & (1u << k))) {
                mv_store(S, names.vars[2 + k]);
                own[k] = mv_find(S, names.vars[2 + k]);
                exists |= 1u << k;
            }
            Value& v = at(own[k]);
            switch (k) {
                case kCpointer:
                    set_int(v, cp);
                    break;
                case kBegMacro:
                    set_int(v, num(bm));
                    break;
                case kLl:
                    set_int(v, num(ll));
                    break;
                case kEndMacro:
                    set_int(v, num(em));
                    break;
                case kMacro:
                    v.kind = Kind::C;
                    v.text = mac;
                    break;
                default:
                    v.kind = Kind::C;
                    v.text = ts;
                    break;
            }
        }
    }

    // Before steps run: what they could read brought up to date.
    void before_steps(const CachedTranslation& c) {
        const Program& p = c.prog;
        if (p.sees_caller || reads_own(c)) {
            settle(true);
        } else if (split || ts_behind) {
            // (Steps that read no memory variable, as the scan keeps it for
            // the word, cannot read NEWSTRING.)
            if ((!line || line->vars[next]) && steps_may_read(S, p, &ns, 1)) catch_up();
        }
    }

    // Whether the steps read one of the own variables (for the word of the
    // line's & number `next`, as the scan keeps it, with whether they read
    // any memory variable).
    bool reads_own(const CachedTranslation& c) {
        if (!line) return steps_read_any(S, c.prog, names.vars, 2 + kOwn);
        return word_reads_names(S, names, *line, next, c);
    }
    // The kept steps of a word (that of the line's & number `next`, as the
    // scan keeps them), or nullptr.
    // (`word` gives the word's text, looked at only where the steps are
    // not known.)
    template <class Word>
    CachedTranslation* kept_for(const Word& word) {
        if (line && next < line->count) {
            if (still_kept(*line, next)) return line->kept[next];
            return look_up_word(S, *line, next, word);
        }
        line = nullptr;
        return mac_kept(S, word());
    }

    // Where the pass reads the value of the line's word number `next` as
    // its parts, as the line in one go reads it (see whole_line), the mark
    // that the line in one go failed at it taken off. (Steps that see no
    // caller were looked at by reads_own.)
    [[gnu::noinline]] void joined_again(const CachedTranslation& kept, const JoinedText& parts) {
        if (next < line->count && !parts.amp && !kept.prog.sees_caller && !line->reads[next])
            line->unjoined &= ~(1u << next);
    }

    // A pass whose text would be past the longest (see run): the
    // statements' joins report it and cut the text; they are made as the
    // statements make them, on the value on top of the stack (above the
    // pending one where `above`).
    [[gnu::noinline]] void join_past_longest(bool above, bool inner, std::size_t before,
                                             std::size_t stop) {
        if (above) {
            peek(S, 1).text.swap(peek(S).text);  // (the kind of the one below is C)
            drop(S);
        }
        settle(true);
        Value& p = push(S);
        p.kind = Kind::C;
        p.text.assign(nsv.text, 0, before);
        std::swap(peek(S, 1), peek(S));
        apply_op(S, Op::Add);
        if (inner) {
            mv_store(S, names.vars[2 + kTstring]);
            own[kTstring] = mv_find(S, names.vars[2 + kTstring]);
            exists |= 1u << kTstring;
            pop_into(S, at(own[kTstring]));
            ts = at(own[kTstring]).text;
            assigned |= 1u << kTstring;
            set_line(S, 47);
            push_copy(S, at(own[kTstring]));
            push_copy(S, nsv);
            set_int(push(S), num(stop));
            call_function(S, Fn::SUBSTR, 2);
            apply_op(S, Op::Add);
        }
        pop_into(S, nsv);
        rest = nsv.text;
        line = nullptr;
    }

    SweepEnd run();
    // At the end: the variables as the statements leave them. When the loop
    // is over, the procedure returns: its own variables that do not exist
    // yet would be released unseen.
    SweepEnd end(SweepEnd e) {
        const bool create = e != SweepEnd::LoopEnded;
        if (create) bind();  // the statements go on from here
        // (MACRO's and TSTRING's texts are needed only where the variables
        // are written.)
        if (!create && !(exists & (1u << kMacro))) mac_behind = false;
        if (!create && !(exists & (1u << kTstring))) ts_behind = false;
        if (ts_behind || mac_behind || (assigned & (create ? ~0u : exists)) != 0) {
            settle(create);
        } else if (split && (pos != rest.size() || !nsv.text.owns_storage())) {
            // NEWSTRING in full, nothing else to write. (Nothing is appended
            // to a text of its own; one whose storage is shared gets storage
            // of its own where the append would give it that.)
            nsv.text.append(rest.view().data() + pos, rest.size() - pos);
        }
        return e;
    }
};

// The lookups of the names the guard checks, worked out anew (kept apart
// from the guard, which finds them kept at almost every call).
[[gnu::noinline]] void keep_sweep_names(State& S, KeptNames& kept, const SweepNames& names) {
    const Name* all[2 + kOwn];
    for (int k = 0; k < 2 + kOwn; ++k) all[k] = &names.vars[k];
    keep_names(S, kept, &names, all, 2 + kOwn);
}

// The preconditions (see sweep.h), and the state the sweep begins from (from
// the start, statements 28 and 29 carried out).
bool guard(State& S, const SweepNames& names, int depth, SweepFrom from, Guard& g) {
    // The names' lookups, kept: STRING, NEWSTRING, then the own variables.
    KeptNames& kept = S.guard[kSweepGuard];
    if (!kept_fresh(S, kept, &names)) [[unlikely]]
        keep_sweep_names(S, kept, names);
    // No field may stand for a name the statements read (MACRO is only
    // substituted, which fields never are; STRING is read at the start).
    const std::uint32_t read = ~(1u << (2 + kMacro)) & ~(from == SweepFrom::Head ? 1u : 0u);
    if (kept.field & read) return false;
    // STRING and NEWSTRING: from the call, the arguments they would be
    // bound to (a reference stands for its variable; a Value is STRING's
    // own); else the variables they find.
    const bool call = from == SweepFrom::Call;
    int str, ns;
    const Value* string = nullptr;
    if (call) {
        const Entry& a = S.mv.e[S.mv.current];
        if (a.nargs != 2) return false;
        str = S.stack.ref[a.arg_base];
        ns = S.stack.ref[a.arg_base + 1];
        string = str >= 0 ? &S.mv.e[str].val : &S.stack.slot[a.arg_base];
    } else {
        str = kept_visible(S, kept, 0);
        ns = kept_visible(S, kept, 1);
        if (str >= 0) string = &S.mv.e[str].val;
    }
    g.ns = ns;
    g.unbound = call;
    int* own = g.own;
    int missing = kOwn, all = -1;
    for (int k = 0; k < kOwn; ++k) all &= kept_visible(S, kept, 2 + k);
    if (all != -1) {
        // (The usual case, none of them visible, aside.)
        missing = 0;
        for (int k = 0; k < kOwn; ++k) own[k] = kept_visible(S, kept, 2 + k);
        for (int k = 0; k < kOwn; ++k) {
            if (own[k] < 0) {
                ++missing;
                continue;
            }
            if (own[k] == str || own[k] == ns) return false;
            for (int j = 0; j < k; ++j)
                if (own[j] == own[k]) return false;
            g.exists |= 1u << k;
        }
    }
    // (From the call, room for the two parameters too.)
    if (ns < 0 || str == ns || S.mv.used + missing + (call ? 2 : 0) > S.mv.capacity ||
        !room_for(S, depth))
        return false;
    Value& t = S.mv.e[ns].val;
    if (from != SweepFrom::Head) {
        // 28: NEWSTRING = TRIM(STRING), a part of the line's text; 29:
        // CPOINTER = 1.
        if (!string || !is_text(*string)) return false;
        const SharedText& text = string->text;
        g.string = &text;
        set_line(S, 28);
        t.kind = Kind::C;
        ScannedText* line = g.line = scanned(S, text);
        const std::size_t n = g.trimmed = line ? line->trimmed : trimmed_length(text);
        if (line && line->count != 0) {
            // NEWSTRING's old text goes; its storage (or the one kept), if
            // no other text uses it, is where the passes build the text.
            if (!own_room(t.text) && own_room(S.sweep_store)) t.text = std::move(S.sweep_store);
            t.text.clear();
            g.held = true;
            if (line->unjoined == 0) g.go = Go::Whole;
        } else {
            if (n < kSubstrPositions && (line ? line->all : !holds_amp(text.view().substr(0, n))))
                g.go = Go::Plain;
            // NEWSTRING's old text goes; its storage, if no other text uses
            // it, is kept for the text a pass builds.
            if (!own_room(S.sweep_store) && own_room(t.text)) S.sweep_store = std::move(t.text);
            t.text.assign(text, 0, n);
        }
        set_line(S, 29);
        g.cp = 1;
    } else {
        if (!(g.exists & (1u << kCpointer)) || t.kind != Kind::C ||
            S.mv.e[own[kCpointer]].val.kind != Kind::N)
            return false;
        g.cp = S.mv.e[own[kCpointer]].val.num;
    }
    return true;
}

// A line from the start whose every macro only joins texts: the passes of
// loop 30 made in one go, where nothing of them could be seen but their
// end. Each macro's parts are read in the line's order (none of the passes
// changes what a later macro reads: they write NEWSTRING and the
// procedure's own variables, which these steps do not read) and the whole
// text is appended to NEWSTRING, which the guard left empty, at once.
// Taken only where the polls would find nothing to look at (so that the
// polls of all the passes are one look), no variable of the procedure's own
// exists (so that, the loop ending here and the procedure returning,
// nothing else is written: the parameters, from the call, are released
// unbound), every & of the line is a macro's whose word holds no other &
// (the scan marks the others), whose steps are kept, join texts and read
// none of the procedure's names nor NEWSTRING, whose value brings no & in,
// and every text the passes make stays within the longest text and
// SUBSTR's positions. Answers false, with nothing done (but the scan's and
// the steps' lookups kept, and the word it failed at marked in the scan's
// `unjoined`, so that the line is not tried again until the passes have
// read that word's value as its parts), where the passes are to be made.
// (Called for a line held (Guard::held) with no mark in its scan: Go::Whole.)
[[gnu::noinline]] bool whole_line(State& S, const SweepNames& names, const Guard& g) {
    if (g.exists != 0 || !polls_find_nothing(S)) return false;
    ScannedText& l = *g.line;
    const int count = l.count;
    const std::size_t trimmed = l.trimmed;
    const char* const text = g.string->data();
    // Every part in the line's order: for each macro the text before its &,
    // then its value's parts; then the rest of the line. (Each macro's
    // numbers and dates written into a room of its own.)
    TextPart all[kScanMacros * (1 + kJoinPieces) + 1];
    char room[kScanMacros][kJoinRoom];
    // The text as the passes make it: out characters put together so far,
    // then the line from `at` on. (`missed`: a word's steps were looked up
    // anew, which may have taken the place of steps looked up before, whose
    // literals the parts view.)
    std::size_t out = 0, at = 0;
    int m = 0;
    bool missed = false;
    for (int i = 0; i < count; ++i) {
        const std::size_t amp = l.amp[i], blank = l.blank[i];
        CachedTranslation* kept = l.kept[i];
        if (!still_kept(l, i)) [[unlikely]] {
            missed = true;
            // (The word as the statements take it: up to the blank, with it.)
            auto word = [&] {
                const std::size_t wlen = blank == trimmed ? trimmed - amp - 1 : blank - amp;
                return std::string_view(text + amp + 1, wlen);
            };
            kept = look_up_word(S, l, i, word);
        }
        std::size_t vlen;
        bool amps;
        TextPart* const v = all + m + 1;
        int n;
        if (!kept || !word_joins(S, names, l, i, *kept) || !room_for(S, 1 + kept->prog.max_depth) ||
            (n = mac_join_into(S, *kept, g.ns, v, room[i], vlen, amps)) <= 0 || amps) {
            l.unjoined |= 1u << i;
            return false;
        }
        n = trim_parts(v, n, vlen);
        all[m] = {text + at, amp - at};
        m += 1 + n;
        out += (amp - at) + vlen;
        // The rest of the line from the blank the word ended at. (The text
        // at the next loop head stays below SUBSTR's positions, and so
        // within the longest text; the line itself does, or it is marked.)
        at = blank;
        if (out + (trimmed - at) >= kSubstrPositions) return false;
    }
    if (missed)
        for (int i = 0; i < count; ++i)
            if (!still_kept(l, i)) return false;
    all[m++] = {text + at, trimmed - at};
    Value& t = S.mv.e[g.ns].val;
    t.text.append_parts(all, m, out + (trimmed - at));
    t.kind = Kind::C;
    // The loop ends at the head after the last pass.
    set_line(S, 30);
    return true;
}

// From the start, a line with no &: the loop makes one pass that finds none.
// Only the own variables that exist are written (the loop ends, and the
// procedure returns, as in Sweep::end).
SweepEnd sweep_plain(State& S, const Guard& g) {
    // 30: the loop test; a text of one character or none ends it at once.
    set_line(S, 30);
    const bool quiet = polls_find_nothing(S);
    if (!quiet) con_poll(S);
    const double n = num(g.trimmed);
    unsigned assigned = 1u << kCpointer;
    double cp = 1;
    if (cp < n) {
        // 31 to 36 find no &: BEG_MACRO, CPOINTER and LL are the length;
        // the scan of 37 tests once, at the length; 41; 42 fails; 52, and
        // the loop ends at the next head.
        set_line(S, 37);
        if (!quiet) con_polls(S, 1);
        cp = n;
        assigned |= 1u << kBegMacro | 1u << kLl | 1u << kEndMacro;
        set_line(S, 30);
        if (!quiet) con_poll(S);
    }
    for (unsigned todo = assigned & g.exists; todo != 0; todo &= todo - 1)
        set_int(S.mv.e[g.own[__builtin_ctz(todo)]].val, cp);
    return SweepEnd::LoopEnded;
}

SweepEnd Sweep::run() {
    for (;;) {
        // What the pass will do, worked out before anything of it happens.
        const std::size_t front = split ? nsv.text.size() : 0;
        const std::size_t len = front + rest.size() - pos;
        // The positions the statements give SUBSTR stay below the one where
        // it stops taking them as they are.
        if (len >= kSubstrPositions) return end(SweepEnd::Head);
        // The line's next & and the blank after it are those of its scan.
        const bool known = line && (next < line->count || line->all);
        const std::size_t amp = !known               ? rest.find('&', pos)
                                : next < line->count ? std::size_t(line->amp[next])
                                                     : npos;
        // BEG_MACRO: the first & (AT), else the length (33); then the scan
        // of 37 to 40 stops at the first blank from there on, or at L.
        const std::size_t beg = amp == npos ? len : front + (amp - pos) + 1;
        const bool macro = beg < len;
        std::size_t blank = npos;
        if (macro) {
            if (known) {
                blank = line->blank[next];
                if (blank == line->trimmed) blank = npos;
            } else {
                blank = rest.find(' ', amp);
            }
        }
        const std::size_t stop = !macro ? beg : blank == npos ? len : front + (blank - pos) + 1;
        CachedTranslation* kept = nullptr;
        if (macro) {
            // "&MACRO" substitutes to the word; one with an & of its own
            // would be substituted further.
            auto word = [&] { return rest.view().substr(amp + 1, stop - beg); };
            // (The line's scan tells where its next & is.)
            const bool has_amp = known && next + 1 < line->count
                                     ? line->amp[next + 1] < line->blank[next]
                                     : !(known && line->all) && holds_amp(word());
            if (has_amp) return end(SweepEnd::Head);
            kept = kept_for(word);
            if (!kept || kept->prog.calls_procedure || !room_for(S, 1 + kept->prog.max_depth))
                return end(SweepEnd::Head);
        }

        // 30: the loop test.
        set_line(S, 30);
        const bool quiet = polls_find_nothing(S);
        if (!quiet) con_poll(S);
        if (!(cp < num(len))) return end(SweepEnd::LoopEnded);
        // 31 to 36: BEG_MACRO, CPOINTER and LL; 37 to 40: a test at each
        // position from BEG_MACRO to where the scan stops; 41.
        set_line(S, 37);
        if (!quiet) con_polls(S, stop >= beg ? stop - beg + 1 : 0);
        bm = beg;
        ll = len;
        cp = num(stop);
        em = stop;
        assigned |= 1u << kCpointer | 1u << kBegMacro | 1u << kLl | 1u << kEndMacro;
        if (!macro) {
            // 42 fails; 52, and the loop ends at the next head: CPOINTER =
            // BEG_MACRO is the length, which no pass changed.
            cp = num(beg);
            set_line(S, 30);
            if (!quiet) con_poll(S);
            return end(SweepEnd::LoopEnded);
        }
        // 43: MACRO, the word after the & up to END_MACRO.
        mac_at = amp + 1;
        mac_len = stop - beg;
        mac_behind = true;
        assigned |= 1u << kMacro;
        // 46 or 49: the text before the & and TRIM of the word's value.
        const bool inner = stop < len;  // 45
        set_line(S, inner ? 46 : 49);
        before_steps(*kept);
        const std::size_t before = beg - 1;                    // the text before the &
        const std::size_t after = inner ? len - stop + 1 : 0;  // the text from END_MACRO on
        // Steps that only join texts give their value as the parts it is
        // made of, read where they lie (TRIM takes the blanks off the last
        // ones); the + of the text before the & and that value, which then
        // reports nothing, is made as the front goes on.
        JoinedText parts;
        int np = 0;
        if (kept->join.count != 0 &&
            !(line && line->never_parts[next] && looked_at_now(S, *line, next))) {
            np = mac_join_parts(S, *kept, ns, parts);
            if (np == 0 && line) [[unlikely]]
                note_never_parts(S, *line, next, *kept);
        }
        bool joined = np > 0;
        std::size_t vlen = joined ? parts.total : 0;
        bool brings_amp = joined && parts.amp;
        if (joined) {
            // The line's word read as its parts, as the line in one go reads
            // them (see whole_line): the line may be tried again.
            if (line && (line->unjoined & (1u << next)) != 0) [[unlikely]]
                joined_again(*kept, parts);
            np = trim_parts(parts.part + 1, np, vlen);  // (the parts are part[1..np])
            joined = before + vlen + after <= kMaxText;
        }

        // Otherwise the steps run. A text value is what TRIM of it and + of
        // the statement's text before the & and it give, which report
        // nothing then: it is trimmed on its bytes, and put after that text.
        // Another value gets TRIM and + made as operators, with their
        // reports, on an empty text pending below it (which gives the
        // value's text to put after the text before the &). (Nothing the
        // steps do sees the Values below theirs, and the stack has room for
        // one more than they take.)
        bool above = false;
        const SharedText* value = nullptr;
        if (!joined) {
            mac_run_kept(S, kept);
            Value& v = peek(S);
            if (is_text(v)) [[likely]] {
                brings_amp = trim_holds_amp(v.text);
                v.kind = Kind::C;
            } else {
                Value& pending = push(S);
                pending.kind = Kind::C;
                pending.text.clear();
                std::swap(peek(S, 1), peek(S));
                call_function(S, Fn::TRIM, 1);
                // A text is what + of the empty pending text and it gives: it
                // stays above the pending one, which goes with it.
                above = is_text(peek(S));
                if (!above) apply_op(S, Op::Add);
                brings_amp = holds_amp(peek(S).text.view());
            }
            value = &peek(S).text;
            vlen = value->size();
        }
        if (before + vlen + after > kMaxText) {
            // A text past the longest: the statements' joins report it.
            join_past_longest(above, inner, before, stop);
        } else {
            // The front goes on with the text before the & and the value.
            // (The steps may have had the text brought up to date: where a
            // position of the text lies in the rest is worked out now.)
            Value& f = nsv;
            if (!split) {
                if (own_room(S.sweep_store)) f.text = std::move(S.sweep_store);
                f.text.clear();
                split = true;
            }
            const std::size_t front_now = f.text.size(), base = pos;
            auto in_rest = [&](std::size_t p) { return base + (p - 1 - front_now); };
            // The text before the &, then the value's parts, in one append
            // (the text before them in the place the parts leave for it).
            parts.part[0] = {rest.view().data() + base, in_rest(beg) - base};
            if (joined) {
                f.text.append_parts(parts.part, 1 + np, parts.part[0].n + vlen);
            } else {
                parts.part[1] = {value->data(), value->size()};
                f.text.append_parts(parts.part, 2, parts.part[0].n + value->size());
                drop(S, above ? 2 : 1);
            }
            f.kind = Kind::C;
            if (inner) {
                ts_len = f.text.size();
                ts_behind = true;
                assigned |= 1u << kTstring;
                pos = in_rest(stop);  // the blank the word ended at
                set_line(S, 47);
            } else {
                pos = rest.size();
            }
        }
        // 52: CPOINTER = BEG_MACRO.
        cp = num(beg);
        ++next;
        // A value that brought an & in: whether the pass brought the first
        // & further is decided on the whole text.
        if (!split || brings_amp) {
            catch_up();
            const SharedText& t = nsv.text;
            const std::size_t a = t.find('&');
            const std::size_t now = a == npos ? 0 : a + 1;
            if (!(now == 0 || now > beg || t.size() < len)) return end(SweepEnd::Stalled);
        }
    }
}

// A line with macros swept (kept out of the guard's frame, which most lines,
// those without a macro, end in).
[[gnu::noinline]] SweepEnd sweep_line(State& S, const SweepNames& names, Guard& g, SweepFrom from) {
    Sweep w(S, names, g, from);
    return w.run();
}

}  // namespace

SweepEnd mreplace_sweep(State& S, const SweepNames& names, int depth, SweepFrom from) {
    if (!S.fast_paths) return from != SweepFrom::Head ? SweepEnd::NotRun : SweepEnd::Head;
    Guard g;
    if (!guard(S, names, depth, from, g))
        return from != SweepFrom::Head ? SweepEnd::NotRun : SweepEnd::Head;
    if (g.go != Go::Passes) {
        if (g.go == Go::Plain) return sweep_plain(S, g);
        if (whole_line(S, names, g)) return SweepEnd::LoopEnded;
    }
    return sweep_line(S, names, g, from);
}

}  // namespace korval
