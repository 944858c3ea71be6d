// The PC character set against UTF-8, both ways.
#include "host/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace korval {
namespace {

std::string utf8_of(unsigned char b) {
    char out[4];
    return std::string(out, cp437_text_utf8(b, out));
}

TEST(Cp437, EveryPrintableByteComesBackFromItsUtf8) {
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) continue;
        const std::string u = utf8_of(static_cast<unsigned char>(b));
        char32_t c = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(u.data());
        if (b < 0x80) {
            EXPECT_EQ(u, std::string(1, char(b)));
            continue;
        }
        ASSERT_EQ(utf8_sequence(p, u.size(), c), int(u.size())) << b;
        EXPECT_EQ(unicode_cp437(c), b) << b;
    }
}

TEST(Cp437, ControlBytesPassUnchanged) {
    for (unsigned char b : {0x00, 0x07, 0x0A, 0x0C, 0x0D, 0x1A, 0x1F, 0x7F})
        EXPECT_EQ(utf8_of(b), std::string(1, char(b)));
}

TEST(Cp437, Utf8Sequences) {
    struct Case {
        std::string bytes;
        int want;  // utf8_sequence's answer
    } cases[] = {
        {"A", -1},                 // one byte: a PC character as it stands
        {"\xC3\xA9", 2},           // é
        {"\xC3", 0},               // cut short
        {"\xE2\x94", 0},           // cut short after two of three
        {"\xC3\x28", -1},          // a second byte that is no continuation
        {"\xC0\xAF", -1},          // overlong
        {"\xE0\x80\xAF", -1},      // overlong
        {"\xED\xA0\x80", -1},      // a surrogate
        {"\xED\xA0", -1},          // a surrogate, cut short: still no UTF-8
        {"\xF4\x90\x80\x80", -1},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", 4},   // an emoji: valid, but no PC character
        {"\xE9", 0},               // Latin-1 é alone: a beginning, cut short
        {"\xE9 ", -1},             // Latin-1 é before a blank: no UTF-8
    };
    for (const Case& k : cases) {
        char32_t c = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(k.bytes.data());
        EXPECT_EQ(utf8_sequence(p, k.bytes.size(), c), k.want) << k.bytes;
    }
    EXPECT_EQ(unicode_cp437(0x1F600), -1);
    EXPECT_EQ(unicode_cp437(U'é'), 0x82);
}

TEST(Cp437, LooksUtf8) {
    auto looks = [](const std::string& s) {
        return looks_utf8(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_TRUE(looks("Fran\xC3\xA7ois\r\n"));
    EXPECT_FALSE(looks("plain ASCII\r\n"));
    EXPECT_FALSE(looks("Fran\x87ois\r\n"));  // the PC character set
    EXPECT_FALSE(looks("caf\xE9\r\n"));      // Latin-1
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST(Cp437, TextBlocksGoOutAsUtf8WithTheirControlBytes) {
    std::string out = "kept ";
    const std::string pc = "\r\n\xB3 caf\x82 \xDA\xC4\xBF \x01\x7F\f";
    cp437_text_utf8_append(pc.data(), pc.size(), out);
    EXPECT_EQ(out,
              "kept \r\n\xE2\x94\x82 caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 \x01\x7F\f");
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    std::string u;
    cp437_text_utf8_append(all.data(), all.size(), u);
    // Read back, the UTF-8 gives every byte again.
    std::string back;
    const auto* p = reinterpret_cast<const unsigned char*>(u.data());
    for (std::size_t i = 0; i < u.size();) {
        char32_t c = p[i];
        int k = p[i] < 0x80 ? 1 : utf8_sequence(p + i, u.size() - i, c);
        ASSERT_GT(k, 0) << i;
        back += char(p[i] < 0x80 ? int(c) : unicode_cp437(c));
        i += std::size_t(k);
    }
    EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace korval
