// Field values: each type read and replaced, names resolved to fields
// before memory variables, FIELDNAME and the table functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

namespace korval {
namespace {

using test::Harness;
using test::TableSpec;

// One field of the given type and length, one record holding `bytes`.
std::string one_field_table(char type, int length, int dec, const std::string& bytes) {
    TableSpec t;
    t.fields = {{"F", type, length, dec}};
    t.records = {" " + bytes};
    return test::table_bytes(t);
}

TEST(FieldRead, EachType) {
    struct Case {
        char type;
        int length, dec;
        std::string bytes;
        Kind kind;
        std::string text;  // C
        double num;        // N (value), D (day number)
        bool logical;      // L
    };
    const double d86 = day_number(1986, 3, 6);
    const Case cases[] = {
        {'C', 60, 0, "Dear Sir" + std::string(52, ' '), Kind::C, "Dear Sir" + std::string(52, ' '),
         0, false},
        {'C', 6, 0, std::string("ab\0cd ", 6), Kind::C, "ab", 0, false},
        {'C', 300, 0, std::string(300, 'w'), Kind::C, std::string(300, 'w'), 0, false},
        // The NUL looked for eight bytes at a time: in the first word, at
        // its end, in the last word that overlaps the one before, as the
        // last byte; bytes that are not zero but look alike to the test.
        {'C', 8, 0, std::string("\0bcdefgh", 8), Kind::C, "", 0, false},
        {'C', 8, 0, "abcdefgh", Kind::C, "abcdefgh", 0, false},
        {'C', 3, 0, std::string("a\0c", 3), Kind::C, "a", 0, false},
        {'C', 4, 0, std::string("abc\0", 4), Kind::C, "abc", 0, false},
        {'C', 5, 0, "abcde", Kind::C, "abcde", 0, false},
        {'C', 6, 0, std::string("abcd\0f", 6), Kind::C, "abcd", 0, false},
        {'C', 7, 0, std::string("\x01\x80\xff\x01\x01\x80\0", 7), Kind::C,
         "\x01\x80\xff\x01\x01\x80", 0, false},
        {'C', 9, 0, std::string("abcdefgh\0", 9), Kind::C, "abcdefgh", 0, false},
        {'C', 13, 0, std::string("abcdefghij\0lm", 13), Kind::C, "abcdefghij", 0, false},
        {'C', 16, 0, std::string("abcdefghijklmno\0", 16), Kind::C, "abcdefghijklmno", 0, false},
        {'C', 13, 0, "abcdefghijklm", Kind::C, "abcdefghijklm", 0, false},
        // A short text with the record's bytes after it (taken in one move).
        {'C', 16, 0, "abcdefghijklmnop", Kind::C, "abcdefghijklmnop", 0, false},
        {'C', 20, 0, std::string("abc\0efghijklmnopqrs", 20), Kind::C, "abc", 0, false},
        {'C', 10, 0, "\x80\x01\xff\x81\x01\x01\x80\x7f\x01\x80", Kind::C,
         "\x80\x01\xff\x81\x01\x01\x80\x7f\x01\x80", 0, false},
        {'C', 10, 0, std::string("\x01\x80\0\0\x01\x01\x01\x01\x01\x01", 10), Kind::C, "\x01\x80",
         0, false},
        {'N', 8, 2, "   12.50", Kind::N, "", 12.5, false},
        {'N', 8, 2, "      -3", Kind::N, "", -3, false},
        {'N', 8, 0, "12abc   ", Kind::N, "", 12, false},
        {'N', 5, 0, "     ", Kind::N, "", 0, false},
        {'N', 5, 0, "*****", Kind::N, "", 0, false},
        {'L', 1, 0, "y", Kind::L, "", 0, true},
        {'L', 1, 0, "T", Kind::L, "", 0, true},
        {'L', 1, 0, "t", Kind::L, "", 0, true},
        {'L', 1, 0, "N", Kind::L, "", 0, false},
        {'L', 1, 0, " ", Kind::L, "", 0, false},
        {'D', 8, 0, "19860306", Kind::D, "", d86, false},
        {'D', 8, 0, "        ", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "00860306", Kind::D, "", d86, false},
        {'D', 8, 0, "19861306", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "1986O306", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, std::string("1986\0\0\0\0", 8), Kind::D, "", kEmptyDate, false},
        // Bytes next to the digits: each makes the date empty.
        {'D', 8, 0, "1986:306", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "19860/06", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "1986030?", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0,
         "\xb1"
         "9860306",
         Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "1986 306", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "19860229", Kind::D, "", kEmptyDate, false},
        {'D', 8, 0, "20000229", Kind::D, "", day_number(2000, 2, 29), false},
        {'D', 8, 0, "99991231", Kind::D, "", day_number(9999, 12, 31), false},
        {'D', 8, 0, "00990101", Kind::D, "", day_number(1999, 1, 1), false},
        {'D', 8, 0, "01000101", Kind::D, "", day_number(100, 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " [" + c.bytes + "]");
        Harness h;
        test::open_table(h.S,
                         h.write_file("f.dbf", one_field_table(c.type, c.length, c.dec, c.bytes)));
        Value v = test::field(h.S, "F");
        EXPECT_EQ(v.kind, c.kind);
        switch (c.kind) {
            case Kind::C:
                EXPECT_EQ(v.text, c.text);
                break;
            case Kind::L:
                EXPECT_EQ(v.logical, c.logical);
                break;
            case Kind::N:
                EXPECT_EQ(v.num, c.num);
                EXPECT_EQ(v.width, c.length);
                EXPECT_EQ(v.dec, c.dec);
                break;
            default:
                EXPECT_EQ(v.num, c.num);
                break;
        }
        // Read name gives the same Value.
        read_name(h.S, Name("F"));
        Value r;
        pop_into(h.S, r);
        EXPECT_EQ(r.kind, v.kind);
        EXPECT_EQ(r.text, v.text);
        EXPECT_EQ(r.logical, v.logical);
        EXPECT_EQ(r.width, v.width);
        EXPECT_EQ(r.dec, v.dec);
        EXPECT_EQ(r.num, v.num);
    }
}

TEST(FieldRead, BlankAtTheEndPosition) {
    Harness h;
    TableSpec t;
    t.fields = {{"C", 'C', 4}, {"N", 'N', 5, 1}, {"L", 'L', 1}, {"D", 'D', 8}};
    t.records = {" abcd 12.5T19860306"};
    test::open_table(h.S, h.write_file("e.dbf", test::table_bytes(t)));
    test::skip(h.S, 1);
    ASSERT_TRUE(tab_eof(h.S));
    EXPECT_EQ(test::field(h.S, "C").text, "    ");
    EXPECT_EQ(test::field(h.S, "N").num, 0.0);
    EXPECT_FALSE(test::field(h.S, "L").logical);
    EXPECT_EQ(test::field(h.S, "D").num, kEmptyDate);
}

// A C field stops at its first NUL on whichever record the area stands,
// whether the record before it held one or not: walked forward and back,
// through the end position, and after a REPLACE of the field or another.
TEST(FieldRead, NulFollowsTheRecord) {
    Harness h;
    TableSpec t;
    t.fields = {{"A", 'C', 5}, {"B", 'C', 3}};
    t.records = {std::string(" ab\0cdxyz", 9), " abcdexyz", std::string(" abcdex\0z", 9),
                 " a b e   "};
    test::open_table(h.S, h.write_file("n.dbf", test::table_bytes(t)));
    struct Step {
        double skip;  // then reads A and B
        const char *a, *b;
    };
    const Step steps[] = {{0, "ab", "xyz"},     {1, "abcde", "xyz"}, {1, "abcde", "x"},
                          {-1, "abcde", "xyz"}, {-1, "ab", "xyz"},   {2, "abcde", "x"},
                          {1, "a b e", "   "},  {1, "     ", "   "}, {-2, "abcde", "x"}};
    auto check = [&](const char* a, const char* b) {
        EXPECT_EQ(test::field(h.S, "A").text, a);
        EXPECT_EQ(test::field(h.S, "B").text, b);
        std::string_view chars;
        ASSERT_TRUE(tab_field_chars(h.S, h.S.tab.current, 0, chars));
        EXPECT_EQ(chars, a);
        ASSERT_TRUE(tab_field_chars(h.S, h.S.tab.current, 1, chars));
        EXPECT_EQ(chars, b);
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.skip) + " to " + s.a);
        if (s.skip != 0) test::skip(h.S, s.skip);
        check(s.a, s.b);
    }
    // On record 3: a REPLACE of A leaves B's NUL; one of B takes it away.
    test::replace(h.S, "A", test::text("q"));
    check("q    ", "x");
    test::replace(h.S, "B", test::text("rs"));
    check("q    ", "rs ");
    test::skip(h.S, -2);
    check("ab", "xyz");
}

// The same over a table of four read windows (records of 31 bytes, so that
// some cross a window's edge): a few records with a NUL among many without,
// read in order and back again.
TEST(FieldRead, NulFollowsTheRecordAcrossWindows) {
    Harness h;
    TableSpec t;
    t.fields = {{"A", 'C', 30}};
    const int count = 120;
    std::vector<std::string> want;
    for (int i = 1; i <= count; ++i) {
        std::string bytes(30, char('a' + i % 26));
        if (i % 37 == 0 || i == 3 || i == 90) bytes[std::size_t(i % 30)] = '\0';
        t.records.push_back(" " + bytes);
        want.push_back(bytes.substr(0, bytes.find('\0')));
    }
    test::open_table(h.S, h.write_file("w.dbf", test::table_bytes(t)));
    auto check = [&](int n) {
        SCOPED_TRACE(n);
        test::go_to(h.S, n);
        EXPECT_EQ(test::field(h.S, "A").text, want[std::size_t(n - 1)]);
        std::string_view chars;
        ASSERT_TRUE(tab_field_chars(h.S, h.S.tab.current, 0, chars));
        EXPECT_EQ(chars, want[std::size_t(n - 1)]);
    };
    for (int n = 1; n <= count; ++n) check(n);
    for (int n = count; n >= 1; --n) check(n);
}

// SKIP 1 over a table of five read windows (records of 31 bytes after a
// header of 65, so that records 31, 64 and 131 cross a window's edge), with
// NULs in the third window only (one of them in the part of record 64 past
// the edge) and every eleventh record deleted: each record read as GOTO
// reads it, then the end of the table.
TEST(FieldRead, SkipReadsEachRecordAcrossWindows) {
    Harness h;
    TableSpec t;
    t.fields = {{"A", 'C', 30}};
    const int count = 150;
    std::vector<std::string> want;
    for (int i = 1; i <= count; ++i) {
        std::string bytes(30, char('a' + i % 26));
        if (i == 64) bytes[29] = '\0';
        if (i == 80) bytes[7] = '\0';
        t.records.push_back((i % 11 == 0 ? "*" : " ") + bytes);
        want.push_back(bytes.substr(0, bytes.find('\0')));
    }
    test::open_table(h.S, h.write_file("w.dbf", test::table_bytes(t)));
    const WorkArea& a = h.S.tab.area[h.S.tab.current];
    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        if (n > 1) test::skip(h.S, 1);
        EXPECT_EQ(a.recno, n);
        EXPECT_EQ(a.deleted, n % 11 == 0);
        EXPECT_FALSE(a.eof || a.bof);
        EXPECT_EQ(test::field(h.S, "A").text, want[std::size_t(n - 1)]);
        std::string_view chars;
        ASSERT_TRUE(tab_field_chars(h.S, h.S.tab.current, 0, chars));
        EXPECT_EQ(chars, want[std::size_t(n - 1)]);
    }
    test::skip(h.S, 1);
    EXPECT_TRUE(a.eof);
    EXPECT_EQ(a.recno, count + 1);
    EXPECT_EQ(test::field(h.S, "A").text, std::string(30, ' '));
}

