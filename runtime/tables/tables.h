// Work areas and the state of the tables open in them, as the rest of the
// runtime sees it: the table functions (EOF(), RECNO() ...), the field lookups
// of name resolution and the alias bindings. An empty work area answers as a
// work area without a table does.
#pragma once

#include <sys/types.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/model.h"

namespace korval {

struct Field {
    Name name;
    char type = 'C';  // C, N, L, D, M
    int length = 0;
    int dec = 0;
    int offset = 0;  // first byte in the record (the deletion mark is byte 0)
};

// Records below this length are read through the read window; the window
// holds this many bytes from a file offset that is a multiple of it.
constexpr int kReadWindow = 1024;
// Header length and record length are signed 16-bit values.
constexpr int kMaxHeaderLength = 32767;
constexpr int kMaxRecordLength = 32767;

// What a work area reads its records from.
enum class Source : std::uint8_t {
    Table,  // a table file
    Text,   // fixed-column text (a transfer area during the text import)
};

// The fields of a work area by name, so a lookup does not scan: a slot per
// value of the low bits of the name's hash holds the field with those bits,
// kNoField when none has them, or kManyFields when several do (then the
// fields are scanned).
constexpr int kFieldSlots = 64;
constexpr std::int16_t kNoField = -1, kManyFields = -2;
struct FieldIndex {
    std::int16_t slot[kFieldSlots];
    // Given anew with every index, so a lookup kept with the stamp holds
    // while the stamp is the same.
    std::uint64_t stamp = next_stamp();
    FieldIndex() {
        for (std::int16_t& s : slot) s = kNoField;
    }
};

enum class RecordAmp : std::uint8_t { Unknown, None, Some };

struct WorkArea {
    bool open = false;
    Source source = Source::Table;
    int fd = -1;       // the table (or text) file
    int memo_fd = -1;  // the memo file, or -1
    std::string name;  // MS-DOS name of the file: the subject of its reports
    std::string memo_name;
    std::uint8_t version = 0x03;  // version byte as read
    std::int32_t header_length = 0;
    std::int32_t record_length = 1;  // computed from the fields, deletion mark included
    std::vector<Field> fields;       // the fields that can be named (known types)
    FieldIndex index;                // the fields by name; rebuilt by tab_index_fields
    std::int32_t recno = 0;
    std::int32_t count = 0;
    // Records 1..on_disk are known to be in the file: the count the header
    // may claim at close (a record whose write failed is not claimed).
    std::int32_t on_disk = 0;
    bool eof = true, bof = true, found = false, deleted = false;
    bool present = false;
    bool record_changed = false;  // the buffer must be written before the position moves
    bool table_changed = false;   // the header must be rewritten at close
    // The table file's lock: shared from the open, exclusive from the first
    // change on (host_lock_file).
    bool exclusive = false;
    // The file was found cut short while open (reported once).
    bool cut_reported = false;
    std::string record;  // record buffer: deletion mark and the field bytes
    // The record buffer is known to hold no NUL byte, so a C field reads as
    // all its bytes. Set where a record is read or blanked; whatever else
    // fills the buffer leaves it false (a field's bytes are then looked at).
    bool record_no_nul = false;
    // Whether the record buffer holds the byte & (a macro's parts read from
    // its fields may then bring one in): looked at when first asked
    // (tab_record_amp); not known again after a record is read, a field
    // replaced or a text line taken.
    RecordAmp record_amp = RecordAmp::Unknown;

    // Read window (record length below kReadWindow, and text sources).
    bool use_window = false;
    bool window_valid = false;
    std::int64_t window_offset = 0;
    int window_have = 0;         // bytes of the window the file held when it was loaded
    bool window_no_nul = false;  // no byte of the window is NUL (while it is valid)
    char window[kReadWindow] = {};

