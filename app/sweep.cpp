// MREPLACE's sweep over a line (see sweep.h).
//
// A pass of loop 30 replaces the first & of the text and its word by the
// word's value. Since the text before the first & holds no &, and a value
// without an & brings none in, the text after a pass is the text before the
// next & (the front, with the values put in) followed by the rest of the
// line as it was. The sweep holds NEWSTRING in that form: the front in
// NEWSTRING's own Value, the rest as a part of the text it had when the
// sweep began, so that nothing is copied twice; TSTRING is the front as it
// stood after its pass. Both are written out in full before any macro that
// could read them runs, and when the sweep ends.
#include "app/sweep.h"

#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/values/trim.h"

namespace korval {

namespace {

// SUBSTR takes a position as it is up to this one (as_position).
constexpr std::size_t kSubstrPositions = 32767;

struct Sweep {
    State& S;
    const SweepNames& names;
    // The entries of NEWSTRING and CPOINTER, and of BEG_MACRO, LL,
    // END_MACRO, MACRO and TSTRING once they exist (-1 before).
    int ns = -1, cp = -1, bm = -1, ll = -1, em = -1, mac = -1, ts = -1;
    // NEWSTRING's text is front + rest[pos..] while `split`, where the
    // front is the text of NEWSTRING's Value; otherwise that Value holds
    // all of it, and rest is the same text (pos 0).
    SharedText rest;
    std::size_t pos = 0;
    bool split = false;
    // TSTRING is the first ts_len characters of the front while ts_behind.
    std::size_t ts_len = 0;
    bool ts_behind = false;

    Value& at(int entry) { return S.mv.e[entry].val; }

    // The variable an assignment to `name` stores into, created as the
    // statements create it when it does not exist yet (room was checked).
    Value& store(int& entry, const Name& name) {
        if (entry < 0) {
            mv_store(S, name);
            entry = mv_find(S, name);
        }
        return at(entry);
    }

    // NEWSTRING and TSTRING brought up to date.
    void catch_up() {
        Value& t = at(ns);
        if (split) {
            t.text.append(rest.view().substr(pos));
            rest = t.text;
            pos = 0;
            split = false;
        }
        if (ts_behind) {
            Value& v = at(ts);
            v.kind = Kind::C;
            v.text.assign(t.text, 0, ts_len);
            ts_behind = false;
        }
    }

    // Whether steps about to run could read NEWSTRING or TSTRING while
    // they lag behind.
    bool reads_behind(const Program& p) {
        int behind[2], n = 0;
        if (split) behind[n++] = ns;
        if (ts_behind) behind[n++] = ts;
        return n > 0 && steps_may_read(S, p, behind, n);
    }

