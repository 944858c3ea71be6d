// How much of the machine's stack is left to the running thread. The
// interpreter calls procedures inside each other (a condition or a macro may
// call one, which evaluates expressions that call another), and each level
// takes C++ stack; it asks before going one level deeper.
#pragma once

#include <cstddef>

namespace korval {

namespace stack_end {
// The low end of the running thread's stack (stacks grow down on every
// machine korval runs on), as far as it may grow, its size limit included;
// nullptr until looked up by find().
extern constinit thread_local const char* low;
void find();
}  // namespace stack_end

// Bytes of the running thread's stack between the caller's frame and the far
// end of the stack. A thread whose stack cannot be told answers as if plenty
// were left.
inline std::size_t host_stack_left() {
    if (!stack_end::low) stack_end::find();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > stack_end::low ? std::size_t(here - stack_end::low) : 0;
}

}  // namespace korval
