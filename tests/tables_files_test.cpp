// Table files: opening and its faults, every move and its flags, append,
// empty, write back, the header rewritten at close, the read window, memo
// files, aliases, and failed writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/clock.h"
#include "runtime/system/report.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

namespace korval {
namespace {

using test::FieldSpec;
using test::Harness;
using test::TableSpec;

// NAME C 10, AMT N 6 2; record i holds "NAME<i>" and i.
TableSpec sample(int n) {
    TableSpec t;
    t.fields = {{"NAME", 'C', 10}, {"AMT", 'N', 6, 2}};
    // With n of 0 the loop adds nothing and the result is a valid table without records, which the
    // empty-table tests use.
    for (int i = 1; i <= n; ++i) {
        std::string name = "NAME" + std::to_string(i);
        name.resize(10, ' ');
        std::string amt = std::to_string(i) + ".00";
        // Right-aligns the amount in its six bytes: "1.00" has four characters and gets two blanks
        // in front. The subtraction is unsigned, so i may go up to 999, whose "999.00" fills the
        // field exactly.
        amt.insert(0, 6 - amt.size(), ' ');
        // The first byte is the deletion flag: a blank for a live record, '*' for a deleted one.
        // Flag, name and amount make 1 + 10 + 6 = 17 bytes, the record length that the offsets in
        // later tests build on.
        t.records.push_back(" " + name + amt);
    }
    return t;
}

// Takes blanks off the end only. A field of nothing but blanks becomes "", which is how the move
// tests recognise a position without a record.
std::string trimmed(const Value& v) {
    std::string s(v.text.view());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(TableOpen, HeaderFaults) {
    TableSpec ok = sample(3);
    std::string good = test::table_bytes(ok);
    // Overwrites as many bytes as it is given, so everything behind them keeps its offset. Patches
    // that contain a NUL must come as a std::string with an explicit length, because a plain
    // literal would end at the NUL.
    auto with = [&](std::size_t at, std::string_view bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    TableSpec bad_type = sample(3);
    // The unknown field goes in front of NAME on purpose. Its four bytes must still count towards
    // the offsets of the fields behind it, or NAME would start reading at "9.99".
    bad_type.fields.insert(bad_type.fields.begin(), FieldSpec{"FLT", 'F', 4});
    for (std::string& r : bad_type.records) r.insert(1, "9.99");
    TableSpec too_long;
    too_long.fields = {{"BIG", 'C', 40000}};
    TableSpec short_file = sample(3);
    // The header claims 10 records while the file has bytes for three. The open is expected to
    // report this once and go on with a count of 3.
    short_file.count = 10;
    struct Case {
        const char* what;
        std::string bytes;
        int header_reports, type_reports;
        bool open;
        int count;
    };
    const Case cases[] = {
        {"good", good, 0, 0, true, 3},
        {"10 bytes", good.substr(0, 10), 1, 0, false, 0},
        {"empty file", "", 1, 0, false, 0},
        {"version 4", with(0, "\x04"), 1, 0, false, 0},
        {"version 0x13", with(0, "\x13"), 1, 0, false, 0},
        {"header length 0x8000", with(8, std::string("\x00\x80", 2)), 1, 0, false, 0},
        {"header length 20", with(8, std::string("\x14\x00", 2)), 1, 0, false, 0},
        // The record-length word is not read: the fields give the length.
        {"record length word 0", with(10, std::string("\0\0", 2)), 0, 0, true, 3},
        {"record length word 12", with(10, std::string("\x0c\x00", 2)), 0, 0, true, 3},
        {"record length word 100", with(10, std::string("\x64\x00", 2)), 0, 0, true, 3},
        {"record length word -1", with(10, std::string("\xff\xff", 2)), 0, 0, true, 3},
        {"descriptors cut short", good.substr(0, 50), 1, 0, false, 0},
        {"record length over 32767", test::table_bytes(too_long), 1, 0, false, 0},
        {"unknown field type", test::table_bytes(bad_type), 0, 1, true, 3},
        {"count beyond the file", test::table_bytes(short_file), 1, 0, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Supplies one 'I' for each report the case expects, so a case with none gets an empty
        // string.
        Harness h(std::string(std::size_t(c.header_reports + c.type_reports), 'I'));
        std::string path = h.write_file("t.dbf", c.bytes);
        test::open_table(h.S, path);
        std::string stream = h.screen_stream();
        EXPECT_EQ(test::reports(stream, "Database error header"), c.header_reports);
        EXPECT_EQ(test::reports(stream, "Database error field type"), c.type_reports);
        EXPECT_EQ(h.S.tab.area[1].open, c.open);
        EXPECT_EQ(tab_reccount(h.S), c.count);
        if (c.open) {
            // The known fields keep their places, whatever was skipped.
            EXPECT_EQ(trimmed(test::field(h.S, "NAME")), "NAME1");
            EXPECT_EQ(test::field(h.S, "AMT").num, 1.0);
            EXPECT_EQ(tab_fieldname(h.S, 1), "NAME");
            // In the unknown-type case the file has three descriptors, yet NAME is field 1 and
            // there is no field 3: a skipped field takes no number.
            EXPECT_EQ(tab_fieldname(h.S, 3), "");
            test::go_to(h.S, 3);
            EXPECT_EQ(trimmed(test::field(h.S, "NAME")), "NAME3");
        }
        // Nothing was changed, so the close must leave each file as it was, byte for byte. That
        // includes the wrong record-length words and the count that was too high.
        tab_close(h.S);
        EXPECT_EQ(h.read_file("t.dbf"), c.bytes);
    }
}

// The files hold 2, 5 and 1 records, so the record count alone tells which one a name led to. A
// name without an extension gets .DBF, blanks around it are dropped, and "CUST" finds "cust.dbf"
// whatever the case of its letters. The four 'I' answer the four opens that fail.
TEST(TableOpen, NamesAndErrors) {
    Harness h("IIII");
    h.write_file("cust.dbf", test::table_bytes(sample(2)));
    h.write_file("CUST.DAT", test::table_bytes(sample(5)));
    chmod(h.write_file("RO.DBF", test::table_bytes(sample(1))).c_str(), 0444);
    struct Case {
        std::string name;
        int count;  // -1: the open fails
        const char* report;
    };
    const Case cases[] = {
        {h.dir + "/CUST", 2, nullptr},
        {"  " + h.dir + "/Cust   ", 2, nullptr},
        {h.dir + "/CUST.DAT", 5, nullptr},
        {h.dir + "/MISSING", -1, "DOS error 2, "},
        {h.dir + "/NODIR/CUST", -1, "DOS error 3, "},
        {h.dir + "/RO", -1, "DOS error 5, "},
        {"", -1, "DOS error 2, .DBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table is open before: a failed open still leaves the area empty.
        test::open_table(h.S, h.dir + "/CUST.DAT");
        ASSERT_TRUE(h.S.tab.area[1].open);
        std::string before = h.screen_stream();
        test::open_table(h.S, c.name);
        EXPECT_EQ(h.S.tab.area[1].open, c.count >= 0);
        EXPECT_EQ(tab_reccount(h.S), c.count < 0 ? 0 : c.count);
        // The screen stream keeps growing over all cases. Cutting off what was there before the
        // open leaves only what this open said, so an earlier report cannot satisfy a later case.
        std::string said = h.screen_stream().substr(before.size());
        if (c.report) {
            EXPECT_NE(said.find(c.report), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
    // The subject is the MS-DOS name tried, not the host path.
    EXPECT_NE(h.screen_stream().find("DOS error 3, " + h.dir + "/NODIR/CUST.DBF"),
              std::string::npos);
}

// The four values are checked separately because none follows from the others. In an empty table
// SKIP -1 gives eof false and still no record present, and a GOTO outside the table sets eof and
// bof together.
struct Pos {
    std::int32_t recno;
    bool eof, bof, present;
};

void expect_pos(State& S, const Pos& p) {
    EXPECT_EQ(tab_recno(S), p.recno);
    EXPECT_EQ(tab_eof(S), p.eof);
    EXPECT_EQ(tab_bof(S), p.bof);
    EXPECT_EQ(S.tab.area[S.tab.current].present, p.present);
    // Holds only for an area with an open table; an area without one answers true for found, so
    // this helper cannot be used there.
    EXPECT_FALSE(tab_found(S));
}

// One table of seven records serves the whole list, and each step starts where the one before it
// ended, so the order matters and Open must come first. The end position is count + 1, here 8. A
// GOTO outside 1 to 7 lands there with both flags set; a SKIP past the end sets eof only, and one
// past the top stays on record 1 with bof.
TEST(TableMoves, EveryMoveAndItsFlags) {
    enum Op { Open, Goto, Skip, Top, Bottom };
    struct Step {
        Op op;
        double n;
        Pos want;
    };
    // Fractions are cut towards zero: GOTO 2.9 goes to 2, SKIP 0.5 stays put, and GOTO -0.7
    // becomes 0, which is outside the table. Steps of 1e12 do not fit a 32-bit record number and
    // must stop at the ends instead of wrapping. SKIP -2 from the end position 8 gives 6, so that
    // position counts as one step past record 7.
    const Step steps[] = {
        {Open, 0, {1, false, false, true}},    {Goto, 0, {8, true, true, false}},
        {Goto, -5, {8, true, true, false}},    {Goto, 8, {8, true, true, false}},
        {Goto, 2.9, {2, false, false, true}},  {Skip, 0.5, {2, false, false, true}},
        {Goto, -0.7, {8, true, true, false}},  {Bottom, 0, {7, false, false, true}},
        {Skip, 1, {8, true, false, false}},    {Skip, 1, {8, true, false, false}},
        {Skip, -1, {7, false, false, true}},   {Top, 0, {1, false, false, true}},
        {Skip, -1, {1, false, true, true}},    {Skip, 3, {4, false, false, true}},
        {Skip, -10, {1, false, true, true}},   {Skip, 1e12, {8, true, false, false}},
        {Skip, -1e12, {1, false, true, true}}, {Goto, 1e12, {8, true, true, false}},
        {Skip, -2, {6, false, false, true}},
    };
    Harness h;
    std::string path = h.write_file("t.dbf", test::table_bytes(sample(7)));
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(int(s.op)) + " " + std::to_string(s.n));
        switch (s.op) {
            case Open:
                test::open_table(h.S, path);
                break;
            case Goto:
                test::go_to(h.S, s.n);
                break;
            case Skip:
                test::skip(h.S, s.n);
                break;
            case Top:
                tab_go_top(h.S);
                break;
            case Bottom:
                tab_go_bottom(h.S);
                break;
        }
        expect_pos(h.S, s.want);
        std::string name = trimmed(test::field(h.S, "NAME"));
        // The name proves that the record's bytes moved along with its number. Without a record
        // present the field is all blanks and trims to "".
        EXPECT_EQ(name, s.want.present ? "NAME" + std::to_string(s.want.recno) : "");
    }
}

TEST(TableMoves, EmptyTableAndEmptyArea) {
    // Three reports are expected in all: the append without a table, then the GOTO and the SKIP
    // given a text.
    Harness h("III");
    // No table: every move does nothing; the functions answer as for no table.
    tab_go_top(h.S);
    test::skip(h.S, 1);
    tab_zap(h.S);
    tab_close(h.S);
    EXPECT_TRUE(tab_eof(h.S));
    EXPECT_TRUE(tab_bof(h.S));
    EXPECT_TRUE(tab_found(h.S));
    EXPECT_FALSE(tab_deleted(h.S));
    EXPECT_EQ(tab_recno(h.S), 0);
    EXPECT_EQ(tab_reccount(h.S), 0);
    EXPECT_EQ(tab_fieldname(h.S, 1), "");
    tab_append_blank(h.S);
    // The count of 1 covers the calls above as well: of all of them only the append may report the
    // absent table, while the moves, the zap and the close stay silent.
    EXPECT_EQ(test::reports(h.screen_stream(), "Database error no dbf"), 1);

    std::string path = h.write_file("e.dbf", test::table_bytes(sample(0)));
    test::open_table(h.S, path);
    expect_pos(h.S, {1, true, true, false});
    EXPECT_EQ(test::field(h.S, "NAME").text, std::string(10, ' '));
    EXPECT_EQ(test::field(h.S, "AMT").num, 0.0);
    tab_go_bottom(h.S);
    expect_pos(h.S, {1, true, true, false});
    // With no records the end position is 1, so the number cannot change and only the flags tell
    // the moves apart. Each SKIP sets both anew: forward leaves eof alone set, backward leaves bof
    // alone set.
    test::skip(h.S, 1);
    expect_pos(h.S, {1, true, false, false});
    test::skip(h.S, -1);
    expect_pos(h.S, {1, false, true, false});

    // A non-numeric argument moves nothing.
    Value t = test::text("3");
    tab_goto(h.S, t);
    tab_skip(h.S, t);
    std::string stream = h.screen_stream();
    EXPECT_EQ(test::reports(stream, "Type conflict in GOTO"), 1);
    EXPECT_EQ(test::reports(stream, "Type conflict in SKIP"), 1);
    expect_pos(h.S, {1, false, true, false});
}

TEST(TableMoves, DeletedRecordsAreVisited) {
    Harness h;
    TableSpec t = sample(3);
    t.records[1][0] = '*';
    std::string path = h.write_file("d.dbf", test::table_bytes(t));
    test::open_table(h.S, path);
    EXPECT_FALSE(tab_deleted(h.S));
    test::skip(h.S, 1);
    EXPECT_EQ(tab_recno(h.S), 2);
    EXPECT_TRUE(tab_deleted(h.S));
    test::skip(h.S, 1);
    EXPECT_FALSE(tab_deleted(h.S));
    test::go_to(h.S, 2);
    EXPECT_TRUE(tab_deleted(h.S));
    // Goes from the deleted record 2 to the last one and then past it. The end position has no
    // record, so the deletion flag must read false there.
    tab_go_bottom(h.S);
    test::skip(h.S, 1);
    EXPECT_FALSE(tab_deleted(h.S));
}

// The header a close writes: today's date, the count, the lengths, zeros.
void expect_header(const std::string& b, const TableSpec& t, std::uint32_t count) {
    ClockNow now = clock_now();
    // Guards the reads of fixed offsets below. A failed ASSERT returns from this helper only, and
    // the calling test carries on.
    ASSERT_GE(b.size(), 32u);
    EXPECT_EQ(std::uint8_t(b[0]), t.version);
    // The year is stored modulo 100, so 1986 is written as 86. Tests that start with a year byte
    // of 113 or 120 can therefore tell a rewritten header from the old one.
    EXPECT_EQ(std::uint8_t(b[1]), now.year % 100);
    EXPECT_EQ(std::uint8_t(b[2]), now.month);
    EXPECT_EQ(std::uint8_t(b[3]), now.day);
    EXPECT_EQ(test::le32(b, 4), count);
    EXPECT_EQ(test::le16(b, 8), test::header_length(t));
    EXPECT_EQ(test::le16(b, 10), test::record_length(t));
    EXPECT_EQ(b.substr(12, 20), std::string(20, '\0'));
    // Four sample records give 97 + 4 * 17 = 165, so the end mark is at offset 165 and the file is
    // 166 bytes long. The exact size also shows that records left over from a longer table were
    // cut off.
    std::size_t end = std::size_t(test::header_length(t) + int(count) * test::record_length(t));
    ASSERT_EQ(b.size(), end + 1);
    EXPECT_EQ(b[end], '\x1A');
}

// A header whose record-length word is not what the fields give is read by
// the fields; a close that rewrites it puts the computed length there.
TEST(TableWrite, RecordLengthWordIsReplacedWhenTheHeaderIsRewritten) {
    // The words stand for 0, 12 and 100, low byte first, where the fields give 17. Each contains a
    // NUL, so the string must be built with its length of 2.
    for (const char* word : {"\0\0", "\x0c\0", "\x64\0"}) {
        Harness h;
        TableSpec t = sample(3);
        std::string bytes = test::table_bytes(t);
        bytes.replace(10, 2, std::string(word, 2));
        std::string path = h.write_file("w.dbf", bytes);
        test::open_table(h.S, path);
        test::go_to(h.S, 3);
        EXPECT_EQ(trimmed(test::field(h.S, "NAME")), "NAME3");
        // The append is what marks the table as changed. A close after reading alone would leave
        // the header, and the wrong word in it, as they were.
        tab_append_blank(h.S);
        tab_close(h.S);
        std::string b = h.read_file("w.dbf");
        expect_header(b, t, 4);
        // The three old records must be unchanged and in their old places: had the wrong word been
        // used for an offset, the appended record would have landed among them or away from them.
        EXPECT_EQ(
            b.substr(std::size_t(test::header_length(t)), 3 * std::size_t(test::record_length(t))),
            bytes.substr(std::size_t(test::header_length(t)),
                         3 * std::size_t(test::record_length(t))));
        EXPECT_EQ(h.screen_stream().find("Database error"), std::string::npos);
    }
}

TEST(TableWrite, AppendToEmptyThenClose) {
    Harness h;
    TableSpec t = sample(0);
    // Fills the reserved header bytes with something other than zero, so that the check for zeros
    // after the close shows they were really rewritten.
    t.reserved = 0x55;
    std::string original = test::table_bytes(t);
    std::string path = h.write_file("a.dbf", original);
    test::open_table(h.S, path);
    tab_append_blank(h.S);
    expect_pos(h.S, {1, false, false, true});
    EXPECT_EQ(tab_reccount(h.S), 1);
    EXPECT_EQ(test::field(h.S, "NAME").text, std::string(10, ' '));
    // Nothing reaches the file before the next move or close.
    EXPECT_EQ(h.read_file("a.dbf"), original);
    tab_close(h.S);
    std::string b = h.read_file("a.dbf");
    expect_header(b, t, 1);
    // A new record is 17 blanks: the deletion flag, the name and also the number, which is left
    // blank and not stored as "0.00".
    EXPECT_EQ(b.substr(std::size_t(test::header_length(t)), 17), std::string(17, ' '));
    // Descriptors are never rewritten.
    EXPECT_EQ(b.substr(32, std::size_t(test::header_length(t) - 32)),
              original.substr(32, std::size_t(test::header_length(t) - 32)));
}

TEST(TableWrite, EmptyAndRefill) {
    struct Case {
        int before, after;
        bool end_mark;
    };
    // The cases shrink a table, empty it with and without an end mark, and let it grow. From 50
    // records to 3 the file must go from 97 + 850 + 1 = 948 bytes to 97 + 51 + 1 = 149.
    const Case cases[] = {{50, 3, true}, {50, 0, true}, {5, 0, false}, {2, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        Harness h;
        TableSpec t = sample(c.before);
        t.end_mark = c.end_mark;
        t.year = 120;  // years since 1900, as some files write it
        std::string path = h.write_file("z.dbf", test::table_bytes(t));
        test::open_table(h.S, path);
        tab_zap(h.S);
        expect_pos(h.S, {1, true, true, false});
        EXPECT_EQ(tab_reccount(h.S), 0);
        for (int i = 1; i <= c.after; ++i) {
            // Each append first writes back the record pending from the round before. The last one
            // is still in memory after the loop and reaches the file only through the close.
            tab_append_blank(h.S);
            test::replace(h.S, "NAME", test::text("NEW" + std::to_string(i)));
            test::replace(h.S, "AMT", test::number(i * 10));
        }
        tab_close(h.S);
        std::string b = h.read_file("z.dbf");
        expect_header(b, t, std::uint32_t(c.after));
        for (int i = 1; i <= c.after; ++i) {
            std::string rec =
                b.substr(std::size_t(test::header_length(t) + (i - 1) * test::record_length(t)),
                         std::size_t(test::record_length(t)));
            std::string name = "NEW" + std::to_string(i);
            name.resize(10, ' ');
            std::string amt = std::to_string(i * 10) + ".00";
            amt.insert(0, 6 - amt.size(), ' ');
            EXPECT_EQ(rec, " " + name + amt);
        }
    }
}

TEST(TableWrite, ReadOnlyUseLeavesFileUntouched) {
    Harness h;
    TableSpec t = sample(9);
    // The filled reserved bytes, the absent end mark and the old year are all things a header
    // rewrite would change, so any write at close shows up in the comparison of the bytes.
    t.reserved = 0x7F;
    t.end_mark = false;
    t.year = 113;
    std::string original = test::table_bytes(t);
    std::string path = h.write_file("r.dbf", original);
    struct stat before;
    stat(path.c_str(), &before);
    test::open_table(h.S, path);
    while (!tab_eof(h.S)) {
        test::field(h.S, "NAME");
        test::field(h.S, "AMT");
        test::skip(h.S, 1);
    }
    test::go_to(h.S, 4);
    tab_go_top(h.S);
    // Replacing at the end position stores nothing.
    tab_go_bottom(h.S);
    test::skip(h.S, 1);
    test::replace(h.S, "NAME", test::text("X"));
    tab_close(h.S);
    struct stat after;
    stat(path.c_str(), &after);
    EXPECT_EQ(h.read_file("r.dbf"), original);
    // The bytes alone would not show a write of identical data; the modification time, compared
    // down to the nanosecond, does.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(TableWrite, ReplacedRecordIsWrittenBackOnMove) {
    Harness h;
    std::string path = h.write_file("w.dbf", test::table_bytes(sample(4)));
    test::open_table(h.S, path);
    test::go_to(h.S, 2);
    // The change goes through two flags. The replace sets record_changed; the next move writes the
    // record, clears that flag and sets table_changed, which makes the close rewrite the header
    // even though the count is still 4.
    test::replace(h.S, "NAME", test::text("CHANGED"));
    EXPECT_TRUE(h.S.tab.area[1].record_changed);
    test::go_to(h.S, 3);
    EXPECT_FALSE(h.S.tab.area[1].record_changed);
    EXPECT_TRUE(h.S.tab.area[1].table_changed);
    std::string b = h.read_file("w.dbf");
    // Record 2 starts at 97 + 17 = 114 and its name one byte later, after the deletion flag. The
    // file is read while the table is still open, so the move alone must have written it.
    EXPECT_EQ(
        b.substr(std::size_t(test::header_length(sample(4)) + test::record_length(sample(4)) + 1),
                 10),
        "CHANGED   ");
    test::go_to(h.S, 2);
    EXPECT_EQ(trimmed(test::field(h.S, "NAME")), "CHANGED");
    tab_close(h.S);
    expect_header(h.read_file("w.dbf"), sample(4), 4);
}

TEST(TableWindow, RecordsAcrossWindowsAndStaleRules) {
    Harness h;
    TableSpec t;
    t.fields = {{"TEXT", 'C', 99}};
    for (int i = 1; i <= 40; ++i) {
        std::string s = "REC" + std::to_string(i);
        // The filler letter differs between neighbouring records, so bytes taken from the wrong
        // record or the wrong side of a window's edge do not compare equal.
        s.resize(99, char('a' + i % 26));
        t.records.push_back(" " + s);
    }
    std::string path = h.write_file("win.dbf", test::table_bytes(t));
    test::open_table(h.S, path);
    // The header has 65 bytes and a record 100, so record 10 takes bytes 965 to 1064 and record 20
    // bytes 1965 to 2064, each across a multiple of 1024. The order jumps back and forth around
    // them, so that windows are left and fetched again.
    const int order[] = {40, 1, 10, 11, 9, 21, 20, 33, 2, 39};
    for (int n : order) {
        test::go_to(h.S, n);
        EXPECT_EQ(test::field(h.S, "TEXT").text, t.records[std::size_t(n - 1)].substr(1)) << n;
    }
    // Another writer changes record 2 on disk. The window still holds the
    // old bytes of record 2 (read with record 1); Go to top refreshes it.
    test::go_to(h.S, 1);
    {
        std::string b = h.read_file("win.dbf");
        // Offset 65 + 100 + 1 = 166 is the first text byte of record 2, the 'R' of "REC2".
        b[std::size_t(test::header_length(t) + 100 + 1)] = '#';
        h.write_file("win.dbf", b);
    }
    test::go_to(h.S, 2);
    EXPECT_EQ(test::field(h.S, "TEXT").text[0], 'R');
    tab_go_top(h.S);
    test::go_to(h.S, 2);
    EXPECT_EQ(test::field(h.S, "TEXT").text[0], '#');
    // A record written back is read anew.
    test::replace(h.S, "TEXT", test::text("MINE"));
    test::go_to(h.S, 3);
    test::go_to(h.S, 2);
    EXPECT_EQ(trimmed(test::field(h.S, "TEXT")), "MINE");
}

TEST(TableWindow, LongRecordsAreReadOneByOne) {
    Harness h;
    TableSpec t;
    // A record has 1 + 1000 + 600 + 5 = 1606 bytes, too many for the window, so each move reads
    // its record directly. The digits and letters depend on the record number and show whether the
    // right one was read.
    t.fields = {{"A", 'C', 1000}, {"B", 'C', 600}, {"N", 'N', 5}};
    for (int i = 1; i <= 4; ++i)
        t.records.push_back(" " + std::string(1000, char('0' + i)) +
                            std::string(600, char('a' + i)) + "   " + std::to_string(i) + "0");
    std::string path = h.write_file("long.dbf", test::table_bytes(t));
    test::open_table(h.S, path);
    EXPECT_FALSE(h.S.tab.area[1].use_window);
    for (int n : {3, 1, 4, 2}) {
        test::go_to(h.S, n);
        EXPECT_EQ(test::field(h.S, "A").text, std::string(1000, char('0' + n)));
        EXPECT_EQ(test::field(h.S, "B").text, std::string(600, char('a' + n)));
        EXPECT_EQ(test::field(h.S, "N").num, n * 10);
    }
}

// A memo file: block 0 is its header, texts from block 1 on, each ended by 0x1A.
std::string memo_bytes(const std::vector<std::string>& texts, std::vector<int>& blocks) {
    // The zeroed first 512 bytes are the header block, which puts the first text in block 1. Block
    // number 0 therefore never belongs to a text.
    std::string m(512, '\0');
    for (const std::string& s : texts) {
        blocks.push_back(int(m.size() / 512));
        m += s;
        m += "\x1A\x1A";
        // Rounds up to whole blocks so that the next text starts on a boundary and its number is
        // simply size / 512. "First note" and its two end marks take 12 bytes: 524 becomes 1024,
        // and the next text gets block 2.
        m.resize((m.size() + 511) / 512 * 512, '\0');
    }
    return m;
}

std::string block_field(int b) {
    std::string s = std::to_string(b);
    return std::string(10 - s.size(), ' ') + s;
}

TEST(TableMemo, ReadAndFaults) {
    Harness h("IIIII");
    std::vector<int> blocks;
    std::string long_text(700, 'x');
    // Texts that end in a later read of the file than their first: right
    // after a read's bytes, in the third read, at a NUL in the second.
    const std::string edge(4096, 'y'), longer(9000, 'z'), nul_later(5000, 'w');
    // The six texts get blocks 1, 2, 4, 5, 14 and 32, and the file ends after block 41. Block 99,
    // used below, is therefore past its end.
    std::string memo = memo_bytes({"First note", long_text, std::string("Nul\0after", 9), edge,
                                   longer, nul_later + std::string("\0rest", 5)},
                                  blocks);
    TableSpec t;
    t.version = 0x83;
    t.fields = {{"NAME", 'C', 4}, {"NOTE", 'M', 10}};
    for (int b : blocks) t.records.push_back(" NAME" + block_field(b));
    // Three records without a text: a blank number, block 0 and a block beyond the file. All three
    // must read as "", and over all nine records only one memo error may be reported.
    t.records.push_back(" NAME" + std::string(10, ' '));
    t.records.push_back(" NAME" + block_field(0));
    t.records.push_back(" NAME" + block_field(99));
    const std::string want[] = {"First note", long_text, "Nul", edge, longer,
                                nul_later,    "",        "",    ""};
    h.write_file("BIB.DAT", test::table_bytes(t));
    h.write_file("bib.dbt", memo);
    test::open_table(h.S, h.dir + "/BIB.DAT");
    ASSERT_GE(h.S.tab.area[1].memo_fd, 0);
    // The memo name is the table's name with its extension, here .DAT, replaced by .DBT. The file
    // on disk is "bib.dbt", so it too is found whatever the case of its letters.
    EXPECT_EQ(h.S.tab.area[1].memo_name, h.dir + "/BIB.DBT");
    for (int n = 1; n <= int(std::size(want)); ++n) {
        test::go_to(h.S, n);
        Value v = test::field(h.S, "NOTE");
        EXPECT_EQ(v.kind, Kind::M);
        EXPECT_EQ(v.text, want[n - 1]) << n;
    }
    EXPECT_EQ(test::reports(h.screen_stream(), "Database error memo"), 1);
    // Memo fields take no Value.
    test::replace(h.S, "NOTE", test::text("new"));
    EXPECT_EQ(test::reports(h.screen_stream(), "Type conflict in REPLACE"), 1);
    tab_close(h.S);

    // Without its memo file the table opens (reported), memo fields read as
    // "", and a changed table keeps its version byte.
    std::remove(h.path("bib.dbt").c_str());
    test::open_table(h.S, h.dir + "/BIB.DAT");
    EXPECT_NE(h.screen_stream().find("DOS error 2, " + h.dir + "/BIB.DBT"), std::string::npos);
    ASSERT_TRUE(h.S.tab.area[1].open);
    EXPECT_EQ(test::field(h.S, "NOTE").text, "");
    tab_append_blank(h.S);
    tab_close(h.S);
    std::string b = h.read_file("BIB.DAT");
    EXPECT_EQ(std::uint8_t(b[0]), 0x83);
    // The nine records of the test and the blank one just appended.
    EXPECT_EQ(test::le32(b, 4), 10u);
}

TEST(TableAliases, BoundAtOpenKeptAfterClose) {
    Harness h;
    h.write_file("CUST.DBF", test::table_bytes(sample(2)));
    h.write_file("orders.dbf", test::table_bytes(sample(3)));
    // Before any table is open, the letters A to J already stand for areas 1 to 10. K stands for
    // none and gives 0, and M gives the value for memory variables instead of an area number.
    EXPECT_EQ(tab_alias_area(h.S, Name("A")), 1);
    EXPECT_EQ(tab_alias_area(h.S, Name("J")), 10);
    EXPECT_EQ(tab_alias_area(h.S, Name("K")), 0);
    EXPECT_EQ(tab_alias_area(h.S, Name("M")), kAliasMemvars);
    test::open_table(h.S, h.dir + "/CUST");
    tab_select_area(h.S, 7);
    test::open_table(h.S, h.dir + "/orders");
    EXPECT_EQ(tab_select(h.S), 7);
    EXPECT_EQ(tab_alias_area(h.S, Name("CUST")), 1);
    EXPECT_EQ(tab_alias_area(h.S, Name("orders")), 7);
    // This is the path of a qualified name: the alias gives the area, then the field is looked up
    // in that area, although area 7 is the current one. Fields count from 0 here, while FIELDNAME
    // counts from 1.
    EXPECT_EQ(tab_find_field(h.S, tab_alias_area(h.S, Name("CUST")), Name("name")), 0);
    tab_close_all(h.S);
    EXPECT_EQ(tab_select(h.S), 1);
    EXPECT_FALSE(h.S.tab.area[7].open);
    // The alias outlives the table but its fields do not, so a lookup through a kept alias must
    // still cope with an area that has no fields.
    EXPECT_EQ(tab_alias_area(h.S, Name("ORDERS")), 7);
    EXPECT_EQ(tab_find_field(h.S, 7, Name("NAME")), -1);
}

TEST(TableClose, CloseAllWritesAbortDoesNot) {
    Harness h;
    TableSpec t = sample(2);
    std::string original = test::table_bytes(t);
    h.write_file("ONE.DBF", original);
    h.write_file("TWO.DBF", original);
    test::open_table(h.S, h.dir + "/ONE");
    tab_append_blank(h.S);
    // The second table goes into a distant area, which is then the current one. Closing all must
    // reach both, each with an appended record that is not yet in its file.
    tab_select_area(h.S, 200);
    test::open_table(h.S, h.dir + "/TWO");
    tab_append_blank(h.S);
    tab_close_all(h.S);
    expect_header(h.read_file("ONE.DBF"), t, 3);
    expect_header(h.read_file("TWO.DBF"), t, 3);

    h.write_file("ONE.DBF", original);
    test::open_table(h.S, h.dir + "/ONE");
    // The zap and the append have changed only the state in memory. Aborting drops that state and
    // closes the area, so the file must still hold its two old records.
    tab_zap(h.S);
    tab_append_blank(h.S);
    tab_abort_all(h.S);
    EXPECT_FALSE(h.S.tab.area[1].open);
    EXPECT_EQ(h.read_file("ONE.DBF"), original);
}

// File operations that fail on demand.
int g_fail_writes_at = -1;  // fail the write that starts at this offset (-2: every write)
bool g_fail_cut = false;
ssize_t failing_write(int fd, const void* buf, std::size_t n, off_t off) {
    // An offset is never negative, which leaves -1 free for "fail nothing" and -2 for "fail every
    // write".
    if (g_fail_writes_at == -2 || off == g_fail_writes_at) {
        // Switches itself off, so a later write at the same offset goes through and a case sees
        // exactly one failure. The -2 setting stays on until a test resets it.
        if (g_fail_writes_at != -2) g_fail_writes_at = -1;  // this write only
        errno = ENOSPC;
        return -1;
    }
    return kHostTableIo.write_at(fd, buf, n, off);
}
int failing_cut(int fd, off_t len) {
    if (g_fail_cut) {
        errno = EIO;
        return -1;
    }
    return kHostTableIo.cut(fd, len);
}
ssize_t failing_read(int, void*, std::size_t, off_t) {
    errno = EIO;
    return -1;
}

TEST(TableWrite, FailedWritesAreReported) {
    TableSpec t = sample(3);
    // With a header of 97 bytes and records of 17, record 2 is written at 114 and the end mark
    // after three records at 148. These offsets pick out which write fails.
    const int hl = test::header_length(t), rl = test::record_length(t);
    struct Case {
        const char* what;
        int fail_at;
        bool fail_cut;
        int reports;
        // The old and the new table both have three records, so a count of 3 does not tell whether
        // the header was written; header_rewritten decides that separately.
        std::uint32_t count_on_disk;  // header count after close
        bool header_rewritten;
    };
    const Case cases[] = {
        // Record 2 of the refill cannot be written: the header claims 1.
        {"record", hl + rl, false, 1, 1, true},       {"header", 0, false, 1, 3, false},
        {"end mark", hl + 3 * rl, false, 1, 3, true}, {"cut", -1, true, 1, 3, true},
        {"every write", -2, false, 4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::string(std::size_t(c.reports), 'I'));
        std::string original = test::table_bytes(t);
        std::string path = h.write_file("f.dbf", original);
        test::open_table(h.S, path);
        // The functions are swapped only after the open, which has used the real ones. From here
        // on every write and cut of this table goes through the failing versions.
        h.S.tab.io.write_at = failing_write;
        h.S.tab.io.cut = failing_cut;
        g_fail_writes_at = c.fail_at;
        g_fail_cut = c.fail_cut;
        tab_zap(h.S);
        for (int i = 0; i < 3; ++i) {
            tab_append_blank(h.S);
            test::replace(h.S, "NAME", test::text("N" + std::to_string(i + 1)));
        }
        tab_close(h.S);
        // The settings are globals shared by all tests that use these functions, so they are put
        // back before the next case runs.
        g_fail_writes_at = -1;
        g_fail_cut = false;
        std::string stream = h.screen_stream();
        EXPECT_EQ(test::reports(stream, "DOS error 29, " + path), c.reports);
        std::string b = h.read_file("f.dbf");
        EXPECT_EQ(test::le32(b, 4), c.count_on_disk);
        if (c.header_rewritten) {
            ClockNow now = clock_now();
            EXPECT_EQ(std::uint8_t(b[3]), now.day);
        } else {
            EXPECT_EQ(b.substr(0, 32), original.substr(0, 32));
        }
    }
}

TEST(TableWrite, FailedReadIsReportedAndReadsBlank) {
    Harness h("I");
    std::string path = h.write_file("f.dbf", test::table_bytes(sample(3)));
    test::open_table(h.S, path);
    // The open has already read record 1. Go to top reads the file again instead of using the
    // window, and so meets the failure; the fields must then be blank and not show the old
    // "NAME1".
    h.S.tab.io.read_at = failing_read;
    tab_go_top(h.S);
    EXPECT_EQ(test::reports(h.screen_stream(), "DOS error 30, " + path), 1);
    EXPECT_EQ(test::field(h.S, "AMT").num, 0.0);
    EXPECT_EQ(test::field(h.S, "NAME").text, std::string(10, ' '));
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// The ways a run ends from a report: Q brings every changed table up to
// date, A leaves the files as they are, and a report met while quitting
// never loops.
TEST(TableEnd, QuitAbortAndFaultsWhileQuitting) {
    struct Case {
        const char* keys;
        bool failing_writes;
        int status;
        bool header_rewritten;
    };
    const Case cases[] = {
        {"Q", false, 4, true},  // 4: the run ends after a report
        {"A", false, 1, false},
        // Every write fails: the record's report is answered Q, the header's
        // report meets the end of the keyboard input, and the run ends.
        {"Q", true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Harness h;
        TableSpec t = sample(2);
        std::string original = test::table_bytes(t);
        std::string path = h.write_file("q.dbf", original);
        test::open_table(h.S, path);
        // The new record stays pending in memory, so its presence in the file afterwards shows
        // whether ending the run wrote it back.
        tab_append_blank(h.S);
        test::replace(h.S, "NAME", test::text("ADDED"));
        h.keys(c.keys);
        if (c.failing_writes) {
            h.S.tab.io.write_at = failing_write;
            // Set before the exit check, because its statement runs in a child process that starts
            // with a copy of this state.
            g_fail_writes_at = -2;
        }
        // A report while the appended record is still pending: a GOTO with
        // a text, or the close whose write back fails.
        EXPECT_EXIT(
            {
                if (c.failing_writes)
                    tab_close(h.S);
                else
                    tab_goto(h.S, test::text("x"));
                std::exit(99);  // the report did not end the run
            },
            ::testing::ExitedWithCode(c.status), "");
        g_fail_writes_at = -1;
        // What the child did to its own tables is lost with it, and the file on disk is the only
        // trace. The parent reads it to see what the ending wrote.
        std::string b = h.read_file("q.dbf");
        if (c.header_rewritten) {
            // Answering Q must write both the pending record and the header: the count goes from 2
            // to 3, and the new name is at 97 + 2 * 17 + 1 = 132.
            expect_header(b, t, 3);
            EXPECT_EQ(
                b.substr(std::size_t(test::header_length(t) + 2 * test::record_length(t) + 1), 5),
                "ADDED");
        } else {
            EXPECT_EQ(b, original);
        }
    }
}

}  // namespace
}  // namespace korval
