// Lookups of a fixed set of memory-variable names, kept for as long as the
// memory-variable table's generation stays the same (no entry created,
// released or made a reference meanwhile), so that looking a name up again
// would find the same entry. Used by the native paths of the procedures.
#pragma once

#include <cstddef>

#include "runtime/state.h"

namespace korval {

template <std::size_t N>
struct KeptLookups {
    const Name (&names)[N];
    unsigned long gen[N] = {};  // 0: not looked up
    Value* v[N] = {};

    // The visible variable of names[k] (a reference resolved), or nullptr.
    Value* get(State& S, std::size_t k) {
        if (gen[k] != S.mv.generation) {
            int i = mv_find(S, names[k]);
            v[k] = i < 0 ? nullptr : &S.mv.e[i].val;
            gen[k] = S.mv.generation;
        }
        return v[k];
    }

    // The variable an assignment to names[k] stores into (see mv_store).
    Value* store(State& S, std::size_t k) {
        if (Value* x = get(S, k)) return x;
        const unsigned long before = S.mv.generation;
        Value* x = mv_store(S, names[k]);
        // A new entry of this name changes what no other name finds, so the
        // other lookups made before it still hold.
        if (x && S.mv.generation == before + 1)
            for (unsigned long& g : gen)
                if (g == before) g = S.mv.generation;
        v[k] = x;
        gen[k] = S.mv.generation;
        return x;
    }
};

// Whether any of a fixed set of names has a visible memory variable, kept
// for as long as the table's generation stays the same (the answer cannot
// change while no entry is created, released or made a reference).
// Generations are unique in the process, so a kept answer is never taken
// for another table's.
template <std::size_t N>
struct KeptAnyVisible {
    const Name (&names)[N];
    unsigned long gen = 0;  // 0: not asked yet
    bool any = false;

    bool get(State& S) {
        if (gen != S.mv.generation) {
            any = false;
            for (const Name& n : names)
                if (mv_find(S, n) >= 0) {
                    any = true;
                    break;
                }
            gen = S.mv.generation;
        }
        return any;
    }
};

}  // namespace korval
