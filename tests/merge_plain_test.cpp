// The intrinsics of the merge procedures, the direct forms of the steps and
// the translation cache against the plain statements: each run is made
// twice, once with --plain, and the printer bytes, the screen stream (report
// lines included) and the exit status must be the same. The cases are the
// ones where a shortcut could go wrong: fields named like the procedures'
// variables, macros that name those variables or call the procedures, values
// that are no text, reports inside the procedures, odd margins.
#include <gtest/gtest.h>

#include "tests/support/dbf.h"
#include "tests/support/run.h"

using namespace korval::test;

namespace {

struct Case {
    std::string what;
    std::string margins;
    std::vector<std::string> lines;
    std::vector<FieldSpec> fields;
    std::vector<std::vector<std::string>> rows;
    std::string condition = ".T.";
    // The exit status both runs must have (4 when the data makes reports, as
    // the AT&T of kRows does); -1: any (they still agree).
    int status = -1;
    std::vector<std::string> args = {};  // more arguments for both runs
    int answers = 40;                    // I answers for the reports
    std::string memo = {};               // the memo file; a table with memo fields when set
    std::string table = "CUSTOMER";      // the data table's name
};

const std::vector<FieldSpec> kCustomer = {
    {"NAME", 'C', 12}, {"CITY", 'C', 10}, {"STATE", 'C', 2}, {"AMOUNT", 'N', 10, 2},
    {"DUE", 'D', 8},   {"PAID", 'L', 1},  {"QTY", 'N', 4}};
const std::vector<std::vector<std::string>> kRows = {
    {"John Smith", "Boston", "MA", "1234.5", "19870115", "T", "7"},
    {"Mary", "Reno", "NV", "-0.005", "", "F", "0"},
    {"AT&T", "", "", "99999.995", "20001231", "?", "12"},
};
const std::vector<std::string> kLetter = {
    "Dear &NAME, from &TRIM(CITY)+','+STATE",
    " you owe &STR(AMOUNT,10,2) due &DTOC(DUE) and we",
    " would like it back soon, please.  Thank you &NAME",
    "",
    " &UPPER(NAME) &LOWER(CITY). &",
};

std::string letter_file(const Case& c) {
    std::string s = c.table + "\r\n" + c.margins + "\r\n";
    for (const auto& l : c.lines) s += l + "\r\n";
    return s;
}

RunResult run(const Case& c, bool plain) {
    TempDir d;
    d.write("KORVAL.DBF", make_work_table(80));
    d.write(c.table + ".DBF", make_dbf(c.fields, c.rows, {}, c.memo.empty() ? 0x03 : 0x83));
    if (!c.memo.empty()) d.write(c.table + ".DBT", c.memo);
    d.write("SALES.LTR", letter_file(c));
    std::vector<std::string> args = c.args;
    if (plain) args.push_back("--plain");
    // Enough answers for the reports the cases make; the rest stays unread.
    return run_korval(d.path, args,
                      "SALES\r" + c.condition + "\r" + std::string(std::size_t(c.answers), 'I'));
}

void expect_same(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        RunResult fast = run(c, false), plain = run(c, true);
        EXPECT_EQ(fast.status, plain.status) << c.what;
        if (c.status >= 0) {
            EXPECT_EQ(fast.status, c.status) << c.what;
        }
        EXPECT_EQ(fast.printed, plain.printed) << c.what;
        EXPECT_EQ(fast.out, plain.out) << c.what;
        EXPECT_EQ(fast.dump, plain.dump) << c.what;
    }
}

}  // namespace

