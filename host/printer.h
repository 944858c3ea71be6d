// Printer destinations: a file (created or emptied at start-up), standard
// output, or a command started through /bin/sh -c that gets the bytes on its
// standard input. Bytes are passed unchanged and written in large blocks.
// A file whose name ends in ".pdf" instead gets the pages the bytes make
// (host/pdf.h).
#pragma once

#include <sys/types.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/cp437.h"
#include "host/pdf.h"
#include "host/signals.h"

namespace korval {

// The queue: two blocks of 64 KB, written out once it holds one; past them
// a reserve for the bytes put between two keyboard polls (CR LF and a text
// of up to 65,535 bytes), which a put takes instead of waiting for a
// backed-up destination while a key or an ending signal waits.
constexpr std::size_t kPrinterBlock = 64 * 1024;
constexpr std::size_t kPrinterQueue = 2 * kPrinterBlock;
constexpr std::size_t kPrinterReserve = 2 + 65535;

struct Printer {
    int fd = -1;
    pid_t pid = -1;  // the spooler command, when the destination is |COMMAND
    bool is_stdout = false;
    // Bytes not yet written: the queue above (kPrinterQueue and its
    // reserve); `block` is 0 until the queue exists and for a PDF, so that
    // printer_put then takes its long way.
    std::unique_ptr<char[]> buf;
    std::size_t len = 0;
    std::size_t block = 0;
    int error = 0;          // errno of the last failed write, 0 when none
    PdfDoc* pdf = nullptr;  // the document, when the destination is a PDF file
    // The file the bytes go to when they go to one (a file, a PDF, or a
    // standard output that is a file): its device and inode; 0 when none.
    dev_t file_dev = 0;
    ino_t file_ino = 0;
    // --charset utf-8 for a file, `-` or a command: the bytes go out as the
    // UTF-8 of their PC characters (control bytes unchanged), made in `conv`
    // from the whole queue, of which conv[conv_off..] is still to write.
    bool utf8 = false;
    std::string conv;
    std::size_t conv_off = 0;
    // The command's wait status once printer_close has waited for it; -1
    // before, and for the other destinations.
    int command_status = -1;
    // How writes reach the destination, found at the first write: a pipe or
    // device is written without blocking, so that a backed-up printer never
    // holds the keyboard poll (host/signals.h).
    OutWay way = OutWay::Unknown;
    // The keyboard terminal, or -1. While it has input, a put that finds the
    // queue full takes the queue's reserve instead of waiting for the
    // printer, so that the key reaches the next keyboard poll.
    int key_fd = -1;
    // Called while a put waits for a backed-up destination, every 40 ms at
    // most, so that the screen drawn on a terminal keeps up with what is
    // printed; null when there is none.
    void (*waiting)(void* arg) = nullptr;
    void* waiting_arg = nullptr;
};

// Opens the destination ("-", "|COMMAND", a path ending in ".pdf" laid out on
// `paper`, or any other path); under Charset::Utf8 the bytes to any but a
// PDF are converted as they go out. On failure returns false and puts a
// one-line reason in `why`.
bool printer_open(Printer& p, const std::string& dest, std::string& why,
                  Paper paper = Paper::Letter, Charset charset = Charset::Cp437);
// Whether printer_put of n bytes only queues them (no document, and the
// queue stays below its block size), so it writes nothing and cannot fail.
inline bool printer_queues(const Printer& p, std::size_t n) {
    return p.len + n < p.block;
}
// printer_put in every case but the one printer_queues tells of: a PDF,
// the first bytes, a queue that reaches its block size.
bool printer_put_long(Printer& p, const char* data, std::size_t n);
// Queues bytes; writes what the destination takes when the queue is large,
// and waits for it only when the queue has no room left (two blocks, and a
// reserve for one output line while a key or an ending signal waits). False
// when a write failed, or an ending signal's deadline passed while waiting
// (the queued bytes are then dropped and p.error tells why: EINTR for the
// deadline).
inline bool printer_put(Printer& p, const char* data, std::size_t n) {
    if (!printer_queues(p, n)) return printer_put_long(p, data, n);
    std::memcpy(p.buf.get() + p.len, data, n);
    p.len += n;
    return true;
}
// Writes everything queued, waiting for the destination as needed (for a
// PDF: the pages completed so far; the page being printed waits until it is
// complete). False when a write failed or an ending signal's deadline passed.
bool printer_flush(Printer& p);
// Flushes, closes, and waits for the spooler command to finish (its wait
// status then in p.command_status; once an ending signal has come, only
// until its deadline: a command still running then is told of on standard
// error and left to run). Safe to call twice. False when the last bytes (or
// a PDF's last page and trailer) could not be written; p.error tells why.
bool printer_close(Printer& p);
// Whether the spooler command, once waited for, ended other than by exit 0;
// then `why` holds the one-line reason ("printer command exited with status
// 1", "printer command was ended by signal 9 (Killed)").
bool printer_command_failed(const Printer& p, std::string& why);

}  // namespace korval
