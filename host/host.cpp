#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korval {

void host_finish(Host& h) {
    if (h.finished) return;
    h.finished = true;
    host_progress_erase(h);
    display_sync(h);
    term_end(h);  // before a print command may want the terminal
    // The bytes still queued for the printer go out now, with its close
    // (which closes even when they cannot). When they cannot (a print
    // command that ended early, a full disk) the run can no longer ask the
    // user, so it says so on standard error rather than end as if all was
    // printed.
    if (!printer_close(h.printer))
        std::fprintf(stderr, "korval: the printer did not take the last bytes: %s\n",
                     std::strerror(h.printer.error));
    if (!h.dump_path.empty()) {
        std::string d = screen_dump(h.screen);
        if (FILE* f = std::fopen(h.dump_path.c_str(), "wb")) {
            std::fwrite(d.data(), 1, d.size(), f);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "korval: cannot write screen dump %s\n", h.dump_path.c_str());
        }
    }
    if (!h.utf8_hint.empty())
        std::fprintf(stderr, "korval: %s looks like UTF-8 text; try --charset utf-8\n",
                     h.utf8_hint.c_str());
}

#ifdef KORVAL_FUZZ
void (*host_exit_hook)(int status) = nullptr;
#endif

void host_exit(Host& h, int status) {
    host_finish(h);
    std::fflush(nullptr);
#ifdef KORVAL_FUZZ
    if (host_exit_hook) host_exit_hook(status);
#endif
    std::exit(status);
}

}  // namespace korval
