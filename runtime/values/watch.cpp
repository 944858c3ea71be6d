/*
 * Tells that a loop has come back to an earlier state by comparing its variables at each head with
 * a kept snapshot. watch_start only arms the watch; the first watch_repeats call takes the
 * snapshot. Later calls compare with it, or replace it once a counter in the State has moved.
 */
#include "runtime/values/watch.h"

#include <cstring>

#include "runtime/state.h"

namespace korval {

namespace {

// Two Values that no statement can tell apart: the same kind and content,
// numbers and dates to the bit, with the same display attributes.
bool same_value(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Kind::U:
            return true;
        case Kind::L:
            return a.logical == b.logical;
        case Kind::N:
            // Comparing bytes keeps 0 and -0 apart, which can show differently, and lets a NaN
            // match itself, which == would not.
            return std::memcmp(&a.num, &b.num, sizeof a.num) == 0 && a.width == b.width &&
                   a.dec == b.dec;
        case Kind::D:
            return std::memcmp(&a.num, &b.num, sizeof a.num) == 0;
        case Kind::C:
        case Kind::M:
            return a.text == b.text;
    }
    return false;
}

void take_stamp(const State& S, long (&stamp)[3]) {
    stamp[0] = S.reports;
    stamp[1] = S.mv.calls;
    stamp[2] = S.outside_reads;
}

// The variable visible under the name (a reference resolved), or nullptr.
const Value* variable(State& S, const Name& n) {
    int i = mv_find(S, n);
    return i < 0 ? nullptr : &S.mv.e[i].val;
}

void keep(State& S, LoopWatch& w) {
    for (int k = 0; k < w.count; ++k) {
        const Value* v = variable(S, w.names[k]);
        w.exists[k] = v != nullptr;
        // A missing variable leaves the old value in place; same_as_kept checks `exists` first, so
        // it is not compared.
        if (v) w.value[k] = *v;
    }
    take_stamp(S, w.stamp);
    w.kept = true;
}

bool same_as_kept(State& S, const LoopWatch& w) {
    for (int k = 0; k < w.count; ++k) {
        const Value* v = variable(S, w.names[k]);
        if ((v != nullptr) != w.exists[k]) return false;
        if (v && !same_value(*v, w.value[k])) return false;
    }
    return true;
}

}  // namespace

void watch_start(LoopWatch& w, const Name* names, int count) {
    w.names = names;
    w.count = count < kWatchedNames ? count : kWatchedNames;
    w.on = true;
    // Forces the first head into the branch that also resets `power` and `heads`.
    w.kept = false;
}

bool watch_repeats(State& S, LoopWatch& w) {
    if (!w.on) return false;
    long now[3];
    take_stamp(S, now);
    if (!w.kept || std::memcmp(now, w.stamp, sizeof now) != 0) {
        keep(S, w);
        w.power = 1;
        w.heads = 0;
        return false;
    }
    if (same_as_kept(S, w)) return true;
    // With the first snapshot at head 1, the next are taken at heads 2, 4 and 8.
    if (++w.heads == w.power) {
        keep(S, w);
        w.power *= 2;
        w.heads = 0;
    }
    return false;
}

}  // namespace korval
