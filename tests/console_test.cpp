// The screen grid's byte rules, key decoding, line input and the output
// line model.
#include "runtime/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/host.h"
#include "host/keys.h"
#include "host/screen.h"
#include "runtime/values/value.h"
#include "tests/support/harness.h"

using namespace korval;

namespace {
std::string row_text(const Screen& s, int r) {
    const std::uint8_t* p = screen_row(s, r);
    std::string t(reinterpret_cast<const char*>(p), kCols);
    return t.substr(0, t.find_last_not_of(' ') + 1);
}
void write(Screen& s, std::string_view t) {
    screen_write(s, t.data(), t.size());
}
}  // namespace

TEST(Screen, ControlBytes) {
    Screen s;
    screen_init(s);
    write(s, "ABC\bD");
    EXPECT_EQ(row_text(s, 0), "ABD");
    write(s, "\rX\nY");
    EXPECT_EQ(row_text(s, 0), "XBD");
    EXPECT_EQ(row_text(s, 1), " Y");  // line feed keeps the column
    write(s, "\a");
    EXPECT_EQ(s.beeps, 1);
    EXPECT_EQ(s.col, 2);
    // Backspace at column 0 goes to column 79 of the row above and blanks it.
    screen_goto(s, 0, 79);
    write(s, "Z");
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 0);
    write(s, "\b");
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(s.col, 79);
    EXPECT_EQ(row_text(s, 0), "XBD");
    // Nothing happens at row 0, column 0.
    screen_goto(s, 0, 0);
    write(s, "\b");
    EXPECT_EQ(row_text(s, 0), "XBD");
}

TEST(Screen, WrapAndScroll) {
    Screen s;
    screen_init(s);
    write(s, std::string(85, 'a'));
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 5);
    screen_goto(s, 24, 0);
    write(s, "last");
    write(s, "\n");  // a line feed on row 24 scrolls
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(row_text(s, 23), "last");
    EXPECT_EQ(row_text(s, 0), "aaaaa");
    // Writing the last cell of row 24 scrolls and leaves the cursor at column 0.
    screen_goto(s, 24, 79);
    write(s, "!");
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(row_text(s, 23), std::string(79, ' ') + "!");
    EXPECT_EQ(row_text(s, 24), "");
}

// Runs of characters are copied a row piece at a time: a block gives the
// same grid, cursor, beeps and dirty rows as the same bytes one at a time,
// across wraps, scrolls and every control byte.
TEST(Screen, BlockWriteEqualsByteWrites) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "\r\n";
        text += std::string(std::size_t(i * 7 % 173), char('A' + i % 26));
        text += i % 5 == 0 ? "\b\b\a" : i % 7 == 0 ? "\nx\r" : "";
        text += char(0xB3);
    }
    Screen block, bytes;
    screen_init(block);
    screen_init(bytes);
    screen_goto(block, 3, 70);
    screen_goto(bytes, 3, 70);
    write(block, text);
    for (char c : text) write(bytes, std::string_view(&c, 1));
    EXPECT_EQ(screen_dump(block), screen_dump(bytes));
    EXPECT_EQ(block.row, bytes.row);
    EXPECT_EQ(block.col, bytes.col);
    EXPECT_EQ(block.beeps, bytes.beeps);
    EXPECT_EQ(block.scrolled, bytes.scrolled);
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(screen_dirty(block, r), screen_dirty(bytes, r)) << r;
    EXPECT_GT(block.scrolled, 0);
}

