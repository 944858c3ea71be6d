#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cli.h"

namespace korval {

namespace {

// Writes the whole text on fd; a descriptor that takes nothing more is
// left alone (there is nobody left to tell).
void write_text(int fd, const std::string& t) {
    std::size_t off = 0;
    while (off < t.size()) {
        ssize_t w = write(fd, t.data() + off, t.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        off += std::size_t(w);
    }
}

// Writes the screen dump; false (errno set) when it could not be written
// whole.
bool write_dump(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    int e = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok && errno == 0) errno = e ? e : EIO;
    return ok;
}

}  // namespace

std::string host_text(const Host& h, std::string_view pc) {
    if (h.charset != Charset::Utf8) return std::string(pc);
    std::string out;
    cp437_text_utf8_append(pc.data(), pc.size(), out);
    return out;
}

void host_say(const Host& h, std::string_view line) {
    std::string t = "korval: ";
    t += host_text(h, line);
    t += '\n';
    write_text(h.err_fd, t);
}

bool host_report_shown(Host& h, std::string_view text, std::string_view table, long recno) {
    if (h.reports++ == 0) h.first_report.assign(text);
    if (!h.check || h.check_stopped) return false;
    // The progress line, if any, comes back at its next redraw.
    host_progress_erase(h);
    std::string line;
    if (table.empty()) {
        line = "no table: ";
    } else {
        line = std::string(table) + " record " + std::to_string(recno) + ": ";
    }
    line += text;
    line += '\n';
    if (h.reports >= kCheckMaxReports) {
        h.check_stopped = true;
        line += "korval: stopped after " + std::to_string(kCheckMaxReports) + " reports\n";
    }
    write_text(1, host_text(h, line));
    return h.check_stopped;
}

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
    if (!printer_close(h.printer)) {
        h.output_failed = true;
        host_say(h, std::string("the printer did not take the last bytes: ") +
                        std::strerror(h.printer.error));
    }
    std::string why;
    if (printer_command_failed(h.printer, why)) {
        h.output_failed = true;
        host_say(h, why);
    }
    // The dry run writes nothing but the work table.
    if (!h.dump_path.empty() && !h.check) {
        errno = 0;
        if (!write_dump(h.dump_path, host_text(h, screen_dump(h.screen)))) {
            h.output_failed = true;
            host_say(h, "cannot write screen dump " + h.dump_path + ": " +
                            std::strerror(errno ? errno : EIO));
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
    if (status == 0 && (h.reports > 0 || h.output_failed)) status = 4;
    if (h.check) {
        std::string last;
        if (h.work_table_missing)
            last += "korval: there is no work table here; korval --init makes one\n";
        last += h.reports == 0 ? std::string("korval: no problems\n")
                               : "korval: " + std::to_string(h.reports) + " problems\n";
        write_text(1, last);
    } else if ((status == 3 || status == 4) && h.reports > 0) {
        std::string line = std::to_string(h.reports) + " error reports; the first: ";
        line += h.first_report;
        if (h.work_table_missing) {
            line += "; there is no work table ";
            line += kWorkTableName;
            line += " here: korval --init makes one";
        }
        host_say(h, line);
    }
    std::fflush(nullptr);
#ifdef KORVAL_FUZZ
    if (host_exit_hook) host_exit_hook(status);
#endif
    std::exit(status);
}

}  // namespace korval
