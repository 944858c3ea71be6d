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

}  // namespace korval
