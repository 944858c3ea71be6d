// Start-up: the checks a PC start would make, the memory-variable table, and
// the call of the main procedure; the run ends by Quit when it returns.
#pragma once

#include <string_view>

#include "runtime/model.h"

namespace korval {

// Free memory the host reports: that of a 640 KB PC with the program loaded.
constexpr long kHostFreeMemory = 589824;

// Prepares the state (memory-variable table, aliases, console) for a run.
// Answers false, after the report, when start-up cannot go on.
bool sys_prepare(State& S, long free_memory);

// Runs the main procedure `main_proc` with the command-line tail and quits.
[[noreturn]] void sys_run(State& S, std::string_view main_proc, std::string_view tail);

}  // namespace korval
