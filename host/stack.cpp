#include "host/stack.h"

#include <pthread.h>

namespace korval::stack_end {

constinit thread_local const char* low = nullptr;

void find() {
    // For the main thread the system reckons the stack from its size limit.
    // Unknown, the end is taken as address 1: everything above it is left.
    const char* end = reinterpret_cast<const char*>(1);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0)
            end = static_cast<const char*>(addr);
        pthread_attr_destroy(&attr);
    }
    low = end;
}

}  // namespace korval::stack_end
