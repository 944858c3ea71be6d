// The text of a Value: copies share their storage, yet each behaves as an
// independent std::string.
#include "runtime/values/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korval {
namespace {

const std::string kLong(200, 'a');

std::string mixed(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// Every change to one of two copies leaves the other as it was, whatever
// the copies share (a short text, a long one, a part of a long one).
TEST(SharedText, CopiesStayIndependent) {
    struct Change {
        const char* what;
        void (*apply)(SharedText&);
    };
    const Change changes[] = {
        {"append", [](SharedText& t) { t.append("!!"); }},
        {"append a long text", [](SharedText& t) { t.append(kLong); }},
        {"assign", [](SharedText& t) { t.assign("other"); }},
        {"assign a short constant", [](SharedText& t) { t.assign_short("ok", 2); }},
        {"assign an empty constant", [](SharedText& t) { t.assign_short("", 0); }},
        {"assign sixteen", [](SharedText& t) { t.assign_short("0123456789abcdef", 16); }},
        {"clear", [](SharedText& t) { t.clear(); }},
        {"resize shorter", [](SharedText& t) { t.resize(t.size() / 2); }},
        {"resize longer", [](SharedText& t) { t.resize(t.size() + 3, '-'); }},
        {"erase the front", [](SharedText& t) { t.erase(0, 3); }},
        {"erase the middle", [](SharedText& t) { t.erase(2, 3); }},
        {"replace", [](SharedText& t) { t.replace(1, 2, "XYZ"); }},
        {"write a character", [](SharedText& t) { t[0] = '#'; }},
        {"write through data", [](SharedText& t) { t.data()[1] = '#'; }},
        {"assign a part of itself", [](SharedText& t) { t.assign(t, 1, t.size() - 2); }},
    };
    for (std::size_t n : {std::size_t(5), std::size_t(16), std::size_t(17), std::size_t(300)}) {
        for (const Change& c : changes) {
            for (bool part : {false, true}) {
                SharedText a(mixed(n + 20));
                if (part)
                    a.erase(0, 20);  // a part of a storage
                else
                    a.resize(n);
                const std::string before(a.view());
                SharedText b = a;
                c.apply(b);
                EXPECT_EQ(a, before) << c.what << " " << n << " " << part;
                SharedText d = a;
                c.apply(a);
                EXPECT_EQ(d, before) << c.what << " " << n << " " << part;
                // The changed copy holds what the same change gives a std::string.
                std::string want = before;
                SharedText e(want);
                c.apply(e);
                EXPECT_EQ(a, e.view()) << c.what << " " << n << " " << part;
            }
        }
    }
}

// A part of a text taken as a text of its own shares the storage, and each
// stays what it was when the other changes.
TEST(SharedText, PartsShareTheirStorage) {
    const std::string m = mixed(200);
    SharedText t(m);
    SharedText part;
    part.assign(t, 10, 40);
    EXPECT_EQ(part, m.substr(10, 40));
    EXPECT_FALSE(t.owns_storage());  // shared with the part
    SharedText small_part;
    small_part.assign(t, 3, 5);  // a short part lives in the Value itself
    EXPECT_EQ(small_part, m.substr(3, 5));
    t[10] = '#';
    EXPECT_EQ(part, m.substr(10, 40));
    EXPECT_EQ(t, m.substr(0, 10) + "#" + m.substr(11));
    part.append("!");
    EXPECT_EQ(part, m.substr(10, 40) + "!");
    SharedText tail;
    tail.assign(part, 30);  // from a position to the end, and past the end
    EXPECT_EQ(tail, m.substr(40, 10) + "!");
    tail.assign(part, 500);
    EXPECT_TRUE(tail.empty());
}

// A text that ends where every text of its storage ends grows in place,
// still sharing the storage; one that ends before that gets storage of its
// own when it grows. Either way every other text keeps its characters.
TEST(SharedText, GrowsInPlaceOnlyWhereNoTextFollows) {
    const std::string m = mixed(100);
    SharedText whole;
    whole.reserve(400);
    whole.append(m);
    SharedText front, back, copy = whole;
    front.assign(whole, 0, 50);
    back.assign(whole, 50);
    back.append(std::string(20, 'X'));
    EXPECT_FALSE(back.owns_storage());  // grown in place
    copy.append("!");                   // the characters after it are back's now
    EXPECT_TRUE(copy.owns_storage());
    front.append(std::string(30, 'Y'));
    whole.append("?");
    back.append("Z");
    EXPECT_EQ(whole, m + "?");
    EXPECT_EQ(copy, m + "!");
    EXPECT_EQ(front, m.substr(0, 50) + std::string(30, 'Y'));
    EXPECT_EQ(back, m.substr(50) + std::string(20, 'X') + "Z");
}

// A text copied, cut, joined and compared as the functions do it.
TEST(SharedText, ReadsAndSearches) {
    SharedText t(std::string("  hello world  "));
    EXPECT_EQ(t.find('o'), 6u);
    EXPECT_EQ(t.find("world"), 8u);
    EXPECT_EQ(t.find_first_not_of(' '), 2u);
    EXPECT_EQ(t.substr(2, 5), "hello");
    EXPECT_EQ(std::string(t), "  hello world  ");
    EXPECT_TRUE(t == std::string_view("  hello world  "));
    EXPECT_FALSE(t == "  hello");
    SharedText u;
    EXPECT_TRUE(u.empty());
    EXPECT_EQ(u.view(), "");
}

// A part of a text assigned to that text, and a text appended to itself.
TEST(SharedText, AliasedArguments) {
    for (std::size_t n : {std::size_t(10), std::size_t(100)}) {
        SharedText t(mixed(n));
        const std::string s = mixed(n);
        t.assign(t.view().substr(3, n - 5));
        EXPECT_EQ(t, s.substr(3, n - 5)) << n;
        SharedText u(s);
        u.append(u.view());
        EXPECT_EQ(u, s + s) << n;
        SharedText w(s);
        SharedText copy = w;
        w.append(copy.view().substr(1, 4));
        EXPECT_EQ(w, s + s.substr(1, 4)) << n;
        SharedText v(s);
        v.assign(v.view().substr(3, 12));  // a short part of its own, overlapping
        EXPECT_EQ(v, s.substr(3, 12)) << n;
    }
}

// Taking the front off a long text and appending to it, as WORDWRAP does
// with its running text, costs no more storage than the text needs.
TEST(SharedText, FrontTakenAndAppendedStaysSmall) {
    SharedText t(mixed(20000));
    std::string want = mixed(20000);
    while (want.size() > 100) {
        SharedText reader = t;  // a variable read meanwhile
        t.erase(0, 70);
        t.append(reader.view().substr(0, 10));
        want = want.substr(70) + want.substr(0, 10);
    }
    EXPECT_EQ(t, want);
    EXPECT_LE(t.capacity(), 2 * 20000u);
    SharedText u(kLong);
    for (int i = 0; i < 100000; ++i) {
        u.erase(0, 1);
        u.append("b");
    }
    EXPECT_EQ(u, std::string(200, 'b'));
    EXPECT_LE(u.capacity(), 1024u);
}

// A text of its own storage read from the front takes back the dead front
// when it grows past the storage's end: it moves to the front of the same
// storage, whether what is appended is another text or a part of itself,
// and room_after does the same ahead of a join. A storage another text
// shares never moves, and the sharer keeps its characters.
TEST(SharedText, DeadFrontTakenBackForGrowth) {
    const std::string m = mixed(200);
    struct Case {
        const char* what;
        bool self_part;  // append a part of the text itself
        bool shared;     // another text shares the storage meanwhile
        bool ahead;      // room made with room_after before appending
    };
    const Case cases[] = {
        {"another text", false, false, false},
        {"a part of itself", true, false, false},
        {"room made ahead", false, false, true},
        {"shared: new storage", false, true, false},
        {"shared, ahead: nothing moves", false, true, true},
    };
    for (const Case& c : cases) {
        SharedText t(m);
        const std::size_t room = t.capacity();
        t.erase(0, 150);  // 50 left, the front dead
        SharedText sharer;
        if (c.shared) sharer = t;
        const std::string add = c.self_part ? m.substr(160, 30) : std::string(room - 60, 'Q');
        if (c.ahead) t.room_after(add.size());
        if (c.self_part)
            t.append(t.view().substr(10, 30));
        else
            t.append(add);
        EXPECT_EQ(t, m.substr(150) + add) << c.what;
        if (c.shared) {
            EXPECT_EQ(sharer, m.substr(150)) << c.what;
        } else {
            EXPECT_TRUE(t.owns_storage()) << c.what;
            EXPECT_EQ(t.capacity(), room) << c.what;  // the same storage, from its front
        }
    }
}

// A short text built up by appending piece by piece, as a merged line is,
// takes new storage once on the way to a few hundred characters.
TEST(SharedText, BuiltByAppendingGrowsOnce) {
    SharedText t;
    std::string want;
    std::size_t grown = 0, room = t.capacity();
    for (int i = 0; i < 40; ++i) {
        const std::string piece = mixed(7 + i % 5);
        t.append(piece);
        want += piece;
        if (t.capacity() != room) ++grown;
        room = t.capacity();
    }
    EXPECT_EQ(t, want);
    EXPECT_LT(want.size(), 400u);
    EXPECT_EQ(grown, 1u);
}

// Several parts appended at once read as the appends in turn, for every
// short length (copied without a call) and a long one, into a text with room
// after it, one held in itself, and one whose storage a following text
// shares; a part may be the text's own front, and a copy stays as it was.
TEST(SharedText, AppendsSeveralPartsAsAppendsInTurn) {
    const std::string src = mixed(40);
    for (int start = 0; start < 3; ++start) {
        for (std::size_t n = 0; n <= 20; ++n) {
            SharedText t, follower;
            if (start == 0) t.reserve(200);
            t.append(start == 1 ? "ab" : "abcdefghijklmnopqrstu");
            if (start == 2) {
                follower.assign(t, 4);
                follower.append("zz");  // the characters after t are its own now
            }
            const SharedText copy = t;
            const std::string before(t.view());
            const TextPart parts[] = {{src.data(), n},
                                      {src.data() + n, 3 + n % 4},
                                      {src.data(), 0},
                                      {t.data(), 2},
                                      {src.data() + 1, n == 20 ? 33 : n}};
            std::string want = before;
            for (const TextPart& part : parts) want.append(part.p, part.n);
            t.append_parts(parts, 5, want.size() - before.size());
            EXPECT_EQ(t, want) << start << " " << n;
            EXPECT_EQ(copy, before) << start << " " << n;
            if (start == 2) {
                EXPECT_EQ(follower, before.substr(4) + "zz");
            }
        }
    }
}

}  // namespace
}  // namespace korval
