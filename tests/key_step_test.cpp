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
