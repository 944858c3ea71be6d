// The interpreter state: every piece of run-time state of korval, passed
// explicitly to every operation. Each subsystem keeps its own record here.
#pragma once

#include <limits>

#include "host/host.h"
#include "runtime/console/console.h"
#include "runtime/macro/macro.h"
#include "runtime/macro/scan.h"
#include "runtime/model.h"
#include "runtime/tables/tables.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"

namespace korval {

struct State {
    Memvars mv;
    Stack stack;
    Tables tab;
    Console con;
    MacroStore mac;
    Host host;
    std::string tail;  // the command-line tail handed to the main procedure
    // Reports shown so far (a translation that reported is never reused).
    long reports = 0;
    // Looks so far at what changes apart from the statements: the clock, the
    // file system and the keyboard (a key taken, INKEY). Passes of a loop
    // that leave this, the reports and the procedure calls as they were saw
    // nothing but the values of fields and variables.
    long outside_reads = 0;
    // The intrinsics of the merge procedures and the direct forms of the
    // steps; --plain turns them off, so that the statements alone are run,
    // and tests check that this prints the same bytes. (The translation
    // cache and the kept lookups work either way.)
    bool fast_paths = true;
    // The kept lookups of the names the guards of the system procedures'
    // intrinsics check, one set for each (by a number each takes).
    static constexpr int kGuards = 2;
    KeptNames guard[kGuards];
    // Storage of a text that no Value uses any more, kept for the next text
    // MREPLACE's sweep builds, so that a line with macros is built without
    // an allocation.
    SharedText sweep_store;
    // The left and right margins the cut found to fit last (none yet).
    double cut_margins[2] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::quiet_NaN()};
    // What the four arguments of the cut's call were when last found
    // distinct (the entry of each passed by reference, -1 for a Value), two
    // to a word; at first four Values, which are distinct.
    std::uint64_t cut_entries[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
    // The letter lines MREPLACE's sweep has scanned for their macros.
    ScannedTexts sweep_lines;
};

inline void set_line(State& S, int line) {
    S.mv.line = line;
}

}  // namespace korval
