// The text import: lines of a fixed-column text file appended to a table
// through the transfer work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/value.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

namespace korval {
namespace {

using test::Harness;
using test::TableSpec;

// The work table's layout: one character field TEXT of width 10.
TableSpec text_table() {
    TableSpec t;
    t.fields = {{"TEXT", 'C', 10}};
    return t;
}

std::vector<std::string> texts(State& S) {
    std::vector<std::string> out;
    for (tab_go_top(S); !tab_eof(S); test::skip(S, 1)) {
        std::string s = test::field(S, "TEXT").text;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out.push_back(s);
    }
    return out;
}

TEST(TextImport, LinesBecomeRecords) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string text;
        V records;
    };
    std::string big;
    V big_records;
    for (int i = 0; i < 150; ++i) {
        big += "line " + std::to_string(i) + "\r\n";
        big_records.push_back("line " + std::to_string(i));
    }
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\nthree\r\n", {"one", "two", "three"}},
        {"CR LF then 0x1A", "one\r\ntwo\r\nthree\r\n\x1A", {"one", "two", "three"}},
        {"last line without CR", "one\r\ntwo", {"one", "two"}},
        {"lone CR", "one\rtwo\rthree", {"one", "two", "three"}},
        {"LF only", "one\ntwo\nthree\n", {"onetwothre"}},
        {"empty file", "", {}},
        {"0x1A first",
         "\x1A"
         "one\r\n",
         {}},
        {"0x1A mid-file", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        {"0x1A after a CR", "one\r\x1A", {"one"}},
        {"blank line", "one\r\n\r\nthree\r\n", {"one", "", "three"}},
        {"blank line at the end", "one\r\n\r\n", {"one", ""}},
        {"overlong line", "0123456789abcdef\r\nnext\r\n", {"0123456789", "next"}},
        {"overlong last line", "0123456789abcdef\x1Amore", {"0123456789"}},
        {"exactly full", "0123456789\r\nnext", {"0123456789", "next"}},
        {"NUL and LF skipped", std::string("a\0b\nc\r\n", 7), {"abc"}},
        {"tabs and high bytes", "\tx\xC4\xFF\r\n", {"\tx\xC4\xFF"}},
        {"across read windows", big, big_records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        std::string src = h.write_file("letter.ltr", c.text);
        test::open_table(h.S, h.write_file("work.dbf", test::table_bytes(text_table())));
        test::import_text(h.S, h.dir + "/LETTER.LTR");
        EXPECT_EQ(tab_select(h.S), 1);
        EXPECT_FALSE(h.S.tab.area[kImportArea].open);
        EXPECT_EQ(tab_recno(h.S), c.records.empty() ? 1 : int(c.records.size()));
        EXPECT_EQ(texts(h.S), c.records);
        EXPECT_EQ(h.read_file("letter.ltr"), c.text);
        tab_close(h.S);
        std::string b = h.read_file("work.dbf");
        EXPECT_EQ(test::le32(b, 4), c.records.size());
    }
}

TEST(TextImport, FieldsByColumnsAndByName) {
    Harness h;
    TableSpec t;
    t.fields = {
        {"AMT", 'N', 6, 1}, {"NAME", 'C', 5}, {"NOTE", 'M', 10}, {"OK", 'L', 1}, {"DAY", 'D', 8}};
    test::open_table(h.S, h.write_file("d.dbf", test::table_bytes(t)));
    // The memo field takes no columns: the line runs AMT NAME OK DAY.
    h.write_file("in.txt", "  12.5Smithy19860306\r\n    -3 Joe n        \r\n 7\r\n");
    test::import_text(h.S, h.dir + "/IN");
    ASSERT_EQ(tab_reccount(h.S), 3);
    struct Row {
        double amt;
        const char* name;
        bool ok;
        double day;
    };
    const Row rows[] = {
        {12.5, "Smith", true, day_number(1986, 3, 6)},
        {-3, " Joe ", false, kEmptyDate},
        {7, "     ", false, kEmptyDate},
    };
    const char* stored[] = {"  12.5Smith          T19860306", "  -3.0 Joe           F        ",
                            "   7.0               F        "};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        test::go_to(h.S, i + 1);
        EXPECT_EQ(test::field(h.S, "AMT").num, rows[i].amt);
        EXPECT_EQ(test::field(h.S, "NAME").text, rows[i].name);
        EXPECT_EQ(test::field(h.S, "OK").logical, rows[i].ok);
        EXPECT_EQ(test::field(h.S, "DAY").num, rows[i].day);
        EXPECT_EQ(h.S.tab.area[1].record, std::string(" ") + stored[i]);
    }
}

TEST(TextImport, AppendsAfterExistingRecords) {
    Harness h;
    TableSpec t = text_table();
    t.records = {" first     ", " second    "};
    test::open_table(h.S, h.write_file("w.dbf", test::table_bytes(t)));
    h.write_file("more.txt", "third\r\n");
    test::import_text(h.S, h.dir + "/more");
    EXPECT_EQ(tab_recno(h.S), 3);
    EXPECT_EQ(texts(h.S), (std::vector<std::string>{"first", "second", "third"}));
    // The text file's base name is bound as an alias of the transfer area.
    EXPECT_EQ(tab_alias_area(h.S, Name("MORE")), kImportArea);
}

TEST(TextImport, Faults) {
    Harness h("II");
    // No table in the current area: reported, nothing opened.
    h.write_file("in.txt", "x\r\n");
    test::import_text(h.S, h.dir + "/IN");
    EXPECT_EQ(test::reports(h.screen_stream(), "Database error no dbf"), 1);
    EXPECT_FALSE(h.S.tab.area[kImportArea].open);
    EXPECT_EQ(tab_select(h.S), 1);
    // A text file that cannot be opened: reported with the name tried,
    // nothing appended, the destination current again where it stood.
    TableSpec t = text_table();
    t.records = {" keep      "};
    std::string bytes = test::table_bytes(t);
    test::open_table(h.S, h.write_file("w.dbf", bytes));
    test::import_text(h.S, h.dir + "/MISSING");
    EXPECT_NE(h.screen_stream().find("DOS error 2, " + h.dir + "/MISSING.TXT"), std::string::npos);
    EXPECT_EQ(tab_select(h.S), 1);
    EXPECT_EQ(tab_recno(h.S), 1);
    EXPECT_EQ(tab_reccount(h.S), 1);
    tab_close(h.S);
    EXPECT_EQ(h.read_file("w.dbf"), bytes);
}

}  // namespace
}  // namespace korval