// A D field's text taken from its bytes is the text of the day it reads as:
// valid dates of the 1900s (from a year below 100) and later, invalid
// days and months, leap days, blanks and bytes that are not digits.
TEST(FieldRead, DateCharsAsTheDayReads) {
    const std::string fields[] = {"19860306",
                                  "00860306",
                                  "00990101",
                                  "01000101",
                                  "20000229",
                                  "19000229",
                                  "00000229",
                                  "00040229",
                                  "99991231",
                                  "19861306",
                                  "19860000",
                                  "19860132",
                                  "19860431",
                                  "00000000",
                                  "        ",
                                  "1986 306",
                                  "  860306",
                                  "1986O306",
                                  std::string("1986\0\0\0\0", 8),
                                  "1986:306",
                                  "\xb1"
                                  "9860306"};
    for (const std::string& bytes : fields) {
        SCOPED_TRACE("[" + bytes + "]");
        Harness h;
        test::open_table(h.S, h.write_file("d.dbf", one_field_table('D', 8, 0, bytes)));
        double day = -1;
        ASSERT_TRUE(tab_field_day(h.S, h.S.tab.current, 0, day));
        char want[kDateChars], got[kDateChars];
        date_chars(day, want);
        ASSERT_TRUE(tab_field_date_chars(h.S, h.S.tab.current, 0, got));
        EXPECT_EQ(std::string(got, kDateChars), std::string(want, kDateChars));
    }
    // Another type answers false.
    Harness h;
    test::open_table(h.S, h.write_file("c.dbf", one_field_table('C', 8, 0, "19860306")));
    char buf[kDateChars];
    EXPECT_FALSE(tab_field_date_chars(h.S, h.S.tab.current, 0, buf));
}