TEST(MergePlain, TypicalLettersAndMargins) {
    std::vector<Case> cases;
    for (const char* m :
         {"5\r\n40", "0\r\n1", "0\r\n2", "3\r\n9", "10\r\n70", "5.5\r\n30", "4\r\n4"})
        cases.push_back({std::string("margins ") + m, m, kLetter, kCustomer, kRows, ".T.", 4});
    cases.push_back(
        {"long words", "2\r\n8", {"abcdefghijklmnop qr", " stu  vw   x", "  y"}, kCustomer, kRows});
    std::vector<std::string> many;  // line numbers of two digits
    for (int i = 1; i <= 12; ++i) many.push_back(" line " + std::to_string(i) + " of &NAME");
    cases.push_back({"twelve lines", "5\r\n30", many, kCustomer, kRows, ".T.", 4});
    // Line numbers counted up past 99 and more lines than the loop keeps
    // lookups for.
    std::vector<std::string> longer;
    for (int i = 1; i <= 131; ++i) longer.push_back(i % 10 ? " w" + std::to_string(i) : " &NAME");
    cases.push_back({"131 lines", "0\r\n60", longer, kCustomer, kRows, ".T.", 4});
    // Words of every length up to past the width (those are split), so that
    // the last blank before the width falls at every place of it.
    std::vector<std::string> words;
    for (int i = 1; i <= 40; ++i) words.push_back(" " + std::string(std::size_t(i), 'a' + i % 26));
    cases.push_back({"words of every length", "3\r\n36", words, kCustomer, kRows, ".T.", 0});
    // Texts carried to the next line of every length from a few characters
    // to most of the width, each joined to a line of its own length, so that
    // the running text's storage fills and its front is taken back.
    std::vector<std::string> carried;
    for (int i = 1; i <= 40; ++i) {
        std::string l = " ";
        for (int k = 0; k < i; ++k) l += char('a' + (i + k) % 26);
        carried.push_back(l + (i % 10 ? "" : " &NAME"));
    }
    cases.push_back(
        {"texts carried of every length", "1\r\n45", carried, kCustomer, kRows, ".T.", 4});
    // More distinct macros than the translation cache keeps.
    std::vector<std::string> distinct;
    for (int i = 0; i < 60; ++i) {
        std::string l = " ";
        for (int k = 1; k <= 5; ++k) l += "&STR(QTY+" + std::to_string(i * 5 + k) + ",4) ";
        distinct.push_back(l);
    }
    cases.push_back({"300 distinct macros", "0\r\n70", distinct, kCustomer, kRows, ".T.", 0});
    // More macros in one line than the scans kept for a line.
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += i % 3 ? " &NAME" : " &TRIM(CITY)+'/'";
    cases.push_back(
        {"30 macros in a line", "3\r\n50", {thirty, thirty + " end"}, kCustomer, kRows, ".T.", 4});
    // Lines without a macro, of every short length, blanks around them.
    cases.push_back({"lines without macros",
                     "2\r\n12",
                     {"x", "ab", " ", "   ", "  abc   ", " no macro here, only words that wrap", "",
                      "z &NAME", "y"},
                     kCustomer,
                     kRows,
                     ".T.",
                     4});
    // Words that hold an & of their own (the scan of the line tells it),
    // inside a line and at its end, and macros that end a line.
    cases.push_back({"words holding an &",
                     "2\r\n30",
                     {"x &NAME&CITY y &STATE", "&NAME&&CITY", " &CITY& z", "&QTY &CITY&",
                      "sixteen c &NAME.", "seventeen  &NAME.", "seventeen   &NAME"},
                     kCustomer,
                     kRows,
                     ".T.",
                     4});
    cases.push_back({"condition on a field", "5\r\n40", kLetter, kCustomer, kRows, "QTY > 0"});
    cases.push_back({"condition not logical", "5\r\n40", {"Hi &NAME"}, kCustomer, kRows, "NAME"});
    cases.push_back({"condition holding an &", "5\r\n40", kLetter, kCustomer, kRows,
                     "NAME <> 'x&y' .AND. QTY < 9"});
    expect_same(cases);
}

TEST(MergePlain, FieldsNamedLikeTheProceduresVariables) {
    std::vector<Case> cases;
    for (const char* name :
         {"STRING",  "NEWSTRING", "CPOINTER",  "BEG_MACRO",  "END_MACRO",  "LL",       "MACRO",
          "TSTRING", "LM",        "RM",        "REMAINS",    "LENGTH",     "PLACE",    "LINE_NO",
          "DIGIT",   "FORMSIZE",  "TEMP_LINE", "LEFTMARGIN", "RIGHMARGIN", "SELECTION"}) {
        for (char type : {'C', 'N'}) {
            std::vector<FieldSpec> fields = {{"NAME", 'C', 8}, {name, type, 4}};
            std::vector<std::vector<std::string>> rows = {{"Ann", type == 'C' ? "a b" : "3"},
                                                          {"Bob", type == 'C' ? "&" : "0"}};
            cases.push_back({std::string(name) + " " + type,
                             "2\r\n12",
                             {"Dear &NAME, hello", " and more words here &NAME"},
                             fields,
                             rows});
        }
    }
    expect_same(cases);
}

