// Printer destinations: a file (created or emptied at start-up), standard
// output, or a command started through /bin/sh -c that gets the bytes on its
// standard input. Bytes are passed unchanged and written in large blocks.
// A file whose name ends in ".pdf" instead gets the pages the bytes make
// (host/pdf.h).
#pragma once

#include <sys/types.h>

#include <string>

#include "host/pdf.h"

namespace korval {

struct Printer {
    int fd = -1;
    pid_t pid = -1;  // the spooler command, when the destination is |COMMAND
    bool is_stdout = false;
    std::string buf;        // bytes not yet written
    int error = 0;          // errno of the last failed write, 0 when none
    PdfDoc* pdf = nullptr;  // the document, when the destination is a PDF file
};

// Opens the destination ("-", "|COMMAND", a path ending in ".pdf" laid out on
// `paper`, or any other path). On failure returns false and puts a one-line
// reason in `why`.
bool printer_open(Printer& p, const std::string& dest, std::string& why,
                  Paper paper = Paper::Letter);
// Queues bytes; writes when the queue is large. False when a write failed
// (the queued bytes are then dropped and p.error tells why).
bool printer_put(Printer& p, const char* data, std::size_t n);
// Whether printer_put of n bytes only queues them (no document, and the
// queue stays below its block size), so it writes nothing and cannot fail.
bool printer_queues(const Printer& p, std::size_t n);
// Writes everything queued (for a PDF: the pages completed so far are
// already written). False when a write failed.
bool printer_flush(Printer& p);
// Flushes, closes, and waits for the spooler command to finish. Safe to call
// twice. False when the last bytes (or a PDF's last page and trailer) could
// not be written; p.error tells why.
bool printer_close(Printer& p);

}  // namespace korval
