// How much of the machine's stack is left to the running thread. The
// interpreter calls procedures and evaluates expressions inside each other,
// and each level takes C++ stack; it asks before going one level deeper.
#pragma once

#include <cstddef>

namespace korval {

// Bytes of the running thread's stack between the caller's frame and the far
// end of the stack, as far as the stack may grow (its size limit included).
// A thread whose stack cannot be told answers as if plenty were left.
std::size_t host_stack_left();

}  // namespace korval