TEST(MergePlain, MacrosNamingTheProceduresVariablesOrCallingThem) {
    std::vector<Case> cases;
    // (WORDWRAP's calls include some with one variable passed for two of
    // its parameters.)
    for (const char* macro : {"&CPOINTER",
                              "&STR(CPOINTER)",
                              "&MACRO",
                              "&TSTRING",
                              "&NEWSTRING",
                              "&STRING",
                              "&STR(BEG_MACRO,3)+STR(LL,3)+STR(END_MACRO,3)",
                              "&LINE_NO",
                              "&REMAINS",
                              "&TEMP_LINE",
                              "&TYPE('TSTRING')+TYPE('LENGTH')",
                              "&PROCNAME()+STR(PROCLINE(),3)",
                              "&STR(LEN(NEWSTRING))",
                              "&TRANSFORM(CPOINTER,'999')",
                              "&WORDWRAP('one two three',1,6,NEWSTRING)",
                              "&WORDWRAP(' x y',0,2,TEMP_LINE)",
                              "&WORDWRAP(LINE_2,0,20,LINE_2)",
                              "&WORDWRAP(LINE_2,DIGIT,RIGHMARGIN,DIGIT)",
                              "&WORDWRAP(LINE_2,0,RIGHMARGIN,RIGHMARGIN)",
                              "&MREPLACE('&NAME &CITY',TSTRING)",
                              "&MREPLACE(LINE_1,MACRO)",
                              "&STR(DIGIT)+TYPE('DIGIT')+LINE_NO+STR(FORMSIZE)",
                              "&LINE_&LINE_NO",
                              "&STR(LEFTMARGIN)+STR(RIGHMARGIN)+TYPE('LINE_2')"}) {
        cases.push_back({macro,
                         "3\r\n20",
                         {std::string("Hi ") + macro + " and &NAME end", " more &CITY"},
                         kCustomer,
                         kRows});
        cases.push_back({std::string(macro) + " last",
                         "3\r\n20",
                         {std::string("Hi &NAME ") + macro},
                         kCustomer,
                         kRows});
    }
    expect_same(cases);
}

// A line with no & swept while the caller's own variables are visible (a
// macro calls the procedure again, in the middle of the caller's pass): long
// and short lines, one of one character and an empty one. What the inner call
// leaves in the caller's BEG_MACRO and END_MACRO shows in the caller's text.
TEST(MergePlain, LinesWithoutMacrosWhileTheCallersVariablesAreVisible) {
    std::vector<Case> cases;
    for (const char* macro :
         {"&MREPLACE('abcdefghijklmnopqrstuvwxyz'+SPACE(3),SPACE(0))+STR(CPOINTER)+STR(LL)",
          "&MREPLACE('short'+SPACE(2),SPACE(0))+STR(BEG_MACRO)+STR(END_MACRO)",
          "&MREPLACE('x',SPACE(0))+STR(CPOINTER)+STR(END_MACRO)",
          "&MREPLACE('',SPACE(0))+STR(CPOINTER)+STR(BEG_MACRO)",
          "&MREPLACE('nomacro',TSTRING)+TSTRING+STR(LL)"}) {
        cases.push_back({macro,
                         "3\r\n20",
                         {std::string("Hi ") + macro + " and &NAME end", "no macro on this line"},
                         kCustomer,
                         kRows});
    }
    expect_same(cases);
}

// More words than the kept translations hold: every record's lines push
// each other's words out, so that what a line kept from the record before
// no longer holds; short words and long ones.
TEST(MergePlain, MoreWordsThanTheKeptTranslationsHold) {
    std::vector<std::string> lines;
    for (int k = 0; k < 100; ++k) {
        const std::string n = std::to_string(k);
        lines.push_back("&CITY+'" + n + "' &STR(QTY+" + n + ",4) &TRIM(NAME)+'" + n +
                        "-longer-word'");
    }
    // (The AT&T of kRows brings an & into each of its lines: a report each.)
    expect_same({{"300 words", "3\r\n70", lines, kCustomer, kRows, ".T.", 4, {}, 1000}});
}

