// The keyboard reader's decision on the bytes it holds: a whole key now, or
// a wait for the rest of an escape sequence, bounded on a terminal.
#include <gtest/gtest.h>

#include <string>

#include "host/keys.h"

using namespace korval;

TEST(KeyStep, EscapeSequencesAndTheirTimeout) {
    constexpr int kWait = 30;
    struct Case {
        const char* bytes;
        bool open;     // more bytes may come
        long idle_ms;  // since the last byte came
        int escape_wait;
        int used, key, wait_ms;
    } cases[] = {
        // A lone ESC waits for the rest of the pause, then is Escape.
        {"\x1b", true, 0, kWait, 0, 0, 30},
        {"\x1b", true, 12, kWait, 0, 0, 18},
        {"\x1b", true, 30, kWait, 1, kKeyEscape, -1},
        {"\x1b", true, 500, kWait, 1, kKeyEscape, -1},
        // The end of input does not wait.
        {"\x1b", false, 0, kWait, 1, kKeyEscape, -1},
        // A typist's stream waits without limit while input is open.
        {"\x1b", true, 100000, -1, 0, 0, -1},
        {"\x1b[1;5", true, 100000, -1, 0, 0, -1},
        // Whole sequences are keys at once, however long ago they came.
        {"\x1bOP", true, 0, kWait, 3, kKeyF1, -1},
        {"\x1b[A", true, 0, kWait, 3, kKeyUp, -1},
        {"\x1b[1;5D", true, 0, kWait, 6, kKeyCtrlLeft, -1},
        {"\x1b"
         "c",
         true, 0, kWait, 2, kKeyAltC, -1},
        // A part of a sequence waits, then falls back to its shorter reading.
        {"\x1bO", true, 5, kWait, 0, 0, 25},
        {"\x1bO", true, 31, kWait, 2, kScan + 24, -1},  // Alt+O
        {"\x1b[1;", true, 29, kWait, 0, 0, 1},
        {"\x1b[1;", true, 30, kWait, 1, kKeyEscape, -1},  // Escape; '[' '1' ';' follow
        // Plain bytes never wait.
        {"a", true, 0, kWait, 1, 'a', -1},
        {"\r", true, 0, kWait, 1, kKeyEnter, -1},
    };
    for (const Case& c : cases) {
        std::string b = c.bytes;
        KeyStep st = key_step(reinterpret_cast<const unsigned char*>(b.data()), int(b.size()),
                              c.open, c.idle_ms, c.escape_wait);
        SCOPED_TRACE(testing::Message() << "bytes of length " << b.size() << ", idle " << c.idle_ms
                                        << ", open " << c.open);
        EXPECT_EQ(st.used, c.used);
        if (c.used > 0) {
            EXPECT_EQ(st.key, c.key);
        }
        if (c.used == 0) {
            EXPECT_EQ(st.wait_ms, c.wait_ms);
        }
    }
}

TEST(KeyStep, NothingHeld) {
    KeyStep st = key_step(nullptr, 0, true, 0, 30);
    EXPECT_EQ(st.used, 0);
    EXPECT_EQ(st.wait_ms, -1);
}

// Keys read as UTF-8 (a terminal always, a stream under --charset utf-8):
// a whole sequence is one key, its PC character; the beginning of one waits
// as an escape sequence does; bytes that are no UTF-8 are PC characters.
TEST(KeyStep, Utf8Characters) {
    constexpr int kWait = 30;
    struct Case {
        const char* bytes;
        bool open;
        long idle_ms;
        int escape_wait;
        bool utf8;
        int used, key, wait_ms;
    } cases[] = {
        {"\xC3\xA9", true, 0, kWait, true, 2, 130, -1},          // é
        {"\xC3\xA9", true, 0, kWait, false, 1, 0xC3, -1},        // read as bytes
        {"\xE2\x94\x82x", true, 0, kWait, true, 3, 0xB3, -1},    // a box line
        {"\xE2\x96\x88", false, 0, -1, true, 3, 0xDB, -1},       // a full block
        {"\xC2\xA0", true, 0, -1, true, 2, 0xFF, -1},            // no-break space
        {"\xF0\x9F\x98\x80", true, 0, kWait, true, 4, '?', -1},  // not in the PC set
        {"\xE2\x98\xBA", true, 0, kWait, true, 3, '?', -1},      // a control glyph: not taken back
        {"\x87", true, 0, kWait, true, 1, 0x87, -1},             // no UTF-8: the PC ç
        {"\xC3(", true, 0, kWait, true, 1, 0xC3, -1},            // a broken sequence
        {"\xED\xA0\x80", true, 0, kWait, true, 1, 0xED, -1},     // a surrogate
        {"\xC3", true, 0, kWait, true, 0, 0, 30},                // cut short: wait
        {"\xE2\x94", true, 10, kWait, true, 0, 0, 20},
        {"\xE2\x94", true, 30, kWait, true, 1, 0xE2, -1},           // the pause passed
        {"\xC3", true, 100000, -1, true, 0, 0, -1},                 // a stream waits on
        {"\xC3", false, 0, -1, true, 1, 0xC3, -1},                  // the end of input
        {"\x1b\xC3\xA9", true, 0, kWait, true, 1, kKeyEscape, -1},  // Escape, then é
    };
    for (const Case& c : cases) {
        std::string b = c.bytes;
        KeyStep st = key_step(reinterpret_cast<const unsigned char*>(b.data()), int(b.size()),
                              c.open, c.idle_ms, c.escape_wait, c.utf8);
        SCOPED_TRACE(testing::Message() << "bytes of length " << b.size() << " from "
                                        << int(static_cast<unsigned char>(b[0])) << ", idle "
                                        << c.idle_ms << ", utf8 " << c.utf8);
        EXPECT_EQ(st.used, c.used);
        if (c.used > 0) {
            EXPECT_EQ(st.key, c.key);
        } else {
            EXPECT_EQ(st.wait_ms, c.wait_ms);
        }
    }
}
