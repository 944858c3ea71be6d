#include "runtime/system/startup.h"

#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/value.h"

namespace korval {

namespace {
constexpr long kMinFreeMemory = 32768;  // 2,048 paragraphs
constexpr long kBytesPerEntry = 128;
}  // namespace

bool sys_prepare(State& S, long free_memory) {
    screen_init(S.host.screen);
    mv_init(S, 1);
    S.mv.line = 0;
    if (free_memory < kMinFreeMemory) {
        report(S, ErrClass::System, "memory < 64K");
        // Only Q quits in order (exit 0); going on is not possible.
        host_exit(S.host, 1);
    }
    long n = free_memory / kBytesPerEntry;
    mv_init(S, int(n > kMemvarEntries ? kMemvarEntries : n));
    tab_make_current(S.tab, 1);
    return true;
}

void sys_run(State& S, std::string_view main_proc, std::string_view tail) {
    std::size_t i = 0;
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t' || tail[i] == '\n')) ++i;
    S.tail.assign(tail.substr(i));
    if (stack_reserve(S, 1)) {
        set_c(push(S), S.tail);
        // The tail stays pending for the whole run, as an argument does.
        call_procedure(S, Name(main_proc), 1);
    }
    sys_quit(S);
}

}  // namespace korval