// Values that bring an & into the line (which a later pass substitutes) or
// none, of the lengths around those looked at a word at a time, with the &
// first, inside and last.
TEST(MergePlain, ValuesBringingAnAmpersand) {
    std::vector<Case> cases;
    for (int length : {1, 7, 8, 9, 12, 15, 16, 17, 40}) {
        const std::string n = std::to_string(length - 1);
        for (const std::string& value :
             {"REPLICATE('a'," + n + ")+'b'", "CHR(38)+REPLICATE('a'," + n + ")",
              "REPLICATE('a'," + n + ")+CHR(38)",
              "SUBSTR(REPLICATE('ab'," + n + "),1,3)+CHR(38)+'NAME'",
              "SUBSTR('CITY'+REPLICATE('x'," + n + "),1," + std::to_string(length) + ")"}) {
            cases.push_back({value + " " + std::to_string(length),
                             "3\r\n30",
                             {"x &" + value + " y &NAME", "&" + value},
                             kCustomer,
                             kRows});
        }
    }
    expect_same(cases);
}

// Values made shorter than the texts they were cut from, so that what stood
// past their end (an &, blanks, letters) may still lie in the room of the
// Value; values of every short length with blanks at their end; values that
// are no text, for which TRIM and + are made with their reports.
TEST(MergePlain, ValuesTrimmedOnTheirBytes) {
    std::vector<Case> cases;
    for (const char* value :
         {"SUBSTR('abc'+REPLICATE('&',13),1,3)", "LEFT('ab'+SPACE(3)+'&&&&',5)",
          "SUBSTR(SPACE(9)+'&x',1,9)", "SUBSTR('abcdefghijklmn'+SPACE(2)+'&',1,16)",
          "LEFT(REPLICATE('x',15)+'&',15)+SPACE(1)", "TRIM('a')+SPACE(15)", "SPACE(16)",
          "LEFT(NAME,0)", "'&'+SPACE(15)", "SPACE(15)+'&'", "STR(QTY,16)", "STR(QTY,3)+SPACE(13)",
          "TRANSFORM(AMOUNT,'99,999.99')+SPACE(2)", "DUE+1", "QTY*2", "PAID",
          "AMOUNT>0.AND.QTY<9"}) {
        const std::string v = value;
        cases.push_back(
            {v, "2\r\n30", {"x &" + v + " y &NAME", "&" + v, " &" + v + "&"}, kCustomer, kRows});
    }
    expect_same(cases);
}

TEST(MergePlain, ValuesThatAreNoTextAndReports) {
    std::vector<Case> cases;
    for (const char* line :
         {"Total &QTY here", "Due &DUE", "Paid &PAID.", "&.T. x", "Smith & Sons",
          "Hi &NOSUCH there", "Q &'abc there", "E &1+ x", "&NAME&CITY x", "&", "Price &",
          "&&NAME x", "&(NAME) x", "&SUBSTR(NAME,1,2)+'&'+'CITY' x", "x &SPACE(3) y",
          "&REPLICATE('ab ',30)", "&REPLICATE('ab',9000) &REPLICATE('cd',9000) &NAME &CITY"})
        cases.push_back({line, "1\r\n15", {line, " tail &NAME"}, kCustomer, kRows});
    // A value that brings back its own macro, and one that brings another.
    cases.push_back({"cycle", "0\r\n60", {"A &X B"}, {{"X", 'C', 5}}, {{"&X"}, {"&Y"}}});
    // Values that bring macros of their own into the line: some that can be
    // run without the procedure's variables, some that name them or ask for
    // the procedure, some that call it.
    cases.push_back({"values bringing macros",
                     "2\r\n30",
                     {"A &X B &NAME C", "&X", " &NAME &X"},
                     {{"X", 'C', 24}, {"NAME", 'C', 6}},
                     {{"&CPOINTER", "Ann"},
                      {"a &NAME b", "Bob"},
                      {"&PROCNAME() x", "Cy"},
                      {"&TSTRING &NEWSTRING", "Di"},
                      {"&STR(PROCLINE()) &LL", "Ed"},
                      {"&MREPLACE(NAME,X) &NAME", "Flo"},
                      {"&TYPE('MACRO')", "Gus"},
                      {"&M->CPOINTER", "Hal"}}});
    expect_same(cases);
}

