// Printer destinations: a file (created or emptied at start-up), standard
// output, or a command started through /bin/sh -c that gets the bytes on its
// standard input. Bytes are passed unchanged and written in large blocks.
#pragma once

#include <string>
#include <sys/types.h>

namespace korval {

struct Printer {
    int fd = -1;
    pid_t pid = -1;       // the spooler command, when the destination is |COMMAND
    bool is_stdout = false;
    std::string buf;      // bytes not yet written
    int error = 0;        // errno of the last failed write, 0 when none
};

// Opens the destination ("-", "|COMMAND" or a path). On failure returns false
// and puts a one-line reason in `why`.
bool printer_open(Printer& p, const std::string& dest, std::string& why);
// Queues bytes; writes when the queue is large. False when a write failed
// (the queued bytes are then dropped and p.error tells why).
bool printer_put(Printer& p, const char* data, std::size_t n);
// Writes everything queued. False when a write failed.
bool printer_flush(Printer& p);
// Flushes, closes, and waits for the spooler command to finish. Safe to call twice.
void printer_close(Printer& p);

}  // namespace korval
