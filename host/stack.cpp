#include "host/stack.h"

#include <pthread.h>

#include <cstdint>

namespace korval {

namespace {

// The low end of the running thread's stack (stacks grow down on every
// machine korval runs on), found once per thread; nullptr when unknown. For
// the main thread the system reckons it from the stack size limit.
struct StackEnd {
    bool looked = false;
    const char* low = nullptr;
};
thread_local StackEnd t_end;

const char* find_low_end() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    void* addr = nullptr;
    std::size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return got == 0 && size > 0 ? static_cast<const char*>(addr) : nullptr;
}

}  // namespace

std::size_t host_stack_left() {
    if (!t_end.looked) {
        t_end.low = find_low_end();
        t_end.looked = true;
    }
    if (!t_end.low) return SIZE_MAX;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > t_end.low ? std::size_t(here - t_end.low) : 0;
}

}  // namespace korval