// Reports the procedures' output and calls can meet: a printer that takes
// nothing (its faults come at the block writes, mostly inside WORDWRAP's
// lines) and a memory-variable table with room for a few entries only (the
// letter's lines fill it), around the counts that the calls need.
TEST(MergePlain, PrinterAndTableFaultsInsideTheProcedures) {
    std::vector<Case> cases;
    std::vector<std::vector<std::string>> many_rows;
    for (int i = 0; i < 600; ++i)
        many_rows.push_back({"Name" + std::to_string(i), "Reno", "NV", "1.5", "", "T", "1"});
    Case printer{"printer fault", "5\r\n40", kLetter, kCustomer, many_rows};
    printer.args = {"--printer", "/dev/full"};
    cases.push_back(printer);
    // Enough letters for the printer and the screen stream to be written in
    // several blocks.
    cases.push_back({"many letters", "5\r\n40", kLetter, kCustomer, many_rows, ".T.", 0});
    for (int lines = 2024; lines <= 2038; ++lines) {
        std::vector<std::string> letter = {"Dear &NAME, a line of words that wraps once at least"};
        letter.resize(std::size_t(lines), "");
        Case full{std::to_string(lines) + " lines", "2\r\n20", letter, kCustomer, {kRows[0]}};
        full.answers = 5000;
        cases.push_back(full);
    }
    expect_same(cases);
}

// The steps a typical macro is made of (a field, a literal, TRIM, LTRIM,
// STR, DTOC, the join of two texts) on the values where their direct forms
// must give way to the functions and operators or give just what those give:
// memo fields, blank and empty fields, numbers wider than STR's width, empty
// dates, values of other kinds, and joins at the longest text.
TEST(MergePlain, MacroStepsOnOddValues) {
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 12},      {"NOTE", 'M', 10},
                                           {"AMOUNT", 'N', 10, 2}, {"DUE", 'D', 8},
                                           {"PAID", 'L', 1},       {"QTY", 'N', 4}};
    // Block 0 is the memo file's header; the texts start at blocks 1 and 2.
    std::string memo(512, '\0');
    std::string note1 = "  a memo text with blanks   \x1a";
    std::string note2 = std::string(700, ' ') + "x\x1a";
    memo += note1 + std::string(512 - note1.size(), '\0');
    memo += note2;
    const std::vector<std::vector<std::string>> rows = {
        {"John Smith", "1", "1234.5", "19870115", "T", "7"},
        {"", "", "", "", "", ""},
        {"   lead", "2", "-99999.99", "20001231", "F", "-999"},
        {"  ", "0", "99999999", "18991231", "?", "9999"},
    };
    std::vector<Case> cases;
    for (const char* line : {"A &TRIM(NOTE)+'|' b",
                             "A &LTRIM(NOTE)+'|' b",
                             "A &NOTE+'|' b",
                             "A &TRIM(NAME)+','+TRIM(NAME)+'|' b",
                             "A &LTRIM(NAME)+'|' b",
                             "A &STR(AMOUNT,10,2) b",
                             "A &STR(AMOUNT,3,2) b",
                             "A &STR(AMOUNT) b",
                             "A &STR(QTY,2) b",
                             "A &STR(AMOUNT,12,5) b",
                             "A &STR(AMOUNT,-3,-1)+'|' b",
                             "A &STR(AMOUNT,4,NAME) b",
                             "A &STR(NAME,4) b",
                             "A &STR(QTY,4)+STR(QTY) b",
                             "A &DTOC(DUE)+'.' b",
                             "A &DTOC(NAME) b",
                             "A &TRIM(QTY) b",
                             "A &LTRIM(DUE) b",
                             "A &TRIM(PAID) b",
                             "A &NAME+QTY b",
                             "A &DUE+QTY b",
                             "A &QTY+QTY b",
                             "A &LTRIM(STR(QTY,4))+'%' b",
                             "A &TRIM(SPACE(20))+'|' b",
                             "A &STR(LEN(REPLICATE(NAME,5500)+NAME),6) b",
                             "A &STR(LEN(REPLICATE('x',65535)+NAME),6) b",
                             "A &STR(LEN(REPLICATE('x',65535)+''),6) b",
                             "A &STR(LEN(TRIM(REPLICATE(' ',65535)+'y')),6) b"}) {
        Case c{line, "2\r\n30", {line, " tail &TRIM(NAME)"}, fields, rows};
        c.memo = memo;
        cases.push_back(c);
    }
    expect_same(cases);
}

