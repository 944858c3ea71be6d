// Table files in work areas: opening, moving, appending, emptying, writing
// back and closing, and the text import through the transfer area.
#include "runtime/tables/tables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/clock.h"
#include "host/cp437.h"
#include "host/files.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"

namespace korval {

namespace {

ssize_t host_read_at(int fd, void* buf, std::size_t n, off_t offset) {
    return ::pread(fd, buf, n, offset);
}
ssize_t host_write_at(int fd, const void* buf, std::size_t n, off_t offset) {
    return ::pwrite(fd, buf, n, offset);
}
int host_cut(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

}  // namespace

const TableIo kHostTableIo = {host_read_at, host_write_at, host_cut};

namespace {

// The largest record count: the end position (count + 1) must still be a
// record number.
constexpr std::int32_t kMaxCount = INT32_MAX - 1;
constexpr char kEndMark = 0x1A;

WorkArea& cur(State& S) {
    return S.tab.area[S.tab.current];
}

// Reads up to n bytes at `offset`, as many as the file holds. Returns the
// number read, or -1 when the read failed.
std::int64_t read_full(State& S, int fd, char* buf, std::size_t n, std::int64_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = S.tab.io.read_at(fd, buf + done, n - done, off_t(offset + std::int64_t(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += std::size_t(r);
    }
    return std::int64_t(done);
}

// Writes all n bytes at `offset`; false when any of them could not be written.
bool write_full(State& S, int fd, const char* buf, std::size_t n, std::int64_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = S.tab.io.write_at(fd, buf + done, n - done, off_t(offset + std::int64_t(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += std::size_t(r);
    }
    return true;
}

// Reads n bytes of the area's file at `offset` into buf; what the file does
// not hold is filled with `fill`. Returns how many bytes the file held, or
// -1 after a failed read, which is reported as a read fault (buf is then
// all fill).
std::int64_t read_area(State& S, WorkArea& a, char* buf, std::size_t n, std::int64_t offset,
                       char fill) {
    std::int64_t got = read_full(S, a.fd, buf, n, offset);
    if (got < 0) {
        std::memset(buf, fill, n);
        report_dos(S, kDosReadFault, a.name);
        return -1;
    }
    // (A whole read, the usual case, has nothing to fill.)
    if (std::size_t(got) < n) std::memset(buf + got, fill, n - std::size_t(got));
    return got;
}

// Loads the read window with the kReadWindow bytes at `offset` (a multiple
// of kReadWindow); bytes beyond the end of the file read as 0x1A. False
// when the read failed (reported).
bool load_window(State& S, WorkArea& a, std::int64_t offset) {
    a.window_offset = offset;
    a.window_have = 0;
    a.window_valid = false;
    std::int64_t got = read_area(S, a, a.window, kReadWindow, offset, kEndMark);
    if (got < 0) return false;
    a.window_have = int(got);
    a.window_valid = true;
    a.window_no_nul = std::memchr(a.window, 0, kReadWindow) == nullptr;
    return true;
}

// Copies n file bytes at `offset` through the read window. Returns how
// many of them the file held (the rest read as 0x1A), or -1 when a read
// failed (reported). *no_nul (when given) is set when the bytes are known
// to hold no NUL: every piece of them came from a window without any.
std::int64_t read_through_window(State& S, WorkArea& a, char* out, std::size_t n,
                                 std::int64_t offset, bool* no_nul = nullptr) {
    // The usual read: bytes the window holds already, in one piece.
    if (a.window_valid && offset >= a.window_offset &&
        offset + std::int64_t(n) <= a.window_offset + kReadWindow) {
        std::memcpy(out, a.window + (offset - a.window_offset), n);
        if (no_nul) *no_nul = a.window_no_nul;
        return std::clamp<std::int64_t>(a.window_offset + a.window_have - offset, 0,
                                        std::int64_t(n));
    }
    std::size_t done = 0;
    std::int64_t have = 0;
    bool ok = true, clean = true;
    while (done < n) {
        std::int64_t pos = offset + std::int64_t(done);
        if (!a.window_valid || pos < a.window_offset || pos >= a.window_offset + kReadWindow)
            ok = load_window(S, a, pos - pos % kReadWindow) && ok;
        clean = clean && a.window_valid && a.window_no_nul;
        std::size_t k =
            std::min<std::size_t>(n - done, std::size_t(a.window_offset + kReadWindow - pos));
        std::memcpy(out + done, a.window + (pos - a.window_offset), k);
        std::int64_t held = a.window_offset + a.window_have - pos;
        have += std::clamp<std::int64_t>(held, 0, std::int64_t(k));
        done += k;
    }
    if (no_nul) *no_nul = ok && clean;
    return ok ? have : -1;
}

std::int64_t record_offset(const WorkArea& a, std::int64_t n) {
    return std::int64_t(a.header_length) + (n - 1) * std::int64_t(a.record_length);
}

// The file of a table no longer holds record n whole: another program cut
// it while it was open. The table now ends at the last whole record before
// n that the file still holds. The first time this is reported, as the
// open reports a file shorter than its header says; the count is set
// before, so that a quit from the report closes a sound table.
void table_cut(State& S, WorkArea& a, std::int32_t n) {
    struct stat st;
    std::int64_t size = fstat(a.fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
    std::int64_t whole = size > a.header_length ? (size - a.header_length) / a.record_length : 0;
    a.count = std::int32_t(std::min<std::int64_t>({a.count, std::int64_t(n) - 1, whole}));
    a.on_disk = std::min(a.on_disk, a.count);
    a.window_valid = false;
    if (a.cut_reported) return;
    a.cut_reported = true;
    report(S, ErrClass::Database, "header");
}

// The end of a read of record n into the record buffer (read_record), with
// `got` bytes of it found in the file (-1: the read failed, reported) and
// no_nul set when they are known to hold no NUL.
[[gnu::always_inline]] inline bool finish_read(State& S, WorkArea& a, std::int32_t n,
                                               std::int64_t got, bool no_nul) {
    char* buf = a.record.data();
    std::size_t len = a.record.size();
    if (got < 0) {
        std::fill(a.record.begin(), a.record.end(), ' ');
        a.record_no_nul = true;
        a.record_amp = RecordAmp::None;
        return true;
    }
    a.record_no_nul = no_nul || std::memchr(buf, 0, len) == nullptr;
    a.record_amp = RecordAmp::Unknown;
    if (got < std::int64_t(len) && a.source == Source::Table && n <= a.on_disk) {
        table_cut(S, a, n);
        return false;
    }
    return true;
}

// Reads record n (1..count) into the record buffer; a record that could
// not be read (reported) reads as blanks. False when the file, cut while
// open, no longer holds the record (table_cut): the table ends before it.
// (A record whose write failed, reported then, is not in the file either:
// it reads as the fill.) Sets record_no_nul for the bytes read.
bool read_record(State& S, WorkArea& a, std::int32_t n) {
    char* buf = a.record.data();
    std::size_t len = a.record.size();
    bool no_nul = false;
    std::int64_t got = a.use_window
                           ? read_through_window(S, a, buf, len, record_offset(a, n), &no_nul)
                           : read_area(S, a, buf, len, record_offset(a, n), ' ');
    return finish_read(S, a, n, got, no_nul);
}

// Whether the table may change now. A table file is locked exclusively from
// its first change on; when another run's lock stands in the way the change
// is refused with DOS error 32 (the lock stays shared, and the caller
// changes nothing).
bool may_change(State& S, WorkArea& a) {
    if (a.exclusive || a.source != Source::Table) return true;
    if (host_lock_file(a.fd, true)) {
        a.exclusive = true;
        return true;
    }
    report_dos(S, kDosSharing, a.name);
    return false;
}

// Write back: the record buffer goes to the file if it was changed. A
// record that cannot be written is reported as a write fault with the
// table's name; it is then no longer pending.
void write_back(State& S, WorkArea& a) {
    if (!a.open || !a.record_changed) return;
    a.record_changed = false;
    a.window_valid = false;
    if (a.source != Source::Table) return;  // a text source is never written
    if (!may_change(S, a)) return;
    if (!write_full(S, a.fd, a.record.data(), a.record.size(), record_offset(a, a.recno))) {
        report_dos(S, kDosWriteFault, a.name);
        return;
    }
    a.table_changed = true;
    if (a.recno == a.on_disk + 1) a.on_disk = a.recno;
}

// The end position: record count + 1, every field blank.
void end_position(WorkArea& a) {
    a.recno = a.count + 1;
    a.present = false;
    a.deleted = false;
    a.found = false;
    a.eof = true;
    std::fill(a.record.begin(), a.record.end(), ' ');
    a.record_no_nul = true;
    a.record_amp = RecordAmp::None;
}

// The area on record n, just read into the record buffer.
inline void on_record(WorkArea& a, std::int32_t n) {
    a.recno = n;
    a.present = true;
    a.deleted = a.record[0] == '*';
    a.eof = a.bof = a.found = false;
}

// Go to record n of an open table: the record, or the end position with
// beginning of table set as well.
void goto_record(State& S, WorkArea& a, std::int64_t n) {
    if (a.record_changed) write_back(S, a);  // (the usual move has nothing to write)
    if (n >= 1 && n <= a.count && read_record(S, a, std::int32_t(n))) {
        on_record(a, std::int32_t(n));
    } else {
        end_position(a);
        a.bof = true;
    }
}

// A numeric Value cut to a whole number towards zero, within the 32-bit range.
std::int64_t whole_number(const Value& v) {
    double x = std::trunc(v.num);
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return std::int64_t(x);
}

void put_le(unsigned char* p, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(x >> (8 * i));
}
std::uint32_t get_le(const unsigned char* p, int bytes) {
    std::uint32_t x = 0;
    for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | p[i];
    return x;
}

// Brings a changed table file up to date: the header with today's date and
// the records the file really holds, the end mark after the last of them,
// and the cut right after it. A failed write stops there and is reported.
void finish_table_file(State& S, WorkArea& a) {
    std::int32_t count = std::min(a.count, a.on_disk);
    unsigned char h[32] = {};
    // A table that came with a memo file keeps saying so, even when the memo
    // file could not be opened this time.
    h[0] = a.version;
    ClockNow now = clock_now();
    h[1] = static_cast<unsigned char>(now.year % 100);
    h[2] = static_cast<unsigned char>(now.month);
    h[3] = static_cast<unsigned char>(now.day);
    put_le(h + 4, std::uint32_t(count), 4);
    put_le(h + 8, std::uint32_t(a.header_length), 2);
    put_le(h + 10, std::uint32_t(a.record_length), 2);
    std::int64_t end = record_offset(a, std::int64_t(count) + 1);
    const char mark = kEndMark;
    if (!write_full(S, a.fd, reinterpret_cast<const char*>(h), sizeof h, 0) ||
        !write_full(S, a.fd, &mark, 1, end) || S.tab.io.cut(a.fd, off_t(end + 1)) != 0)
        report_dos(S, kDosWriteFault, a.name);
}

// Close table on area n: write back, bring a changed table file up to date,
// close its files and empty the area. The flags are cleared before anything
// is written, so a report answered by quitting never repeats the work.
void close_area(State& S, int n) {
    WorkArea& a = S.tab.area[n];
    if (!a.open) return;
    write_back(S, a);
    if (a.table_changed && a.source == Source::Table) {
        a.table_changed = false;
        finish_table_file(S, a);
    }
    if (a.fd >= 0) ::close(a.fd);
    if (a.memo_fd >= 0) ::close(a.memo_fd);
    a = WorkArea{};
}

void bind_alias(State& S, std::string_view base, int area) {
    Name n(base);
    for (auto& al : S.tab.aliases) {
        if (al.name == n) {
            al.area = area;
            return;
        }
    }
    S.tab.aliases.push_back({n, area});
}

// Opens the MS-DOS name for reading and writing, as host_open_rw does; the
// file that the printer or the screen dump writes is refused as access
// denied (5), so it is never read or changed as a table or a text.
int open_file(State& S, const std::string& name, int& err) {
    int fd = host_open_rw(name, err);
    if (fd >= 0 && host_is_output(S.host, fd)) {
        ::close(fd);
        err = kDosAccessDenied;
        return -1;
    }
    return fd;
}

// Opens the file named by `text` (default extension `ext`) for reading and
// writing. Returns the descriptor, or -1 after reporting the DOS error with
// the name tried.
int open_named(State& S, std::string_view text, std::string_view ext, DosName& d) {
    d = dos_name(text, ext);
    if (!d.ok) {
        report_dos(S, d.error, d.name);
        return -1;
    }
    int err = 0;
    int fd = open_file(S, d.name, err);
    if (fd < 0) report_dos(S, err, d.name);
    return fd;
}

bool known_type(char t) {
    return t == 'C' || t == 'N' || t == 'L' || t == 'D' || t == 'M';
}

// Reads the header and the field descriptors of an open table file into
// `a`. False (after the report "header") when the table cannot be used: too
// short, a wrong version byte, a header length beyond its limits or
// descriptors cut short, or fields whose lengths add up to a record beyond
// the limit. The record length is always the one the fields give: the
// header's record-length word is not read (a close that rewrites the header
// puts the computed length there). A descriptor of an unknown type is
// reported as "field type"; its bytes stay in the record layout but it
// cannot be named. A record count beyond the records the file holds is
// reported as "header" and cut to them.
bool read_header(State& S, WorkArea& a) {
    unsigned char h[32];
    std::int64_t got = read_full(S, a.fd, reinterpret_cast<char*>(h), sizeof h, 0);
    bool ok = got == 32 && (h[0] & 0x7F) == 3;
    std::int32_t header_length = std::int16_t(get_le(h + 8, 2));
    std::int64_t count = std::int32_t(get_le(h + 4, 4));
    ok = ok && header_length >= 32 && count >= 0;
    std::string desc;
    if (ok) {
        desc.resize(std::size_t(header_length - 32));
        ok = read_full(S, a.fd, desc.data(), desc.size(), 32) == std::int64_t(desc.size());
    }
    std::int64_t offset = 1;
    for (std::size_t p = 0; ok && desc.size() - p >= 32 && desc[p] != '\r'; p += 32) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(desc.data() + p);
        std::size_t nlen = 0;
        while (nlen < 11 && d[nlen] != 0) ++nlen;
        Field f;
        f.name.set(std::string_view(desc.data() + p, nlen));
        f.type = char(d[11]);
        f.length = d[16] + (f.type == 'C' ? d[17] * 256 : 0);
        f.dec = f.type == 'N' ? d[17] : 0;
        f.offset = int(offset);
        offset += f.length;
        if (offset > kMaxRecordLength) ok = false;
        if (!known_type(f.type))
            report(S, ErrClass::Database, "field type");
        else
            a.fields.push_back(f);
    }
    tab_index_fields(a);
    if (!ok) {
        report(S, ErrClass::Database, "header");
        return false;
    }
    a.version = h[0];
    a.header_length = header_length;
    a.record_length = std::int32_t(offset);
    struct stat st;
    std::int64_t size = fstat(a.fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
    std::int64_t whole = size > header_length ? (size - header_length) / offset : 0;
    if (count > whole || count > kMaxCount) {
        report(S, ErrClass::Database, "header");
        count = std::min<std::int64_t>(whole, kMaxCount);
    }
    a.count = std::int32_t(count);
    a.on_disk = a.count;
    return true;
}

void select_area(State& S, int n) {
    tab_make_current(S.tab, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Table functions

bool tab_bof(State& S) {
    return cur(S).open ? cur(S).bof : true;
}
bool tab_found(State& S) {
    return cur(S).open ? cur(S).found : true;
}
bool tab_deleted(State& S) {
    return cur(S).open ? cur(S).deleted : false;
}
int tab_select(State& S) {
    return S.tab.current;
}

std::string_view tab_fieldname(State& S, int n) {
    WorkArea& a = cur(S);
    if (!a.open || n < 1 || n > int(a.fields.size())) return {};
    return a.fields[std::size_t(n - 1)].name.view();
}

int tab_find_field(State& S, int area, const Name& name) {
    if (area < 1 || area > kWorkAreas) return -1;
    WorkArea& a = S.tab.area[area];
    if (!a.open) return -1;
    return tab_field_of(a, name);
}

void tab_index_fields(WorkArea& a) {
    a.index = FieldIndex();
    // The first field of a name is the one found, as a scan finds it.
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const Name& n = a.fields[i].name;
        std::int16_t& s = a.index.slot[n.hash & (kFieldSlots - 1)];
        s = s == kNoField ? std::int16_t(i) : kManyFields;
    }
}

int tab_alias_area(State& S, const Name& name) {
    for (const auto& al : S.tab.aliases)
        if (al.name == name) return al.area;
    if (name.len == 1) {
        char c = name.s[0];
        if (c >= 'A' && c <= 'J') return c - 'A' + 1;
        if (c == 'M') return kAliasMemvars;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Closing

void tab_close_all(State& S) {
    for (int i = 1; i <= kWorkAreas; ++i) close_area(S, i);
    tab_make_current(S.tab, 1);
}

void tab_abort_all(State& S) {
    for (int i = 1; i <= kWorkAreas; ++i) {
        WorkArea& a = S.tab.area[i];
        if (a.fd >= 0) ::close(a.fd);
        if (a.memo_fd >= 0) ::close(a.memo_fd);
        a = WorkArea{};
    }
}

// ---------------------------------------------------------------------------
// Table operations

void tab_open(State& S, const Value& name) {
    int n = S.tab.current;
    close_area(S, n);
    if (!is_text(name)) {
        report(S, ErrClass::Type, "USE");
        return;
    }
    DosName d;
    int fd = open_named(S, name.text, ".DBF", d);
    if (fd < 0) return;
    // Another run changing the table holds it exclusively.
    if (!host_lock_file(fd, false)) {
        ::close(fd);
        report_dos(S, kDosSharing, d.name);
        return;
    }
    WorkArea& a = S.tab.area[n];
    a.fd = fd;
    a.name = d.name;
    if (!read_header(S, a)) {
        ::close(fd);
        a = WorkArea{};
        return;
    }
    if (a.version == 0x83) {
        // The memo file: the table's directory and base name with ".DBT".
        a.memo_name = d.dir + d.base + ".DBT";
        int err = 0;
        a.memo_fd = open_file(S, a.memo_name, err);
        if (a.memo_fd < 0) report_dos(S, err, a.memo_name);
    }
    bind_alias(S, d.base, n);
    a.source = Source::Table;
    a.use_window = a.record_length < kReadWindow;
    a.record.assign(std::size_t(a.record_length), ' ');
    a.open = true;
    a.window_valid = false;
    goto_record(S, a, 1);
}

void tab_close(State& S) {
    close_area(S, S.tab.current);
}

void tab_select_area(State& S, int area) {
    select_area(S, area);
}

void tab_goto(State& S, const Value& n) {
    if (n.kind != Kind::N) {
        report(S, ErrClass::Type, "GOTO");
        return;
    }
    WorkArea& a = cur(S);
    if (a.open) goto_record(S, a, whole_number(n));
}

void tab_go_top(State& S) {
    WorkArea& a = cur(S);
    if (!a.open) return;
    a.window_valid = false;
    goto_record(S, a, 1);
}

void tab_go_bottom(State& S) {
    WorkArea& a = cur(S);
    if (a.open) goto_record(S, a, a.count);
}

void tab_skip(State& S, const Value& v) {
    if (v.kind != Kind::N) {
        report(S, ErrClass::Type, "SKIP");
        return;
    }
    tab_skip_records(S, whole_number(v));
}

namespace {

// SKIP's read of record n, the next one, when it starts in the read window
// (which holds all its bytes up to the window's end) and runs past the
// window's end: read as read_through_window reads it, its first part from
// this window and the rest from the next one, loaded then; then where SKIP
// goes, as goto_record goes there. False, with nothing changed, when the
// record is not such a one.
[[gnu::noinline]] bool skip_across_window(State& S, WorkArea& a, std::int64_t at) {
    const std::size_t len = a.record.size();
    const std::int64_t end = a.window_offset + kReadWindow;
    if (at < a.window_offset || at >= end || at + std::int64_t(len) <= end ||
        a.window_have != kReadWindow)
        return false;
    char* buf = a.record.data();
    const std::size_t first = std::size_t(end - at);
    std::memcpy(buf, a.window + (at - a.window_offset), first);
    const bool clean = a.window_no_nul;
    const bool ok = load_window(S, a, end);
    std::memcpy(buf + first, a.window, len - first);
    const std::int64_t got =
        ok ? std::int64_t(first) +
                 std::clamp<std::int64_t>(a.window_have, 0, std::int64_t(len - first))
           : -1;
    if (!finish_read(S, a, a.recno + 1, got, ok && clean && a.window_no_nul)) {
        end_position(a);
        a.bof = false;  // (as SKIP leaves it past the end)
        return true;
    }
    on_record(a, a.recno + 1);
    return true;
}

// SKIP to the next record where nothing is to be written back first and
// the read window holds that record whole, with no NUL in it, or its start
// (skip_across_window): what goto_record does then, without its tests of
// the other cases. False, with nothing changed, otherwise.
bool skip_within_window(State& S, WorkArea& a) {
    if (a.record_changed || !a.use_window || !a.window_valid || a.recno < 0 || a.recno >= a.count)
        return false;
    const std::int64_t at = record_offset(a, std::int64_t(a.recno) + 1);
    const std::size_t len = a.record.size();
    if (at < a.window_offset || at + std::int64_t(len) > a.window_offset + a.window_have ||
        !a.window_no_nul)
        return skip_across_window(S, a, at);
    char* buf = a.record.data();
    std::memcpy(buf, a.window + (at - a.window_offset), len);
    a.record_no_nul = true;
    a.record_amp = RecordAmp::Unknown;
    on_record(a, a.recno + 1);
    return true;
}

}  // namespace

void tab_skip_records(State& S, std::int64_t n) {
    WorkArea& a = cur(S);
    if (!a.open || n == 0) return;
    if (n == 1 && skip_within_window(S, a)) return;
    goto_record(S, a, std::int64_t(a.recno) + n);  // (which writes the record back first)
    if (!a.present && n < 0) {
        goto_record(S, a, 1);
        a.bof = true;
    }
    if (!a.present) {
        if (n < 0)
            a.eof = false;
        else
            a.bof = false;
    }
}

void tab_append_blank(State& S) {
    WorkArea& a = cur(S);
    if (!a.open) {
        report(S, ErrClass::Database, "no dbf");
        return;
    }
    write_back(S, a);
    if (a.count >= kMaxCount) {
        // The file cannot take another record.
        report_dos(S, kDosWriteFault, a.name);
        return;
    }
    if (!may_change(S, a)) return;
    std::fill(a.record.begin(), a.record.end(), ' ');
    a.count += 1;
    a.recno = a.count;
    a.present = a.record_changed = a.table_changed = true;
    a.deleted = a.eof = a.bof = a.found = false;
    a.window_valid = false;
}

void tab_zap(State& S) {
    WorkArea& a = cur(S);
    if (!a.open) return;
    write_back(S, a);
    if (!may_change(S, a)) return;
    a.count = 0;
    a.on_disk = 0;
    a.table_changed = true;
    // The area stands as on a freshly opened empty table.
    end_position(a);
    a.bof = true;
}

void tab_write_back(State& S) {
    write_back(S, cur(S));
}

// ---------------------------------------------------------------------------
// Text import

namespace {

// The next byte of a text source; 0x1A at and beyond the end of the file.
unsigned char next_text_byte(State& S, WorkArea& a) {
    unsigned char c = 0;
    read_through_window(S, a, reinterpret_cast<char*>(&c), 1, a.text_pos);
    ++a.text_pos;
    return c;
}

// The character that a byte of 0x80 or above, just taken from a text
// source, stands for. Under --charset utf-8 a valid UTF-8 sequence that it
// begins is taken whole as its PC character ('?' for one the PC character
// set lacks), and any other byte is a PC character as it stands; a
// byte-order mark that opens the file is no character (-1). Under the PC
// character set every byte stands as it is, and the text is watched for
// whether it looks like UTF-8 (valid throughout, with a character of two
// bytes or more).
int text_high_char(State& S, WorkArea& a, unsigned char c) {
    const bool utf8 = S.host.charset == Charset::Utf8;
    if (!utf8) {
        if (a.text_follow > 0) {
            --a.text_follow;
            return c;
        }
        if (a.text_not_utf8) return c;
    }
    const std::int64_t start = a.text_pos - 1;
    unsigned char seq[4] = {c, 0, 0, 0};
    read_through_window(S, a, reinterpret_cast<char*>(seq + 1), 3, a.text_pos);
    char32_t u = 0;
    const int k = utf8_sequence(seq, sizeof seq, u);
    if (!utf8) {
        if (k > 0) {
            a.text_wide = true;
            a.text_follow = k - 1;
        } else {
            a.text_not_utf8 = true;
        }
        return c;
    }
    if (k <= 0) return c;
    a.text_pos += k - 1;
    if (u == 0xFEFF && start == 0) return -1;
    const int b = unicode_cp437(u);
    return b < 0 ? '?' : b;
}

// Reads the next line of a text source into its record buffer, laid over
// the fields from the first byte after the deletion mark. CR ends a line
// (LF in a text without any CR), LF and NUL are skipped, 0x1A or the end of
// the file ends the text (and is held back for the next call). Bytes of
// 0x80 and above are read by text_high_char. A line longer than the record
// is cut; its rest is dropped up to the end of the line. True when the line
// gives a record.
bool read_text_line(State& S, WorkArea& a) {
    std::fill(a.record.begin(), a.record.end(), ' ');
    a.record_no_nul = false;
    a.record_amp = RecordAmp::Unknown;
    if (a.text_end) return false;
    std::size_t pos = 1;
    const std::size_t full = a.record.size();
    const unsigned char end_of_line = a.text_lf ? 0x0A : 0x0D;
    bool stored = false;
    for (;;) {
        int c = next_text_byte(S, a);
        if (c == end_of_line) break;
        if (c == 0x0A || c == 0x00) continue;
        if (c == 0x1A) {
            a.text_end = true;
            if (!stored) return false;
            break;
        }
        if (c >= 0x80 && (c = text_high_char(S, a, static_cast<unsigned char>(c))) < 0) continue;
        if (pos < full) {
            a.record[pos++] = char(c);
            stored = true;
        }
    }
    ++a.recno;
    return true;
}

// Whether a carriage return occurs in the text of the file, which ends at
// its first 0x1A or its end. A read that fails answers true: the import's
// own rules then hold, and the reading reports the failure.
bool text_has_cr(State& S, int fd) {
    char buf[8192];
    for (std::int64_t at = 0;;) {
        const std::int64_t got = read_full(S, fd, buf, sizeof buf, at);
        if (got < 0) return true;
        for (std::int64_t i = 0; i < got; ++i) {
            if (buf[i] == 0x0D) return true;
            if (buf[i] == kEndMark) return false;
        }
        if (got < std::int64_t(sizeof buf)) return false;
        at += got;
    }
}

// Opens the text file in the current (transfer) area with the fields of
// `dest` less its memo fields. False when it cannot be opened (reported).
bool open_text_source(State& S, const WorkArea& dest, std::string_view text) {
    int n = S.tab.current;
    close_area(S, n);
    DosName d;
    int fd = open_named(S, text, ".TXT", d);
    if (fd < 0) return false;
    WorkArea& a = S.tab.area[n];
    a.fd = fd;
    a.name = d.name;
    a.source = Source::Text;
    // A text written on a POSIX machine ends its lines with LF alone.
    a.text_lf = !text_has_cr(S, fd);
    int offset = 1;
    for (const Field& f : dest.fields) {
        if (f.type == 'M') continue;
        Field g = f;
        g.offset = offset;
        offset += f.length;
        a.fields.push_back(g);
    }
    tab_index_fields(a);
    a.record_length = offset;
    a.record.assign(std::size_t(offset), ' ');
    a.record_no_nul = false;
    a.record_amp = RecordAmp::Unknown;
    a.count = kMaxCount;
    a.recno = 0;
    a.use_window = true;
    a.present = true;
    a.eof = a.bof = false;
    a.open = true;
    bind_alias(S, d.base, n);
    return true;
}

}  // namespace

void tab_import(State& S, const Value& name) {
    if (!cur(S).open) {
        // Without a destination there is nothing to append to: the import
        // ends here and no file is opened.
        report(S, ErrClass::Database, "no dbf");
        return;
    }
    const int dest = S.tab.current;
    select_area(S, kImportArea);
    if (!is_text(name)) {
        report(S, ErrClass::Type, "APPEND");
    } else if (open_text_source(S, S.tab.area[dest], name.text)) {
        WorkArea& src = S.tab.area[kImportArea];
        bool line = read_text_line(S, src);
        while (line) {
            select_area(S, dest);
            std::int32_t before = S.tab.area[dest].count;
            tab_append_blank(S);
            select_area(S, kImportArea);
            // No record was added (reported): stop rather than copy the
            // line over the record the destination stands on.
            if (S.tab.area[dest].count == before) break;
            for (std::size_t i = 0; i < src.fields.size(); ++i) {
                int df = tab_find_field(S, dest, src.fields[i].name);
                if (df < 0 || !stack_reserve(S, 1)) continue;
                tab_push_field(S, kImportArea, int(i));
                tab_replace_field(S, dest, df, peek(S));
                drop(S);
            }
            line = read_text_line(S, src);
        }
        // A letter that a UTF-8 editor wrote: say once, at the end, how to
        // read it.
        if (src.text_end && src.text_wide && !src.text_not_utf8 && S.host.utf8_hint.empty())
            S.host.utf8_hint = src.name;
    }
    close_area(S, kImportArea);
    select_area(S, dest);
}

}  // namespace korval