// A line written as CR LF and its text in one piece gives the same grid,
// cursor, beeps, scrolls and dirty rows as its bytes one at a time, from
// cursors at the bottom row and above it, for lines that fit their row,
// reach or pass its last column, or hold control bytes and other bytes
// below 14.
TEST(Screen, LineWriteEqualsByteWrites) {
    const std::string long79(79, 'L'), long80(80, 'M');
    const std::string lines[] = {
        "\r\n",
        "\r\nshort",
        "\r\n" + std::string(15, 'q'),
        "\r\n" + std::string(16, 'r'),
        "\r\n" + long79,
        "\r\n" + long80,
        "\r\n" + long79 + "x",
        "\r\nring\a the bell",
        "\r\nback\b\bspace over the line",
        "\r\n" + std::string(40, 'z') + "\n\rtwo",
        "\r\ntab\there, form feed\f and 0x0B\v stay characters",
        "\r\n\xB3\xC4\xFF\x0E\x01 high and low",
        "\r\n" + std::string(30, 'y') + "\r",
        "\n\rnot the usual order",
        "\r",
    };
    const int cursors[][2] = {{24, 0}, {24, 77}, {3, 70}, {0, 0}, {23, 10}};
    for (const auto& at : cursors) {
        for (const std::string& line : lines) {
            Screen block, bytes;
            screen_init(block);
            screen_init(bytes);
            for (Screen* s : {&block, &bytes}) {
                for (int r = 0; r < kRows; ++r) {
                    screen_goto(*s, r, 0);
                    write(*s, std::string(std::size_t(kCols - 1), char('a' + r)));
                }
                screen_goto(*s, at[0], at[1]);
                s->dirty = 0;
                s->scrolled = 0;
            }
            write(block, line);
            for (char c : line) write(bytes, std::string_view(&c, 1));
            std::string what = std::to_string(at[0]) + "," + std::to_string(at[1]) + " " + line;
            EXPECT_EQ(screen_dump(block), screen_dump(bytes)) << what;
            EXPECT_EQ(block.row, bytes.row) << what;
            EXPECT_EQ(block.col, bytes.col) << what;
            EXPECT_EQ(block.beeps, bytes.beeps) << what;
            EXPECT_EQ(block.scrolled, bytes.scrolled) << what;
            EXPECT_EQ(block.dirty, bytes.dirty) << what;
        }
    }
}

TEST(Screen, DumpHasTwentyFiveLines) {
    Screen s;
    screen_init(s);
    write(s, "\r\nhello   ");
    std::string d = screen_dump(s);
    EXPECT_EQ(d, "\nhello\n" + std::string(23, '\n'));
}

TEST(Keys, DecodingTable) {
    struct Case {
        const char* bytes;
        int key;
        int used;
    } cases[] = {
        {"\r", kKeyEnter, 1},
        {"\n", kKeyEnter, 1},
        {"\x7f", kKeyBackspace, 1},
        {"\b", kKeyBackspace, 1},
        {"\t", 9, 1},
        {"\x13", kKeyCtrlS, 1},
        {"a", 'a', 1},
        {"\xe9", 0xe9, 1},
        {"\x1b"
         "c",
         kKeyAltC, 2},
        {"\x1b"
         "C",
         kKeyAltC, 2},
        {"\x1b"
         "d",
         kKeyAltD, 2},
        {"\x1bOP", kKeyF1, 3},
        {"\x1bOS", kKeyF1 + 3, 3},
        {"\x1b[15~", kKeyF1 + 4, 5},
        {"\x1b[21~", kKeyF1 + 9, 5},
        {"\x1b[A", kKeyUp, 3},
        {"\x1b[D", kKeyLeft, 3},
        {"\x1b[H", kKeyHome, 3},
        {"\x1b[1~", kKeyHome, 4},
        {"\x1b[F", kKeyEnd, 3},
        {"\x1b[4~", kKeyEnd, 4},
        {"\x1b[2~", kKeyIns, 4},
        {"\x1b[3~", kKeyDel, 4},
        {"\x1b[5~", kKeyPgUp, 4},
        {"\x1b[6~", kKeyPgDn, 4},
        {"\x1b[1;5D", kKeyCtrlLeft, 6},
        {"\x1b[15;2~", kKeyShiftF1 + 4, 7},
        {"\x1b[1;3P", kKeyAltF1, 6},
        {"\x1b[1;5H", kKeyCtrlHome, 6},
        {"\x1b\x1b", kKeyEscape, 1},
        {"\x1b"
         "1",
         kKeyEscape, 1},
        {"\x1b[Z", kKeyEscape, 1},
        {"\x1bOx", alt_letter_key('O'), 2},
    };
    for (const Case& c : cases) {
        std::string b = c.bytes;
        int key = 0;
        int used =
            decode_key(reinterpret_cast<const unsigned char*>(b.data()), int(b.size()), false, key);
        EXPECT_EQ(key, c.key) << "bytes of length " << b.size() << " starting " << int(b[0])
                              << b.substr(1);
        EXPECT_EQ(used, c.used) << b.substr(1);
    }
    // A prefix of a longer sequence waits for more when more may come.
    int key = 0;
    const unsigned char esc[] = {27, '['};
    EXPECT_EQ(decode_key(esc, 1, true, key), 0);
    EXPECT_EQ(decode_key(esc, 2, true, key), 0);
    EXPECT_EQ(decode_key(esc, 1, false, key), 1);
    EXPECT_EQ(key, kKeyEscape);
}