// Macros that only join texts (literals, names, STR and DTOC of names,
// TRIM and LTRIM of those, joined by +), whose value is put into the line
// as the parts it is made of: fields and memory variables of every kind as
// parts, undefined names, parts that are blank or empty, numbers wider than
// their width and wider than a short text, values bringing an & from a
// variable or a field, the line's own variables, more parts than are read
// that way, and joins of another shape.
TEST(MergePlain, MacrosThatOnlyJoinTexts) {
    const std::vector<FieldSpec> fields = {
        {"NAME", 'C', 12}, {"CITY", 'C', 10}, {"NOTE", 'M', 10},     {"QTY", 'N', 4},
        {"DUE", 'D', 8},   {"PAID", 'L', 1},  {"AMOUNT", 'N', 10, 2}};
    std::string memo(512, '\0');
    memo += std::string("  memo  \x1a");
    const std::vector<std::vector<std::string>> rows = {
        {"John Smith", "Boston", "1", "7", "19870115", "T", "1234.5"},
        {"", "  ", "", "", "", "", ""},
        {"  AT&T  ", "&NAME", "0", "-12", "20001231", "F", "-0.005"},
        {"x", "y", "0", "9999", "18991231", "T", "99999999"},
    };
    std::vector<Case> cases;
    for (const char* macro : {"&'<'+NAME+'>'",
                              "&TRIM(NAME)+LTRIM(CITY)+'|'",
                              "&LTRIM(NAME)+TRIM(CITY)",
                              "&NAME+'   '",
                              "&'  '+TRIM(CITY)+''",
                              "&TRIM(NAME)+TRIM(CITY)",
                              "&CITY",
                              "&TRIM(CITY)+'x'",
                              "&NAME+NOSUCH+'x'",
                              "&NAME+QTY",
                              "&NAME+NOTE+'|'",
                              "&TRIM(NOTE)+'|'",
                              "&NAME+DUE",
                              "&NAME+PAID",
                              "&LINE_NO+'|'+LINE_NO",
                              "&TRIM(LINE_1)+'|'",
                              "&LTRIM(LINE_2)",
                              "&SELECTION+'|'",
                              "&STRING+'|'",
                              "&TRIM(NEWSTRING)+'|'",
                              "&TEMP_LINE+'|'",
                              "&TSTRING+MACRO+'|'",
                              "&NAME+'a'+CITY+'b'+NAME+'c'",
                              "&NAME+'a'+CITY+'b'+NAME+'c'+CITY",
                              "&NAME+(CITY+'x')",
                              "&TRIM(NAME+CITY)+'|'",
                              "&TRIM(NAME,1)+'|'",
                              "&STR(QTY)+'|'",
                              "&STR(QTY,2)+STR(QTY,6,1)",
                              "&LTRIM(STR(QTY,4))+'%'",
                              "&TRIM(STR(QTY,3,2))",
                              "&STR(QTY,40)+'|'",
                              "&STR(QTY,120,3)+'|'",
                              "&STR(QTY,-2)+STR(QTY,5,-1)",
                              "&STR(NAME,4)",
                              "&STR(DUE)",
                              "&STR(LINE_NO)",
                              "&STR(DIGIT,3)+STR(FORMSIZE)",
                              "&STR(CPOINTER,3)+STR(LL)",
                              "&DTOC(DUE)+'.'",
                              "&TRIM(DTOC(DUE))+'|'",
                              "&DTOC(NAME)",
                              "&DTOC(QTY)",
                              "&DTOC(DATE())",
                              "&STR(QTY,1)+DTOC(DUE)+STR(QTY,3)+NAME+CITY+'|'",
                              "&STR(AMOUNT,10,2)+'|'",
                              "&STR(AMOUNT)+STR(AMOUNT,12,5)",
                              "&LTRIM(STR(AMOUNT,3,2))+STR(AMOUNT,6)"}) {
        Case c{macro,
               "3\r\n30",
               {std::string("Hi ") + macro + " and &TRIM(NAME) end", std::string(" more ") + macro},
               fields,
               rows};
        c.memo = memo;
        cases.push_back(c);
    }
    expect_same(cases);
}

