// The interpreter state: every piece of run-time state of korval, passed
// explicitly to every operation. Each subsystem keeps its own record here.
#pragma once

#include "host/host.h"
#include "runtime/console/console.h"
#include "runtime/korval.h"
#include "runtime/macro/macro.h"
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
};

inline void set_line(State& S, int line) { S.mv.line = line; }

}  // namespace korval