TEST(Keys, KeyValues) {
    struct Case {
        int key, value;
    } cases[] = {
        {'A', 65},          {kKeyEnter, 13},    {kKeyF1, 28},       {kKeyF1 + 1, -1},
        {kKeyF1 + 9, -9},   {kKeyShiftF1, -10}, {kKeyCtrlF1, -20},  {kKeyAltF1 + 9, -39},
        {kKeyHome, 1},      {kKeyEnd, 6},       {kKeyUp, 5},        {kKeyDown, 24},
        {kKeyLeft, 19},     {kKeyRight, 4},     {kKeyPgUp, 18},     {kKeyPgDn, 3},
        {kKeyIns, 22},      {kKeyDel, 7},       {kKeyCtrlLeft, 26}, {kKeyCtrlRight, 2},
        {kKeyCtrlHome, 29}, {kKeyCtrlEnd, 23},  {kKeyCtrlPgUp, 31}, {kKeyCtrlPgDn, 30},
        {kKeyAltC, 302},
    };
    for (const Case& c : cases) EXPECT_EQ(key_value(c.key), c.value) << c.key;
}

TEST(LineInput, EditingKeys) {
    struct Case {
        const char* keys;
        const char* want;
        const char* echo;
    } cases[] = {
        {"abc\r", "abc", "abc\r"},
        {"\r", "", "\r"},
        {"ab\x7f"
         "c\r",
         "ac", "ab\bc\r"},
        {"\x7f\x7f"
         "x\r",
         "x", "x\r"},                   // backspace on an empty line does nothing
        {"ab\x13\r", "a", "ab\b\r"},    // Ctrl+S erases here
        {"ab\x1b[D\r", "a", "ab\b\r"},  // so does Left
        {"a\x1b\tb\x1b[A\x1b[3~\x1bOP\x01"
         "c\r",
         "abc", "abc\r"},  // ignored keys
        {"  JONES   \r", "  JONES   ", "  JONES   \r"},
        {"a\r\nb\r", "a", "a\r"},  // CR LF is one Enter
    };
    for (const Case& c : cases) {
        test::Harness h(c.keys);
        std::string got;
        con_line_input(h.S, got);
        EXPECT_EQ(got, c.want) << c.keys;
        EXPECT_EQ(h.screen_stream(), c.echo) << c.keys;
    }
}

TEST(LineInput, KeepsAtMost255Characters) {
    test::Harness h(std::string(300, 'x') + "\r");
    std::string got;
    con_line_input(h.S, got);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(h.screen_stream().size(), 256u);
}

TEST(LineInput, AltCOpensThePromptAndIResumes) {
    test::Harness h(
        "ab\x1b"
        "cxI"
        "c\r");  // x is ignored at the prompt
    std::string got;
    con_line_input(h.S, got);
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(h.screen_stream(), "ab\nQUIT? (Q/A/I) \nc\r");
}