// The loops that could be taken to run for ever, both ways: margins without
// room, words without a blank, fields that stand for the procedures'
// variables, macros that come back (unchanged, alternating or growing until
// they end), long substitution chains, arguments by reference, the alias M.
TEST(MergePlain, LoopsThatMayNotEnd) {
    const std::vector<FieldSpec> name = {{"NAME", 'C', 10}};
    std::vector<std::string> chain = {"&&LINE_2"};
    for (int k = 3; k <= 36; ++k) chain.push_back("&LINE_" + std::to_string(k));
    chain.push_back("\"x\"");
    std::vector<Case> cases = {
        {"no room", "10\r\n5", {"Hello world", " again", "", "x"}, name, {{"A"}, {"B"}}},
        {"no room, W 0", "4\r\n4", {" lead", "", "x y"}, name, {{"A"}}},
        {"no room, W below 0", "9\r\n2", {"", "a b", ""}, name, {{"A"}}},
        {"no room, fractional", "3.5\r\n4", {"ab", " c"}, name, {{"A"}}},
        {"word split, fractional width", "0.5\r\n4", {"abcdefgh ij", "klmnopq"}, name, {{"A"}}},
        {"field RM C",
         "0\r\n20",
         {"Hello world"},
         {{"NAME", 'C', 10}, {"RM", 'C', 4}},
         {{"John", "12"}}},
        {"field PLACE C",
         "0\r\n5",
         {"Hello world"},
         {{"NAME", 'C', 10}, {"PLACE", 'C', 3}},
         {{"John", "3"}}},
        {"field PLACE N",
         "0\r\n5",
         {"Hello world again"},
         {{"NAME", 'C', 10}, {"PLACE", 'N', 3}},
         {{"John", "3"}, {"Ann", "0"}, {"Bob", "-2"}}},
        {"field LENGTH N",
         "0\r\n5",
         {"Hello world again"},
         {{"NAME", 'C', 10}, {"LENGTH", 'N', 3}},
         {{"John", "3"}}},
        {"field LL N",
         "0\r\n60",
         {"Dear &NAME, thank you"},
         {{"NAME", 'C', 10}, {"LL", 'N', 3}},
         {{"John", "40"}, {"Ann", "5"}}},
        {"field CPOINTER N",
         "0\r\n40",
         {"Dear &NAME, thanks"},
         {{"NAME", 'C', 10}, {"CPOINTER", 'N', 3}},
         {{"John", "2"}}},
        {"WORDWRAP from a macro",
         "0\r\n40",
         {"A &WORDWRAP(TRIM(NAME)) B &WORDWRAP(NAME,5,2,TEMP_LINE) C"},
         name,
         {{"John"}}},
        {"argument by reference",
         "0\r\n40",
         {"&WORDWRAP(\"aaa\"+CHR(32)+\"bbb\"+CHR(32)+\"ccc\",0,5,LETTER)", " [&LETTER]"},
         name,
         {{"John"}}},
        {"macro growing until it ends",
         "0\r\n70",
         {"&F", " &F"},
         {{"F", 'C', 60}},
         {{"&IIF(LL<70,TRIM(F)+CHR(32)+\"x\",\"done\")"}}},
        {"macro alternating",
         "0\r\n60",
         {"A &X B", "C &X"},
         {{"X", 'C', 30}},
         {{"&IIF(.T.,\"&X\",\"\")"}, {"&X"}, {"&SECONDS()"}}},
        {"long substitution chain", "0\r\n60", chain, name, {{"A"}}},
        {"data table M",
         "0\r\n40",
         {"Hi &M->NAME &TRIM(M->NAME)+'!' &M->LETTER"},
         name,
         {{"John"}}},
    };
    cases.back().table = "M";
    expect_same(cases);
}

