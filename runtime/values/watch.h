// Watching a loop of statements for a state that comes back.
//
// The loops watched are those whose own statements only assign memory
// variables and print (no table moves, nothing is read from the keyboard).
// Between two heads of such a loop in which nothing was reported, no
// procedure was called and nothing outside was looked at (the clock, the
// file system, the keyboard), the statements saw only fields and memory
// variables, and of those only the variables the loop assigns can have
// changed: no table moved and no other variable was assigned. What the loop
// does next is then decided by the values of those variables alone. So
// when, at a head, they hold the same values as at an earlier head with
// nothing of that sort in between, every pass from here repeats the passes
// since, and the loop can never end.
//
// The watch keeps the values of one earlier head and compares each head with
// them; the kept head moves on after 1, 2, 4, 8, ... heads (Brent's way of
// finding a cycle), so a loop that does come back is found after at most
// about twice the passes it takes to come back, whatever its length. A head
// after something was reported, called or looked at starts afresh.
#pragma once

#include "runtime/model.h"

namespace korval {

// The most variables one watch looks at.
constexpr int kWatchedNames = 8;

struct LoopWatch {
    const Name* names = nullptr;  // the variables the loop assigns
    int count = 0;
    bool on = false;    // watching from the next head on
    bool kept = false;  // `value` and `exists` hold an earlier head's state
    Value value[kWatchedNames];
    bool exists[kWatchedNames] = {};
    long stamp[3] = {};  // reports, procedure calls and outside looks then
    long power = 1, heads = 0;
};

// Makes `w` watch the variables of `count` names (at most kWatchedNames;
// `names` must outlive the watch) from the next head of its loop on.
void watch_start(LoopWatch& w, const Name* names, int count);

// Called at every head of the watched loop once started (before its
// condition is tested): true when the variables hold what they held at an
// earlier head and nothing was reported, called or looked at outside since,
// so the loop cannot end. Nothing is reported or evaluated.
bool watch_repeats(State& S, LoopWatch& w);

}  // namespace korval
