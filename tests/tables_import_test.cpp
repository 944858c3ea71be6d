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

// Walks the current table from top to end of file and returns TEXT with its trailing blanks cut,
// so column padding stays out of the expected values; blanks that ended a text line cannot be told
// from padding here. The walk leaves the table at end of file, so a check of the current record
// number has to come before this call.
std::vector<std::string> texts(State& S) {
    std::vector<std::string> out;
    for (tab_go_top(S); !tab_eof(S); test::skip(S, 1)) {
        std::string s(test::field(S, "TEXT").text.view());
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
    // The end mark 0x1A also bounds the search for a CR: in the case with a CR right behind the
    // mark, LF still ends the lines. A line end closes a record even if the line is blank, but an
    // empty rest after the last line end adds none. The length 7 carries both NUL strings past
    // their inner NUL; in the LF case it also takes in the literal's terminating NUL, which makes
    // no record of its own.
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\nthree\r\n", {"one", "two", "three"}},
        {"CR LF then 0x1A", "one\r\ntwo\r\nthree\r\n\x1A", {"one", "two", "three"}},
        {"last line without CR", "one\r\ntwo", {"one", "two"}},
        {"lone CR", "one\rtwo\rthree", {"one", "two", "three"}},
        // Without any CR in the text, line feeds end the lines, by the same
        // rules: the same records as CR LF.
        {"LF only", "one\ntwo\nthree\n", {"one", "two", "three"}},
        {"LF only, last line without LF", "one\ntwo", {"one", "two"}},
        {"LF only, blank lines", "one\n\n\nfour\n", {"one", "", "", "four"}},
        {"LF only, overlong line", "0123456789abcdef\nnext\n", {"0123456789", "next"}},
        {"LF only, NUL skipped", std::string("a\0b\nc\n", 7), {"ab", "c"}},
        {"LF only, 0x1A ends it", "one\ntwo\x1A\rthree\r", {"one", "two"}},
        // One CR anywhere in the text: its own rules, LF ignored.
        {"one CR among LFs", "one\ntwo\rthree\n", {"onetwo", "three"}},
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
        // The file on disk is letter.ltr, so the upper-case name also relies on the lookup
        // ignoring case. The name brings its own extension and no default is added.
        test::import_text(h.S, h.dir + "/LETTER.LTR");
        // The import has to hand back the destination as the current area and leave the transfer
        // area closed.
        EXPECT_EQ(tab_select(h.S), 1);
        EXPECT_FALSE(h.S.tab.area[kImportArea].open);
        // The last record appended stays current. With nothing appended to the empty table the
        // number is 1, not 0.
        EXPECT_EQ(tab_recno(h.S), c.records.empty() ? 1 : int(c.records.size()));
        EXPECT_EQ(texts(h.S), c.records);
        EXPECT_EQ(h.read_file("letter.ltr"), c.text);
        // The table is closed before its file is read back. The four bytes at offset 4 of the
        // header, low byte first, hold the record count.
        tab_close(h.S);
        std::string b = h.read_file("work.dbf");
        EXPECT_EQ(test::le32(b, 4), c.records.size());
    }
}