Value logical(bool b) {
    Value v;
    set_l(v, b);
    return v;
}
Value date(double d) {
    Value v;
    set_d(v, d);
    return v;
}

TEST(FieldReplace, EachTypeAndItsChecks) {
    struct Case {
        const char* what;
        char type;
        int length, dec;
        Value v;
        std::string stored;  // the field's bytes afterwards
        const char* report;  // nullptr: none
    };
    Value memo = test::text("memo text");
    memo.kind = Kind::M;
    const Case cases[] = {
        {"C cut", 'C', 5, 0, test::text("ABCDEFG"), "ABCDE", nullptr},
        {"C padded", 'C', 5, 0, test::text("AB"), "AB   ", nullptr},
        {"C from memo text", 'C', 5, 0, memo, "memo ", nullptr},
        {"N too wide", 'N', 3, 0, test::number(1234), "***", nullptr},
        {"N fits", 'N', 3, 0, test::number(7), "  7", nullptr},
        {"N decimals", 'N', 8, 2, test::number(12.5), "   12.50", nullptr},
        {"N negative", 'N', 6, 1, test::number(-3.25), "  -3.3", nullptr},
        {"L true", 'L', 1, 0, logical(true), "T", nullptr},
        {"L false", 'L', 1, 0, logical(false), "F", nullptr},
        {"D date", 'D', 8, 0, date(day_number(1986, 3, 6)), "19860306", nullptr},
        {"D empty", 'D', 8, 0, date(kEmptyDate), "        ", nullptr},
        {"C given a number", 'C', 5, 0, test::number(1), "old  ", "Type conflict in REPLACE"},
        {"N given text", 'N', 5, 0, test::text("1"), "  old", "Type conflict in REPLACE"},
        {"L given a date", 'L', 1, 0, date(1), "o", "Type conflict in REPLACE"},
        {"D given logical", 'D', 8, 0, logical(true), "old     ", "Type conflict in REPLACE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(c.report ? "I" : "");
        std::string old = c.type == 'N' ? std::string(std::size_t(c.length - 3), ' ') + "old"
                                        : std::string("old").substr(0, std::size_t(c.length));
        old.resize(std::size_t(c.length), ' ');
        std::string path = h.write_file("r.dbf", one_field_table(c.type, c.length, c.dec, old));
        test::open_table(h.S, path);
        test::replace(h.S, "F", c.v);
        EXPECT_EQ(h.S.tab.area[1].record.substr(1), c.stored);
        EXPECT_EQ(h.S.tab.area[1].record_changed, c.report == nullptr);
        tab_close(h.S);
        std::string b = h.read_file("r.dbf");
        EXPECT_EQ(b.substr(std::size_t(65 + 1), std::size_t(c.length)), c.stored);
        std::string stream = h.screen_stream();
        EXPECT_EQ(test::reports(stream, "Type conflict in REPLACE"), c.report ? 1 : 0);
    }
}

TEST(FieldReplace, NoTableAndEndPosition) {
    Harness h("I");
    tab_replace_field(h.S, 3, 0, test::text("x"));
    EXPECT_EQ(test::reports(h.screen_stream(), "Database error no dbf"), 1);
    std::string bytes = one_field_table('C', 4, 0, "abcd");
    std::string path = h.write_file("e.dbf", bytes);
    test::open_table(h.S, path);
    test::go_to(h.S, 2);
    test::replace(h.S, "F", test::text("zzzz"));
    EXPECT_FALSE(h.S.tab.area[1].record_changed);
    tab_close(h.S);
    EXPECT_EQ(h.read_file("e.dbf"), bytes);
    EXPECT_EQ(test::reports(h.screen_stream(), "QUIT?"), 1);
}

TEST(FieldNames, FieldBeforeMemoryVariableAndFieldname) {
    Harness h;
    TableSpec t;
    t.fields = {{"TEXT", 'C', 5}, {"name", 'C', 3}, {"LONGFIELDNM", 'N', 2}};
    t.records = {" helloabc42"};
    test::open_table(h.S, h.write_file("n.dbf", test::table_bytes(t)));
    // A memory variable of the same name: the plain name gives the field.
    set_c(push(h.S), "memvar");
    assign(h.S, Name("NAME"));
    read_name(h.S, Name("name"));
    Value v;
    pop_into(h.S, v);
    EXPECT_EQ(v.text, "abc");
    read_memvar(h.S, Name("NAME"));
    pop_into(h.S, v);
    EXPECT_EQ(v.text, "memvar");
    // Names are significant to 10 characters.
    EXPECT_EQ(test::field(h.S, "LONGFIELDN").num, 42);
    EXPECT_EQ(test::field(h.S, "LONGFIELDNMXYZ").num, 42);
    const char* names[] = {"", "TEXT", "NAME", "LONGFIELDN", ""};
    for (int n = 0; n <= 4; ++n) EXPECT_EQ(tab_fieldname(h.S, n), names[n]) << n;
    EXPECT_EQ(tab_fieldname(h.S, -1), "");
}

TEST(FieldNames, IndexFindsEachFieldAndNoOther) {
    Harness h;
    TableSpec t;
    // More fields than the index has slots, so some share one; a second
    // field named like the first is never found.
    std::string record = " ";
    for (int i = 0; i < 80; ++i) {
        t.fields.push_back({"F" + std::to_string(i), 'C', 1});
        record += 'x';
    }
    t.fields.push_back({"F0", 'C', 1});
    t.records = {record + "y"};
    test::open_table(h.S, h.write_file("wide.dbf", test::table_bytes(t)));
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(tab_find_field(h.S, 1, Name(("F" + std::to_string(i)).c_str())), i) << i;
    for (const char* other : {"F80", "G0", "F", "F00", "X1"})
        EXPECT_EQ(tab_find_field(h.S, 1, Name(other)), -1) << other;

    // The kept answer of a name goes with the table of the current work area.
    EXPECT_TRUE(field_named(h.S, Name("F79")));
    EXPECT_FALSE(field_named(h.S, Name("CITY")));
    EXPECT_TRUE(field_named(h.S, Name("F79")));
    TableSpec u;
    u.fields = {{"CITY", 'C', 2}};
    u.records = {" ab"};
    test::open_table(h.S, h.write_file("city.dbf", test::table_bytes(u)));
    EXPECT_FALSE(field_named(h.S, Name("F79")));
    EXPECT_TRUE(field_named(h.S, Name("CITY")));
    tab_select_area(h.S, 2);  // an empty area has no fields
    EXPECT_FALSE(field_named(h.S, Name("CITY")));
    tab_select_area(h.S, 1);
    EXPECT_TRUE(field_named(h.S, Name("CITY")));
    // A closed table leaves no answer behind: the area has no fields.
    tab_close(h.S);
    EXPECT_FALSE(field_named(h.S, Name("CITY")));
    test::open_table(h.S, h.write_file("city.dbf", test::table_bytes(u)));
    EXPECT_TRUE(field_named(h.S, Name("CITY")));
}

// A name read looks at the fields of whichever work area is current: the
// answer kept for one area is never taken for another, nor for the same
// area once its table is closed, and a number that is no area changes
// nothing.
TEST(FieldNames, ReadFollowsTheCurrentArea) {
    Harness h;
    TableSpec one, two;
    one.fields = {{"CITY", 'C', 2}};
    one.records = {" ab"};
    two.fields = {{"NAME", 'C', 3}};
    two.records = {" xyz"};
    test::open_table(h.S, h.write_file("one.dbf", test::table_bytes(one)));
    tab_select_area(h.S, 2);
    test::open_table(h.S, h.write_file("two.dbf", test::table_bytes(two)));
    for (const char* name : {"CITY", "NAME"}) {
        set_c(push(h.S), std::string("mv ") + name);
        assign(h.S, Name(name));
    }
    auto reads = [&](const char* name) {
        read_name(h.S, Name(name));
        Value v;
        pop_into(h.S, v);
        return std::string(v.text.view());
    };
    struct Step {
        int select;  // the area selected first, 0: none
        bool close_all;
        const char* city;
        const char* name;
    };
    const Step steps[] = {
        {0, false, "mv CITY", "xyz"}, {1, false, "ab", "mv NAME"},
        {2, false, "mv CITY", "xyz"}, {300, false, "mv CITY", "xyz"},
        {1, false, "ab", "mv NAME"},  {0, true, "mv CITY", "mv NAME"},
    };
    for (const Step& st : steps) {
        if (st.select) tab_select_area(h.S, st.select);
        if (st.close_all) tab_close_all(h.S);
        EXPECT_EQ(reads("CITY"), st.city) << st.select;
        EXPECT_EQ(reads("NAME"), st.name) << st.select;
    }
    EXPECT_EQ(tab_select(h.S), 1);

    // Lookups kept for a guard hold for the area they were made in only.
    test::open_table(h.S, h.write_file("one.dbf", test::table_bytes(one)));
    const Name city("CITY"), name("NAME");
    const Name* names[] = {&city, &name};
    KeptNames k;
    keep_names(h.S, k, names, names, 2);
    EXPECT_TRUE(kept_fresh(h.S, k, names));
    EXPECT_EQ(k.field, 1u);  // CITY is a field here, NAME is not
    tab_select_area(h.S, 2);
    EXPECT_FALSE(kept_fresh(h.S, k, names));
    tab_select_area(h.S, 1);
    EXPECT_TRUE(kept_fresh(h.S, k, names));
    tab_close(h.S);
    EXPECT_FALSE(kept_fresh(h.S, k, names));
}

TEST(FieldNames, TableFunctions) {
    Harness h;
    TableSpec t;
    t.fields = {{"TEXT", 'C', 2}};
    for (int i = 0; i < 10; ++i) t.records.push_back(i == 3 ? "*xx" : " xx");
    test::open_table(h.S, h.write_file("t.dbf", test::table_bytes(t)));
    tab_go_bottom(h.S);
    test::skip(h.S, 1);
    EXPECT_EQ(tab_recno(h.S), 11);
    EXPECT_EQ(tab_reccount(h.S), 10);
    EXPECT_TRUE(tab_eof(h.S));
    EXPECT_FALSE(tab_found(h.S));
    test::go_to(h.S, 4);
    EXPECT_TRUE(tab_deleted(h.S));
    tab_select_area(h.S, 2);
    EXPECT_EQ(tab_select(h.S), 2);
    EXPECT_TRUE(tab_eof(h.S));
    EXPECT_EQ(tab_recno(h.S), 0);
    EXPECT_EQ(tab_fieldname(h.S, 1), "");
    tab_select_area(h.S, 300);  // not an area: ignored
    EXPECT_EQ(tab_select(h.S), 2);
}

}  // namespace
}  // namespace korval