    // Text source: the next byte to take, and whether 0x1A or the end of
    // the file has been met (the held-back byte).
    std::int64_t text_pos = 0;
    bool text_end = false;
    // No carriage return occurs in the text: line feeds end its lines.
    bool text_lf = false;
    // Read as the PC character set: whether the bytes so far are UTF-8 with
    // a character of two bytes or more (text_wide and not text_not_utf8),
    // and how many bytes of such a character are still to come.
    bool text_wide = false, text_not_utf8 = false;
    int text_follow = 0;
};

// Alias target meaning the memory variables (M->).
constexpr int kAliasMemvars = -1;

// The file operations the table layer uses. Tests replace them to make
// reads, writes or the cut fail; the default is the host's own.
struct TableIo {
    ssize_t (*read_at)(int fd, void* buf, std::size_t n, off_t offset);
    ssize_t (*write_at)(int fd, const void* buf, std::size_t n, off_t offset);
    int (*cut)(int fd, off_t length);
};
extern const TableIo kHostTableIo;

struct Tables {
    WorkArea area[kWorkAreas + 1];  // index 0 unused
    // The current work area, 1..kWorkAreas, and the stamp of its field
    // index, which every name read compares: both set together, by
    // tab_make_current only. (The stamp is read where it lives, so a new
    // index of the current area is seen at once.)
    int current = 1;
    const std::uint64_t* current_stamp = &area[1].index.stamp;
    Tables() = default;
    Tables(const Tables&) = delete;  // current_stamp points into this one
    Tables& operator=(const Tables&) = delete;
    // Aliases bound to work areas: names of opened tables (A to J and M are
    // built in).
    struct Alias {
        Name name;
        int area;
    };
    std::vector<Alias> aliases;
    TableIo io = kHostTableIo;
};

// Makes area n (1..kWorkAreas) current; other numbers are ignored.
inline void tab_make_current(Tables& t, int n) {
    if (n < 1 || n > kWorkAreas) return;
    t.current = n;
    t.current_stamp = &t.area[n].index.stamp;
}

// Table functions on the current work area. (End, record number and count
// are read at every letter: templates, answered where they are asked, so
// that they can stand where State is not yet complete.)
template <class St>
inline bool tab_eof(St& S) {
    const WorkArea& a = S.tab.area[S.tab.current];
    return a.open ? a.eof : true;
}
bool tab_bof(State& S);
bool tab_found(State& S);
bool tab_deleted(State& S);
template <class St>
inline std::int32_t tab_recno(St& S) {
    const WorkArea& a = S.tab.area[S.tab.current];
    return a.open ? a.recno : 0;
}
template <class St>
inline std::int32_t tab_reccount(St& S) {
    const WorkArea& a = S.tab.area[S.tab.current];
    return a.open ? a.count : 0;
}
int tab_select(State& S);
// Name of field n (from 1) of the current area, upper case; "" when there is none.
std::string_view tab_fieldname(State& S, int n);

// The field of that name in work area `area`, or -1 (always -1 for an empty area).
int tab_find_field(State& S, int area, const Name& name);
// Two names are equal when all their bytes are: the characters (zero after
// the length), the length and the hash fill the record without a gap, so it
// is compared as one 16-byte block (or two words), which says what Name's
// == says.
static_assert(sizeof(Name) == 16 && offsetof(Name, len) == kNameLen + 1 &&
              offsetof(Name, hash) == 12 && sizeof(Name::hash) == 4);
inline bool tab_same_name(const Name& a, const Name& b) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
#else
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, &a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
    std::memcpy(&b0, &b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
#endif
}
// The field of that name in an open work area, or -1: the lookup of
// tab_find_field once the area is known to be open.
inline int tab_field_of(const WorkArea& a, const Name& name) {
    int s = a.index.slot[name.hash & (kFieldSlots - 1)];
    if (s == kNoField) return -1;
    if (s >= 0) return tab_same_name(a.fields[std::size_t(s)].name, name) ? s : -1;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (tab_same_name(a.fields[i].name, name)) return int(i);
    return -1;
}
// Rebuilds the area's field index from its fields; every change of `fields`
// is followed by it.
void tab_index_fields(WorkArea& a);
// Read field: pushes the Value of field `field` of `area` for its current
// record (blank at the end position). A memo field reads its text from the
// memo file; a block beyond it is Database error "memo" and gives "".
void tab_push_field(State& S, int area, int field);
// The characters a C field of `area` reads as for its current record, as
// tab_push_field would push them, without a Value: true, with `chars`
// viewing the record (until it changes). False for a field of another type.
bool tab_field_chars(State& S, int area, int field, std::string_view& chars);
// Whether the area's record buffer holds an & (looked at once a record).
inline bool tab_record_amp(WorkArea& a) {
    if (a.record_amp == RecordAmp::Unknown) [[unlikely]]
        a.record_amp =
            std::memchr(a.record.data(), '&', a.record.size()) ? RecordAmp::Some : RecordAmp::None;
    return a.record_amp == RecordAmp::Some;
}
// Its usual case without a call: a C field of a record known to hold no
// NUL reads as all its bytes. False, with nothing set, for any other case
// (tab_field_chars then tells it).
inline bool tab_field_chars_whole(const WorkArea& a, int field, std::string_view& chars) {
    const Field& f = a.fields[std::size_t(field)];
    if (f.type != 'C' || !a.record_no_nul) return false;
    chars = std::string_view(a.record.data() + f.offset, std::size_t(f.length));
    return true;
}
// The same for an N field (its number, width and decimals) and a D field
// (its day number).
bool tab_field_number(State& S, int area, int field, double& x, int& width, int& dec);
bool tab_field_day(State& S, int area, int field, double& day);
// Where an N field's bytes for the current record are, as they stand, the
// text STR gives for its number with `width` and `dec` (width -1: the
// field's own; they must be the field's own length and decimals, at most 6
// of them, and its bytes the plain form of its digits, at most 15 of them):
// true, with `chars` viewing the record.
// False otherwise (the number is then to be read and written out).
bool tab_field_str_chars(State& S, int area, int field, int width, int dec,
                         std::string_view& chars);
// A D field's date as date_chars writes it for that day (MM/DD/YY, blanks
// for the empty date), into buf[0..kDateChars), without the day number.
bool tab_field_date_chars(State& S, int area, int field, char* buf);
// The work area an alias designates: 1..255, kAliasMemvars for M, or 0 when
// the name was never bound (it then stands for the current work area).
int tab_alias_area(State& S, const Name& name);

}  // namespace korval