// Keys read from a terminal enter the type-ahead buffer only while it has
// room: the rest wait in the terminal, so a pasted answer arrives whole;
// but a key that would discard the full buffer is taken past the others.
// The polls here are those of statements running, not of line input.
TEST(TypeAhead, KeysBeyondAFullBufferWaitInTheTerminal) {
    const std::string pasted(60, 'p');
    {
        test::Harness h(pasted + "\r");
        h.S.host.terminal_keys = true;  // keys are read at every poll, as typed
        std::string got;
        con_line_input(h.S, got);
        EXPECT_EQ(got, pasted);
    }
    struct Case {
        const char* what;
        std::string keys;
        const char* screen;  // what the poll showed
        int lastkey;         // the key it took last
    } cases[] = {
        {"Alt+C behind 30 keys, then I at the prompt",
         std::string(30, 'x') + "\x1b"
                                "cI",
         "\nQUIT? (Q/A/I) \n", 'I'},
        {"Ctrl+S behind 30 keys, then the key that ends the pause", std::string(30, 'x') + "\x13y",
         "", 'y'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Harness h(c.keys);
        h.S.host.terminal_keys = true;
        con_poll(h.S);
        EXPECT_EQ(h.S.con.nkeys, 0);  // the 16 keys of the buffer were discarded
        EXPECT_EQ(h.S.con.lastkey, c.lastkey);
        EXPECT_EQ(h.screen_stream(), c.screen);
    }
}

// The pause key read while statements run discards the keys waiting before
// it, so that the next poll finds it; in line input it is an editing key.
TEST(TypeAhead, PauseKeyDiscardsWhatWaitsButInLineInput) {
    for (bool line_input : {false, true}) {
        test::Harness h("x\x13");
        h.S.host.terminal_keys = true;
        h.S.con.line_input = line_input;
        con_collect_keys(h.S);
        ASSERT_EQ(h.S.con.nkeys, line_input ? 2 : 1) << line_input;
        EXPECT_EQ(h.S.con.keys[h.S.con.nkeys - 1], kKeyCtrlS);
    }
}

TEST(Output, LineModelAndPrinterCounters) {
    test::Harness h;
    State& S = h.S;
    Value v;
    set_c(v, "banner");
    con_newline(S);
    con_write_value(S, v);  // echo off: screen only
    EXPECT_EQ(S.con.prow, 0);
    con_echo_on(S);
    con_newline(S);
    set_n(v, 6, 10, 0);
    con_write_value(S, v);
    EXPECT_EQ(S.con.prow, 1);
    EXPECT_EQ(S.con.pcol, 10);
    con_eject(S);
    EXPECT_EQ(S.con.prow, 0);
    EXPECT_EQ(S.con.pcol, 0);
    EXPECT_EQ(h.printed(), "\r\n         6\f");
    EXPECT_EQ(h.screen_stream(), "\r\nbanner\r\n         6");
    Value d;
    set_d(d, kEmptyDate);
    std::string t;
    value_text(d, t);
    EXPECT_EQ(t, "        ");
}

TEST(Output, EjectWithEchoOffStillReachesThePrinter) {
    test::Harness h;
    con_eject(h.S);
    EXPECT_EQ(h.printed(), "\f");
    EXPECT_EQ(h.screen_stream(), "");
}

namespace {
std::string slurp_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char b[65536];
        for (std::size_t k; (k = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, k);
        std::fclose(f);
    }
    return out;
}
}  // namespace