    SweepEnd run(int depth);
};

// The entries of the names that exist, checked: each a memory variable that
// no field hides, no two the same, room in the table for those missing.
bool fits(Sweep& w, int depth) {
    State& S = w.S;
    const SweepNames& n = w.names;
    const Name* all[] = {&n.newstring, &n.end_macro, &n.cpointer, &n.beg_macro,
                         &n.ll,        &n.macro,     &n.tstring};
    for (const Name* name : all)
        if (field_named(S, *name)) return false;
    int* entries[] = {&w.ns, &w.em, &w.cp, &w.bm, &w.ll, &w.mac, &w.ts};
    int missing = 0;
    for (int k = 0; k < 7; ++k) {
        const int e = mv_find(S, *all[k]);
        *entries[k] = e;
        if (e < 0) {
            ++missing;
            continue;
        }
        for (int j = 0; j < k; ++j)
            if (*entries[j] == e) return false;
    }
    if (w.ns < 0 || w.cp < 0 || w.at(w.ns).kind != Kind::C || w.at(w.cp).kind != Kind::N)
        return false;
    return S.mv.used + missing <= S.mv.capacity && room_for(S, depth);
}

SweepEnd Sweep::run(int depth) {
    if (!fits(*this, depth)) return SweepEnd::Head;
    rest = at(ns).text;
    constexpr std::size_t npos = SharedText::npos;
    for (;;) {
        // What the pass will do, worked out before anything of it happens.
        const std::size_t front = split ? at(ns).text.size() : 0;
        const std::size_t len = front + rest.size() - pos;
        // The positions the statements give SUBSTR stay below the one where
        // it stops taking them as they are.
        if (len >= kSubstrPositions) break;
        const std::size_t amp = rest.find('&', pos);
        // BEG_MACRO: the first & (AT), else the length (33); then the scan
        // of 37 to 40 stops at the first blank from there on, or at L.
        const std::size_t beg = amp == npos ? len : front + (amp - pos) + 1;
        const bool macro = beg < len;
        const std::size_t blank = macro ? rest.find(' ', amp) : npos;
        const std::size_t end = !macro ? beg : blank == npos ? len : front + (blank - pos) + 1;
        CachedTranslation* kept = nullptr;
        std::string_view word;
        if (macro) {
            // "&MACRO" substitutes to the word; one with an & of its own
            // would be substituted further.
            word = rest.view().substr(amp + 1, end - beg);
            if (word.find('&') != npos) break;
            kept = mac_kept(S, word);
            if (!kept || kept->prog.calls_procedure || !room_for(S, 1 + kept->prog.max_depth))
                break;
            // Steps that could read what lags behind see it brought up to
            // date first (and the pass is worked out again on the new form).
            if ((split || ts_behind) && (kept->prog.sees_caller || reads_behind(kept->prog))) {
                catch_up();
                continue;
            }
        }

        // 30: the loop test.
        set_line(S, 30);
        con_poll(S);
        if (!(at(cp).num < double(len))) {
            catch_up();
            return SweepEnd::LoopEnded;
        }
        // 31 to 36: BEG_MACRO, CPOINTER and LL; all numbers of width 10.
        set_line(S, 31);
        set_int(store(bm, names.beg_macro), double(beg));
        set_line(S, 35);
        set_int(at(cp), double(beg));
        set_line(S, 36);
        set_int(store(ll, names.ll), double(len));
        // 37 to 40: a test at each position from BEG_MACRO to END_MACRO.
        set_line(S, 37);
        for (std::size_t k = beg; k <= end; ++k) con_poll(S);
        set_int(at(cp), double(end));
        set_line(S, 41);
        set_int(store(em, names.end_macro), double(end));
        set_line(S, 42);
        if (!macro) {
            // 52, and the loop ends at the next head: CPOINTER = BEG_MACRO is
            // the length, which no pass changed.
            set_line(S, 52);
            set_int(at(cp), double(beg));
            set_line(S, 30);
            con_poll(S);
            catch_up();
            return SweepEnd::LoopEnded;
        }
        // 43: MACRO, the word after the & up to END_MACRO.
        set_line(S, 43);
        Value& m = store(mac, names.macro);
        m.kind = Kind::C;
        m.text.assign(rest, amp + 1, end - beg);
        // 46 or 49: the text before the & and TRIM of the word's value. The
        // steps run with one Value pending below them, as the statement's
        // text before the & is; an empty text there has the reports of TRIM
        // and + and gives the value's text to put after that text.
        const bool inner = end < len;  // 45
        set_line(S, inner ? 46 : 49);
        const std::size_t before = beg - 1;  // the text before the &
        set_c(push(S), "");
        mac_run_kept(S, kept);
        Value& v = peek(S);
        if (is_text(v)) {
            v.text.resize(trimmed_length(v.text));
            v.kind = Kind::C;
        } else {
            call_function(S, Fn::TRIM, 1);
        }
        if (is_text(peek(S))) {
            std::swap(peek(S, 1), peek(S));
            peek(S, 1).kind = Kind::C;
            drop(S);
        } else {
            apply_op(S, Op::Add);
        }
        const SharedText& value = peek(S).text;
        const std::size_t after = inner ? rest.size() - blank : 0;  // the text from END_MACRO on
        const bool brings_amp = value.find('&') != npos;
        if (before + value.size() + after > kMaxText) {
            // A text past the longest: the statements' joins report it and
            // cut the text; they are made as the statements make them.
            catch_up();
            Value& p = push(S);
            p.kind = Kind::C;
            p.text.assign(at(ns).text, 0, before);
            std::swap(peek(S, 1), peek(S));
            apply_op(S, Op::Add);
            pop_into(S, store(inner ? ts : ns, inner ? names.tstring : names.newstring));
            if (inner) {
                set_line(S, 47);
                push_copy(S, at(ts));
                push_copy(S, at(ns));
                set_int(push(S), double(end));
                call_function(S, Fn::SUBSTR, 2);
                apply_op(S, Op::Add);
                pop_into(S, at(ns));
            }
            rest = at(ns).text;
        } else {
            // The front goes on with the text before the & and the value.
            Value& f = at(ns);
            if (!split) {
                f.text.clear();
                split = true;
            }
            f.text.append(rest.view().substr(pos, amp - pos));
            f.text.append(value);
            f.kind = Kind::C;
            drop(S);
            if (inner) {
                store(ts, names.tstring);
                ts_len = f.text.size();
                ts_behind = true;
                pos = blank;
                set_line(S, 47);
            } else {
                pos = rest.size();
            }
        }
        // 52: CPOINTER = BEG_MACRO.
        set_line(S, 52);
        set_int(at(cp), double(beg));
        // A value that brought an & in: whether the pass brought the first
        // & further is decided on the whole text.
        if (!split || brings_amp) {
            catch_up();
            const std::size_t a = at(ns).text.find('&');
            const std::size_t now_amp = a == npos ? 0 : a + 1;
            if (!(now_amp == 0 || now_amp > beg || at(ns).text.size() < len))
                return SweepEnd::Stalled;
        }
    }
    catch_up();
    return SweepEnd::Head;
}

}  // namespace

SweepEnd mreplace_sweep(State& S, const SweepNames& names, int depth) {
    if (!S.fast_paths) return SweepEnd::Head;
    Sweep w{S, names, -1, -1, -1, -1, -1, -1, -1, SharedText(), 0, false, 0, false};
    return w.run(depth);
}

}  // namespace korval