namespace korval {
// Close table for work areas 1 to 255 in ascending order, then area 1 is
// current: every changed table is brought up to date on disk.
void tab_close_all(State& S);
// Closes every table file at the OS level without writing anything (abort).
void tab_abort_all(State& S);
}  // namespace korval

namespace korval {
// Table operations on the current work area (the name and numeric arguments
// are Values as the statements computed them). Faults are reported through
// report() with the file's MS-DOS name as subject where a file is concerned;
// a write that fails is DOS error 29 and is never counted as written.

// Open table: closes the area's table, then opens the named file (default
// extension ".DBF") and its memo file for version 0x83, binds the base name
// as alias and goes to the top. The table file is locked, shared, while it
// is only read and exclusively from its first change (write back, append,
// empty) on; an open or a first change that another run's lock stands in
// the way of is refused with DOS error 32 and changes nothing. A file that
// the printer or the screen dump writes is refused with DOS error 5. A
// failed open (DOS error with the name tried) or a malformed header
// (Database error "header") leaves the area empty; a file found cut short
// while open is reported once as "header" too, and the table then ends at
// its last whole record; a descriptor of an unknown type (Database error "field type") is
// skipped and its bytes kept in place, unreachable by name. A non-text name
// is Type conflict in "USE" (the area is left empty).
void tab_open(State& S, const Value& name);
// Close table: write back, then for a changed table the header (version,
// today's date, count, lengths, bytes 12-31 zero), the end mark 0x1A after
// the last record and the cut after it; the files are closed and the area
// emptied. A table only read is not written to at all.
void tab_close(State& S);
// Makes area 1..255 current; other numbers are ignored.
void tab_select_area(State& S, int area);
// Go to record n (cut towards zero): the record, or the end position with
// EOF and BOF set. Non-numeric n: Type conflict in "GOTO", nothing moves.
void tab_goto(State& S, const Value& n);
// Go to record 1 (the read window is refreshed first) / to the last record.
void tab_go_top(State& S);
void tab_go_bottom(State& S);
// Skip n records (cut towards zero; 0 does nothing). Back past record 1
// stands on record 1 with BOF; forward past the last, the end position
// with EOF only. Non-numeric n: Type conflict in "SKIP".
void tab_skip(State& S, const Value& n);
// The same for a whole number of records.
void tab_skip_records(State& S, std::int64_t n);
// Adds a blank record after the last and makes it current; it reaches the
// file at the next write back. No table: Database error "no dbf".
void tab_append_blank(State& S);
// Empty table: the record count becomes 0 (the file is cut at close); the
// area stands as on an empty table, record 1 with EOF and BOF.
void tab_zap(State& S);
// Writes the record buffer to the file if the record changed.
void tab_write_back(State& S);
// Replace field: stores v into field `field` of `area`'s current record
// (any area). No table: Database error "no dbf"; a Value of the wrong kind
// (and any Value for a memo field, which is only read): Type conflict in
// "REPLACE". At the end position nothing is stored and nothing reported.
void tab_replace_field(State& S, int area, int field, const Value& v);
// Text import: appends one record per line of the fixed-column text file
// (default extension ".TXT"), read through transfer area 251, to the table
// of the current work area, copying fields by name. Lines end with CR; in a
// text without any CR they end with LF. Under --charset utf-8 the text is
// read as UTF-8 into PC characters; under the PC set its bytes stand as
// they are, and a text that looks like UTF-8 leaves its name for the hint
// at the end of the run (S.host.utf8_hint). Afterwards the destination is
// current and stands on the last appended record. No table in the current
// area: Database error "no dbf" and nothing is done.
void tab_import(State& S, const Value& name);
}  // namespace korval
