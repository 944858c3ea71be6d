// A macro's value as the parts it is made of, read where they lie: written
// out here, so that the sweep over a letter line reads them without a call.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "runtime/macro/macro.h"
#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/values/trim.h"
#include "runtime/values/value.h"

namespace korval {

// The symbols of the names of a join form, made where they have none.
[[gnu::noinline]] void join_keep_symbols(State& S, const Program& p, JoinForm& j);
// STR of x with the width and decimals asked for, as its direct form makes
// it, written into room from `used` on (t viewing it): false when it does
// not fit.
bool join_str(double x, int width, int dec, char* room, std::size_t& used, std::string_view& t);

// Where kept steps only join texts (character literals; names that read as
// character text, a C field of the current work area or a memory variable
// holding C text; STR of a name that reads as a number, DTOC of one that
// reads as a date; each under TRIM or LTRIM or not), the parts their value
// is made of, in order, as running them now would join them: answers their
// number (at most kJoinPieces), with the parts (from part[1] on; part[0]
// is left as it is), their total length and
// whether one of them holds an & in `out`. The parts view the record, the
// variables, the kept steps themselves and out.room, and hold until one of
// those changes. Running the steps would change nothing else and report
// nothing. Answers 0, with nothing done but the names given symbols, for
// steps of another form, a name that reads otherwise (another type,
// undefined), a name that reads memory-variable entry `avoid`, numbers and
// dates that do not fit into the room, and a value longer than the longest
// text: there the steps are to be run.
[[gnu::always_inline]] inline int mac_join_into(State& S, CachedTranslation& kept, int avoid,
                                                TextPart* part, char* room, std::size_t& total,
                                                bool& amp);
[[gnu::always_inline]] inline int mac_join_parts(State& S, CachedTranslation& kept, int avoid,
                                                 JoinedText& out) {
    return mac_join_into(S, kept, avoid, out.part + 1, out.room, out.total, out.amp);
}

// As mac_join_parts, the parts written from part[0] on, the texts of
// numbers and dates into room (kJoinRoom characters), their total length
// into `total` and whether one of them holds an & into `amp`.
[[gnu::always_inline]] inline int mac_join_into(State& S, CachedTranslation& kept, int avoid,
                                                TextPart* part, char* room, std::size_t& total,
                                                bool& amp) {
    JoinForm& j = kept.join;
    if (j.epoch != S.mv.sym_epoch || j.of != &S.mv) [[unlikely]]
        join_keep_symbols(S, kept.prog, j);
    std::size_t n = 0, used = 0;
    // (The texts of numbers and dates hold no &.)
    bool any_amp = false;
    for (int k = 0; k < j.count; ++k) {
        const JoinPiece& x = j.piece[k];
        const Step& s = kept.prog.step[x.step];
        std::string_view t;
        if (x.kind == JoinKind::Text) {
            t = std::string_view(kept.prog.pool + s.lit, s.lit_len);
            any_amp = any_amp || x.amp;
        } else {
            // As read_name reads the name: a field of the current work area
            // first, then the visible memory variable.
            Symbol& y = S.mv.sym[j.sym[k]];
            const bool field = sym_field(S, y) >= 0;
            const Value* v = nullptr;
            if (!field) {
                const int e = y.visible;
                if (e < 0 || e == avoid) return 0;
                v = &S.mv.e[e].val;
            }
            // (Whether a C text may hold an &: the record tells for all of
            // its fields.)
            bool may_amp = true;
            if (x.kind == JoinKind::Chars) {
                if (field) {
                    WorkArea& a = S.tab.area[y.area];
                    if (tab_field_chars_whole(a, y.field, t))
                        may_amp = tab_record_amp(a);
                    else if (!tab_field_chars(S, y.area, y.field, t))
                        return 0;
                } else {
                    if (v->kind != Kind::C) return 0;
                    t = v->text.view();
                }
            } else if (x.kind == JoinKind::Str) {
                // The literals' width and decimals, or (-1) the number's own.
                int width = x.width, dec = x.dec;
                // A field whose bytes are that text already is read where
                // they lie; otherwise its number is written out.
                if (field) {
                    if (!tab_field_str_chars(S, y.area, y.field, width, dec, t)) {
                        double num;
                        int own_width, own_dec;
                        if (!tab_field_number(S, y.area, y.field, num, own_width, own_dec))
                            return 0;
                        if (width < 0) width = own_width, dec = own_dec;
                        if (!join_str(num, width, dec, room, used, t)) return 0;
                    }
                } else {
                    if (v->kind != Kind::N) return 0;
                    if (width < 0) width = v->width, dec = v->dec;
                    if (!join_str(v->num, width, dec, room, used, t)) return 0;
                }
            } else {
                if (kDateChars > kJoinRoom - used) return 0;
                if (field) {
                    if (!tab_field_date_chars(S, y.area, y.field, room + used)) return 0;
                } else {
                    if (v->kind != Kind::D) return 0;
                    date_chars(v->num, room + used);
                }
                t = std::string_view(room + used, kDateChars);
                used += kDateChars;
            }
            if (x.trim == JoinTrim::Trim)
                t = t.substr(0, trimmed_length(t));
            else if (x.trim == JoinTrim::Ltrim)
                t = t.substr(leading_blanks(t));
            if (x.kind == JoinKind::Chars && may_amp) any_amp = any_amp || holds_amp(t);
        }
        part[k].p = t.data();
        part[k].n = t.size();
        n += t.size();
    }
    if (n > kMaxText) return 0;
    total = n;
    amp = any_amp;
    return j.count;
}

}  // namespace korval