// The printer's and the stream's queues pass every byte on in order, for
// pieces of every size: small ones, ones that fill the queue past its
// block, and ones larger than the whole queue.
TEST(OutputQueues, EveryByteInOrder) {
    const std::size_t sizes[] = {2, 67, 65535, 1, 70000, 300000, 5, 131072, 65536, 3};
    std::string want;
    char dir[] = "/tmp/korval_queueXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string prn = std::string(dir) + "/out.prn", scr = std::string(dir) + "/screen.out";
    auto host = std::make_unique<Host>();
    std::string why;
    ASSERT_TRUE(printer_open(host->printer, prn, why)) << why;
    host->out_fd = open(scr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(host->out_fd, 0);
    std::string screen_want;
    int k = 0;
    for (std::size_t n : sizes) {
        std::string piece;
        for (std::size_t i = 0; i < n; ++i) piece.push_back(char('A' + (i + std::size_t(k)) % 26));
        ++k;
        EXPECT_TRUE(printer_put(host->printer, piece.data(), piece.size()));
        display_bytes(*host, piece.data(), piece.size());
        want += piece;
        screen_want += piece;
        if (k == 4) {
            display_own_line(*host, "a line of its own");
            screen_want += "\na line of its own\n";
        }
    }
    EXPECT_TRUE(printer_close(host->printer));
    display_sync(*host);
    close(host->out_fd);
    EXPECT_EQ(slurp_file(prn), want);
    EXPECT_EQ(slurp_file(scr), screen_want);
    std::filesystem::remove_all(dir);
}

// Lines (con_line), new lines and texts leave the grid, the cursor, the
// screen stream, the printed bytes and the printer counters as their bytes
// put through the console's plain byte path do (a line being CR LF and then
// its text): with the echo on and off, from the bottom row and above it,
// for lines and texts that fit their row and ones that do not, ones with
// control bytes and other bytes below 14, and with queues that they take to
// their block size or just short of it.
TEST(Output, LinesAndTextsEqualTheirBytes) {
    // Margin: con_margin_line of `margin` blanks and the text.
    enum Op { Line, NewLine, Text, Margin };
    struct Step {
        Op op;
        std::string text;
        std::size_t margin = 0;
    };
    const Step ops[] = {
        {Line, "\r\n"},
        {Line, "\r\nshort"},
        {Line, "\r\n" + std::string(15, 'q')},
        {Line, "\r\n" + std::string(16, 'r')},
        {Text, std::string(16, 'R')},
        {Line, "\r\n" + std::string(17, 's')},
        {Line, "\r\n" + std::string(32, 't')},
        {Text, std::string(47, 'T')},
        {Line, "\r\n" + std::string(63, 'u')},
        {Text, std::string(16, 'U')},
        {Line, "\r\n" + std::string(79, 'L')},
        {Text, "!"},
        {Line, "\r\n" + std::string(80, 'M')},
        {Line, "\r\n" + std::string(100, 'N')},
        {NewLine, ""},
        {Text, std::string(79, 'l')},
        {Text, "!"},
        {NewLine, ""},
        {Text, std::string(80, 'm')},
        {NewLine, ""},
        {Text, "abc"},
        {Text, std::string(76, 'a')},
        {Text, std::string(30, 'b') + "\b\bback"},
        {Text, "\r\n" + std::string(30, 'c')},
        {Text, std::string(20, 'd') + "\a"},
        {Text, "\x01" + std::string(20, 'e')},
        {Text, std::string(20, 'f') + "\x0E\x0F"},
        {Line, "\r\n" + std::string(40, 'z') + "\b\bback"},
        {Line, "\r\n" + std::string(20, 'a') + "\ttab\f" + std::string(20, 'b')},
        {Line, "\r\n" + std::string(30, 'y') + "\r"},
        {Line, "\r\n\x01" + std::string(30, 'c')},
        {Line, "\r\n" + std::string(31, 'c') + "\a"},
        {Line, "\r\n" + std::string(31, 'c') + "\x0E\x0F"},
        {Line, "\r\n\xB3\xC4\xFF" + std::string(20, '\xDB')},
        {Line, "\r\n        Dear Ines Castillo, thank you for another year of shopping with"},
        {NewLine, ""},
        {Text, "        us. Our records show"},
        {Margin, "thank you for another year of shopping with us. Our records", 8},
        {Margin, "show that your account", 8},
        {Margin, "at our store", 3},
        {Margin, "", 3},
        {Margin, "in Dayton", 0},
        {Margin, std::string(70, 'w'), 12},
        {Margin, "the margin again", 8},
        // Margins up to sixteen and texts of sixteen or more go out in one
        // pass; at the edges of that, and past them, in the other way.
        {Margin, std::string(16, 'g'), 0},
        {Margin, std::string(79, 'h'), 0},
        {Margin, std::string(63, 'i'), 16},
        {Margin, std::string(64, 'j'), 16},
        {Margin, std::string(20, 'k'), 17},
        {Margin, std::string(15, 'n'), 16},
        {Margin, std::string(30, 'o') + "\b\bback", 5},
        {Margin, "\xB3" + std::string(40, '\xDB') + "\x0E", 1},
        {Margin, "bell\a", 4},
        {Margin, "\x0E", 0},
        {Margin, std::string(15, 'v'), 16},
        // Past the longest text: the same bytes, in pieces.
        {Margin, std::string(40, 'x'), kMaxText - 20},
        {Margin, "after it", 8},
    };
    // Bytes already queued for the stream and the printer before the lines.
    const std::size_t fills[] = {0, 65536 - 400, 65536 - 70, 65536 - 20, 65536 - 3};
    for (bool echo : {false, true}) {
        for (std::size_t fill : fills) {
            for (int row : {24, 3}) {
                test::Harness one, two;
                const std::string pad(fill, 'p');
                for (State* S : {&one.S, &two.S}) {
                    if (echo) con_echo_on(*S);
                    display_bytes(S->host, pad.data(), pad.size());
                    printer_put(S->host.printer, pad.data(), pad.size());
                    screen_goto(S->host.screen, row, 5);
                }
                auto bytes = [&](std::string_view b) {
                    con_screen_bytes(two.S, b.data(), b.size());
                    if (echo) printer_put(two.S.host.printer, b.data(), b.size());
                };
                int prow = 0, pcol = 0;
                for (const auto& [op, text, margin] : ops) {
                    if (op == Margin) {
                        con_margin_line(one.S, margin, text);
                        bytes("\r\n");
                        if (margin + text.size() <= kMaxText) {
                            bytes(std::string(margin, ' ') + text);
                        } else {  // the blanks and the text written one after the other
                            bytes(std::string(margin, ' '));
                            bytes(text);
                        }
                        ++prow;
                        pcol = int(margin + text.size());
                    } else if (op == Line) {
                        con_line(one.S, text);
                        bytes("\r\n");
                        bytes(std::string_view(text).substr(2));
                        ++prow;
                        pcol = int(text.size() - 2);
                    } else if (op == NewLine) {
                        con_newline(one.S);
                        bytes("\r\n");
                        ++prow;
                        pcol = 0;
                    } else {
                        con_write_text(one.S, text);
                        bytes(text);
                        pcol += int(text.size());
                    }
                    const Screen &a = one.S.host.screen, &b = two.S.host.screen;
                    std::string what = std::to_string(echo) + " " + std::to_string(fill) + " " +
                                       std::to_string(row) + " " + text.substr(0, 100);
                    ASSERT_EQ(a.row, b.row) << what;
                    ASSERT_EQ(a.col, b.col) << what;
                    ASSERT_EQ(a.dirty, b.dirty) << what;
                    ASSERT_EQ(a.scrolled, b.scrolled) << what;
                    ASSERT_EQ(a.beeps, b.beeps) << what;
                    ASSERT_EQ(one.dump(), two.dump()) << what;
                    ASSERT_EQ(one.S.con.prow, echo ? prow : 0) << what;
                    ASSERT_EQ(one.S.con.pcol, echo ? pcol : 0) << what;
                    ASSERT_EQ(one.S.host.out_len, two.S.host.out_len) << what;
                    ASSERT_EQ(one.S.host.printer.len, two.S.host.printer.len) << what;
                }
                EXPECT_EQ(one.screen_stream(), two.screen_stream());
                EXPECT_EQ(one.printed(), two.printed());
            }
        }
    }
}

// Lines, texts and margin lines of every length up to past the screen's
// width, each byte unlike its neighbours, give the grid, the stream and the
// printer the same bytes in the same places as the byte path: the pieces a
// line is moved in may overlap, but none may land anywhere else (`over`: a
// line goes to a row that holds one already, whose bytes past it stay).
TEST(Output, EveryLengthKeepsEveryByteInPlace) {
    enum Op { Line, Text, Margin };
    struct Way {
        Op op;
        std::size_t margin;
        bool over = false;
    };
    const Way ways[] = {{Line, 0},         {Text, 0},         {Margin, 0},
                        {Margin, 8},       {Margin, 16},      {Line, 0, true},
                        {Margin, 0, true}, {Margin, 5, true}, {Margin, 16, true}};
    for (const auto& [op, margin, over] : ways) {
        for (std::size_t n = 0; n <= 82; ++n) {
            std::string text;
            for (std::size_t i = 0; i < n; ++i) text += char('0' + i % 75);
            test::Harness one, two;
            for (State* S : {&one.S, &two.S}) {
                con_echo_on(*S);
                if (over) {
                    const std::string old(79, 'Z');
                    screen_goto(S->host.screen, 11, 0);
                    con_screen_bytes(*S, old.data(), old.size());
                    screen_goto(S->host.screen, 10, 0);
                } else {
                    screen_goto(S->host.screen, op == Text ? 0 : 24, 0);
                }
            }
            auto bytes = [&](std::string_view b) {
                con_screen_bytes(two.S, b.data(), b.size());
                printer_put(two.S.host.printer, b.data(), b.size());
            };
            if (op == Line) {
                con_line(one.S, "\r\n" + text);
                bytes("\r\n" + text);
            } else if (op == Text) {
                con_write_text(one.S, text);
                bytes(text);
            } else {
                con_margin_line(one.S, margin, text);
                bytes("\r\n" + std::string(margin, ' ') + text);
            }
            const std::string what = std::to_string(op) + " " + std::to_string(margin) + " " +
                                     std::to_string(n) + (over ? " over" : "");
            ASSERT_EQ(one.dump(), two.dump()) << what;
            ASSERT_EQ(one.S.host.screen.col, two.S.host.screen.col) << what;
            ASSERT_EQ(one.screen_stream(), two.screen_stream()) << what;
            ASSERT_EQ(one.printed(), two.printed()) << what;
        }
    }
}