TEST(TextImport, CharacterSets) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        Charset charset;
        std::string text;
        V records;  // as the work table holds them: PC characters
        bool hint;  // the letter's name is kept for the hint at the end
    };
    // Twelve characters of two bytes each, 24 bytes in all. Ten characters must survive in the
    // field of width 10, which shows that the cut is made after conversion; cutting the bytes
    // first would leave five.
    const std::string cc12 = [] {
        std::string t;
        for (int i = 0; i < 12; ++i) t += "\xC3\xA7";
        return t;
    }();
    // Under Utf8 a valid sequence becomes one PC character, or ? where the PC set has none, while
    // invalid bytes stay as they are. Under Cp437 no byte changes, but the hint is set when the
    // text before 0x1A is valid UTF-8 throughout and has at least one multi-byte character. The
    // four-byte case splits its literal because a b right after \x80 would be read as another hex
    // digit.
    const Case cases[] = {
        {"UTF-8 into PC characters",
         Charset::Utf8,
         "Fran\xC3\xA7ois\r\n\xE2\x94\x80\xC2\xBD\r\n",
         {"Fran\x87ois", "\xC4\xAB"},
         false},
        {"a character the PC lacks", Charset::Utf8, "\xE2\x82\xAC 5\n", {"? 5"}, false},
        {"invalid bytes pass as PC characters",
         Charset::Utf8,
         "\xC3(\x87\xE2\x94\n\xF0\x9F\x98\r\n\xC0\xAF\xC3",
         {"\xC3(\x87\xE2\x94\xF0\x9F\x98", "\xC0\xAF\xC3"},
         false},
        {"a character takes one column",
         Charset::Utf8,
         cc12 + "\r\nnext",
         {std::string(10, '\x87'), "next"},
         false},
        {"byte-order mark opening the file",
         Charset::Utf8,
         "\xEF\xBB\xBFone\n\xEF\xBB\xBFtwo\n",
         {"one", "?two"},
         false},
        {"four-byte character",
         Charset::Utf8,
         "a\xF0\x9F\x98\x80"
         "b\r",
         {"a?b"},
         false},
        {"PC set: UTF-8 text kept byte for byte",
         Charset::Cp437,
         "Fran\xC3\xA7ois\r\n",
         {"Fran\xC3\xA7ois"},
         true},
        {"PC set: UTF-8 in the part of a line cut off",
         Charset::Cp437,
         "0123456789 \xC3\xA7\r\n",
         {"0123456789"},
         true},
        {"PC set: PC characters", Charset::Cp437, "Fran\x87ois\r\n", {"Fran\x87ois"}, false},
        {"PC set: plain ASCII", Charset::Cp437, "plain\r\n", {"plain"}, false},
        {"PC set: UTF-8, then a byte that is not",
         Charset::Cp437,
         "\xC3\xA7\r\n\x87\r\n",
         {"\xC3\xA7", "\x87"},
         false},
        {"PC set: a sequence cut by the end",
         Charset::Cp437,
         "\xC3\xA7\xE2\x94",
         {"\xC3\xA7\xE2\x94"},
         false},
        {"PC set: UTF-8 after the end mark", Charset::Cp437, "abc\r\n\x1A\xC3\xA7", {"abc"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // The character set has to be in place before the import, which converts the text as it
        // appends.
        h.S.host.charset = c.charset;
        h.write_file("letter.ltr", c.text);
        test::open_table(h.S, h.write_file("work.dbf", test::table_bytes(text_table())));
        test::import_text(h.S, h.dir + "/LETTER.LTR");
        EXPECT_EQ(texts(h.S), c.records);
        EXPECT_EQ(h.S.host.utf8_hint, c.hint ? h.dir + "/LETTER.LTR" : "");
        EXPECT_EQ(h.read_file("letter.ltr"), c.text);
        // The work table file holds the PC characters, byte for byte.
        tab_close(h.S);
        std::string b = h.read_file("work.dbf"), want;
        // A stored record is a blank flag byte and the text padded to 10, so 11 bytes. The
        // subtraction is unsigned, so an expected text must not be longer than 10.
        for (const std::string& r : c.records) want += " " + r + std::string(10 - r.size(), ' ');
        // The header holds the offset of the first record at byte 8. The extra byte compared is
        // the 0x1A that must follow the last record: two records make 22 bytes plus 1.
        EXPECT_EQ(b.substr(std::size_t(test::le16(b, 8)), want.size() + 1), want + "\x1A");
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
    // IN has no extension, so .TXT is supplied. The first line splits by width 6, 5, 1 and 8 into
    // "  12.5", "Smith", "y" and "19860306". The third line ends after two columns, and the fields
    // it does not reach stay blank.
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
    // Values are stored in the field's own form, not copied from the line: -3 becomes "  -3.0"
    // with the one decimal of AMT, y becomes T, and n or a missing column becomes F. The ten
    // blanks after NAME are the memo field, which the import leaves empty.
    const char* stored[] = {"  12.5Smith          T19860306", "  -3.0 Joe           F        ",
                            "   7.0               F        "};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        test::go_to(h.S, i + 1);
        EXPECT_EQ(test::field(h.S, "AMT").num, rows[i].amt);
        EXPECT_EQ(test::field(h.S, "NAME").text, rows[i].name);
        EXPECT_EQ(test::field(h.S, "OK").logical, rows[i].ok);
        EXPECT_EQ(test::field(h.S, "DAY").num, rows[i].day);
        // The record buffer starts with the flag byte, hence the blank put before the 30 stored
        // characters.
        EXPECT_EQ(h.S.tab.area[1].record, std::string(" ") + stored[i]);
    }
}

TEST(TextImport, AppendsAfterExistingRecords) {
    Harness h;
    TableSpec t = text_table();
    // Each string is a whole record as stored: the flag byte, then TEXT padded to 10 characters.
    t.records = {" first     ", " second    "};
    test::open_table(h.S, h.write_file("w.dbf", test::table_bytes(t)));
    h.write_file("more.txt", "third\r\n");
    test::import_text(h.S, h.dir + "/more");
    // Checked before texts() moves the record pointer: the new record is number 3 and current.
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
    // Exactly one report is expected, so the import must stop at the missing table and not go on
    // to further errors.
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
    // The name in the message carries the .TXT that was added, which shows the report uses the
    // completed name and not the text passed in.
    EXPECT_NE(h.screen_stream().find("DOS error 2, " + h.dir + "/MISSING.TXT"), std::string::npos);
    EXPECT_EQ(tab_select(h.S), 1);
    EXPECT_EQ(tab_recno(h.S), 1);
    EXPECT_EQ(tab_reccount(h.S), 1);
    tab_close(h.S);
    // Opening, the failed import and closing together must leave the table file unchanged in every
    // byte.
    EXPECT_EQ(h.read_file("w.dbf"), bytes);
}

}  // namespace
}  // namespace korval