// Lines whose macros all only join texts, put together in one go: many
// macros and more than a line's scan records, blanks before and after,
// words at the end, and the lines where one macro breaks that (a macro of
// another form, a word holding an &, an & that ends the line or stands
// before a blank, a value bringing an & in from a literal or a field, an
// undefined name, a name of the procedure's own or of its caller, more parts
// than a join takes; a record after those that break it, where the line is
// taken in one go again), and lines of the procedure called from a macro, whose
// own variables the caller sees, made at and past SUBSTR's positions and the
// longest text.
TEST(MergePlain, LinesWhoseMacrosAllJoinTexts) {
    const std::vector<FieldSpec> fields = {
        {"NAME", 'C', 12}, {"CITY", 'C', 10}, {"STATE", 'C', 2}, {"QTY", 'N', 4}, {"DUE", 'D', 8}};
    const std::vector<std::vector<std::string>> rows = {
        {"John Smith", "Boston", "MA", "7", "19870115"}, {"", "  ", "", "", ""},
        {"  AT&T  ", "&NAME", "NV", "-12", "20001231"},  {"x", "&", "&Q", "9999", "18991231"},
        {"Ann Lee", "Reno", "NV", "3", "19991231"},      {"Bo", "Ely", "MN", "0", "20240229"},
    };
    const std::string eight = "&NAME &CITY &STATE &NAME &CITY &STATE &NAME &CITY";
    std::vector<std::string> lines = {
        "&NAME &CITY &STATE",
        "  Dear &TRIM(NAME)+',' of &CITY+'.' and &STATE   ",
        "&NAME",
        "&TRIM(NAME)+' '+STR(QTY,5)+' '+DTOC(DUE)    ",
        "a &NAME  &CITY   &STATE b",
        eight,
        eight + " &STATE",
        eight + " tail",
        "a &NAME &UPPER(CITY) &STATE",
        "a &NAME&CITY b &STATE",
        "a &NAME &",
        "a &NAME & b &CITY",
        "a &NAME &&CITY b",
        "a &NAME+'&' b &CITY",
        "a &NAME+NOSUCH b &CITY",
        "a &CITY &STRING+'|' b",
        "a &NAME &TSTRING+MACRO+'|' b",
        "a &NAME &NEWSTRING b",
        "a &NAME &TEMP_LINE+LINE_NO+'|'+SELECTION b",
        "a &NAME+CITY+STATE+NAME+CITY+STATE+NAME &CITY",
        "&STR(LEN(REPLICATE(NAME,5000)+CITY),6) &NAME",
    };
    for (const char* text :
         {"'a longer text: &NAME &CITY'", "'x &TRIM(NAME)+STATE &TSTRING+MACRO+STR(LL) y and more'",
          "REPLICATE('x',32740)+' &NAME+NAME &CITY'", "REPLICATE('x',32760)+' &NAME+NAME+NAME'",
          "REPLICATE('x',32770)+' &NAME &CITY'",
          "REPLICATE('y',65500)+' &NAME+CITY+NAME+CITY+NAME &CITY'"}) {
        lines.push_back(std::string("&MREPLACE(") + text +
                        ",TEMP_LINE)+STR(LEN(TEMP_LINE),7)+STR(CPOINTER,7)+STR(LL,7)+"
                        "STR(END_MACRO,7)+RIGHT(TEMP_LINE,30)+TSTRING+MACRO b &NAME");
    }
    std::vector<Case> cases;
    for (const std::string& l : lines)
        cases.push_back({l, "3\r\n40", {l, " more &CITY &NAME", l}, fields, rows});
    // More lines than the sweep keeps the scans of, each line's scan taken
    // by others between its records.
    std::vector<std::string> many;
    for (int i = 1; i <= 300; ++i)
        many.push_back(" line " + std::to_string(i) + " of &NAME from &CITY" +
                       (i % 7 ? "" : " &UPPER(STATE)"));
    cases.push_back({"300 lines", "0\r\n60", many, fields, rows});
    expect_same(cases);
}
