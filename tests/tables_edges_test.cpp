// Table files at the edges of a run: the locks that keep two runs from
// changing one table, a table file cut short by another program while it is
// open, and the printer and screen-dump files, which are never opened as a
// table or a letter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

namespace korval {
namespace {

using test::Harness;
using test::TableSpec;

// NAME C 10; record i holds "NAME<i>" (a record of 11 bytes, read through
// the window), or with `wide` a second field that makes records of 1,100
// bytes (read one by one).
TableSpec names(int n, bool wide = false) {
    TableSpec t;
    t.fields = {{"NAME", 'C', 10}};
    if (wide) t.fields.push_back({"PAD", 'C', 1089});
    for (int i = 1; i <= n; ++i) {
        std::string r = " NAME" + std::to_string(i);
        r.resize(std::size_t(test::record_length(t)), ' ');
        t.records.push_back(r);
    }
    return t;
}

// Another run's hold on a file: an open file description of its own, and
// the lock it takes on the whole file.
struct OtherRun {
    int fd;
    explicit OtherRun(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OtherRun() { close(fd); }
    bool lock(short type) {
        struct flock l = {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        return fcntl(fd, F_OFD_SETLK, &l) == 0;
    }
};

TEST(TableSharing, AnotherRunsExclusiveLockRefusesTheOpen) {
    Harness h("I");
    std::string bytes = test::table_bytes(names(3));
    std::string path = h.write_file("T.DBF", bytes);
    OtherRun other(path);
    ASSERT_TRUE(other.lock(F_WRLCK));
    test::open_table(h.S, path);
    EXPECT_EQ(test::reports(h.screen_stream(), "DOS error 32, " + path), 1);
    EXPECT_FALSE(h.S.tab.area[1].open);
    EXPECT_EQ(h.read_file("T.DBF"), bytes);
}

TEST(TableSharing, FirstChangeUnderAnotherRunsSharedLockIsRefused) {
    struct Case {
        const char* what;
        std::function<void(State&)> change;
        int count;  // the record count afterwards
    };
    const Case cases[] = {
        {"empty table", [](State& S) { tab_zap(S); }, 3},
        {"append", [](State& S) { tab_append_blank(S); }, 3},
        {"write back",
         [](State& S) {
             test::replace(S, "NAME", test::text("CHANGED"));
             test::skip(S, 1);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h("I");
        std::string bytes = test::table_bytes(names(3));
        std::string path = h.write_file("T.DBF", bytes);
        OtherRun other(path);
        ASSERT_TRUE(other.lock(F_RDLCK));
        test::open_table(h.S, path);
        ASSERT_TRUE(h.S.tab.area[1].open);
        c.change(h.S);
        EXPECT_EQ(test::reports(h.screen_stream(), "DOS error 32, " + path), 1);
        EXPECT_EQ(tab_reccount(h.S), c.count);
        test::go_to(h.S, 1);
        EXPECT_EQ(test::field(h.S, "NAME").text, "NAME1     ");
        // The other run still holds its shared lock: ours stayed shared.
        EXPECT_TRUE(other.lock(F_RDLCK));
        EXPECT_FALSE(other.lock(F_WRLCK));
        tab_close(h.S);
        EXPECT_EQ(h.read_file("T.DBF"), bytes);
    }
}

TEST(TableSharing, SharedWhileReadExclusiveFromTheFirstChange) {
    Harness h;
    std::string path = h.write_file("T.DBF", test::table_bytes(names(3)));
    OtherRun other(path);
    test::open_table(h.S, path);
    test::skip(h.S, 1);
    // Only read: another run may read it too, but not change it.
    EXPECT_TRUE(other.lock(F_RDLCK));
    EXPECT_FALSE(other.lock(F_WRLCK));
    ASSERT_TRUE(other.lock(F_UNLCK));
    tab_append_blank(h.S);
    EXPECT_FALSE(other.lock(F_RDLCK));
    // Moves and more changes keep it; the close lets it go.
    test::go_to(h.S, 1);
    tab_zap(h.S);
    EXPECT_FALSE(other.lock(F_RDLCK));
    tab_close(h.S);
    EXPECT_TRUE(other.lock(F_WRLCK));
    EXPECT_EQ(test::reports(h.screen_stream(), "DOS error"), 0);
}

TEST(TableCut, EndsAtTheLastWholeRecordReportedOnce) {
    struct Case {
        const char* what;
        bool wide;
        int records, keep;  // records in the file, and whole ones left by the cut
        int extra;          // bytes of the next record left after them
    };
    const Case cases[] = {
        {"window, cut mid-record", false, 200, 120, 5},
        // (Record 88 starts 2 bytes before the first window's end.)
        {"window, cut mid-record past a window's edge", false, 200, 87, 5},
        {"window, cut at a record's end", false, 200, 120, 0},
        {"window, cut to the header", false, 200, 0, 0},
        {"one by one, cut mid-record", true, 8, 3, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h("IIII");
        TableSpec t = names(c.records, c.wide);
        std::string bytes = test::table_bytes(t);
        std::string path = h.write_file("T.DBF", bytes);
        test::open_table(h.S, path);
        ASSERT_EQ(tab_reccount(h.S), c.records);
        std::size_t at = std::size_t(test::header_length(t) + c.keep * test::record_length(t));
        std::string cut = bytes.substr(0, at + std::size_t(c.extra));
        h.write_file("T.DBF", cut);
        // The walk from the top sees the records that are left, then the end.
        std::vector<std::string> seen;
        for (tab_go_top(h.S); !tab_eof(h.S); test::skip(h.S, 1))
            seen.push_back(std::string(test::field(h.S, "NAME").text.view()));
        ASSERT_EQ(int(seen.size()), c.keep);
        for (int i = 0; i < c.keep; ++i)
            EXPECT_EQ(seen[std::size_t(i)], t.records[std::size_t(i)].substr(1, 10));
        EXPECT_EQ(tab_reccount(h.S), c.keep);
        EXPECT_EQ(tab_recno(h.S), c.keep + 1);
        EXPECT_EQ(tab_bof(h.S), c.keep == 0);  // as on an empty table
        // Cut again: the table shrinks with it, without a second report.
        if (c.keep > 1) {
            h.write_file("T.DBF", cut.substr(0, at - std::size_t(test::record_length(t))));
            test::go_to(h.S, c.keep);
            EXPECT_TRUE(tab_eof(h.S));
            EXPECT_EQ(tab_reccount(h.S), c.keep - 1);
        }
        EXPECT_EQ(test::reports(h.screen_stream(), "Database error header"), 1);
        // A table only read is not written to, cut or not.
        std::string left = h.read_file("T.DBF");
        tab_close(h.S);
        EXPECT_EQ(h.read_file("T.DBF"), left);
    }
}

TEST(TableCut, AChangedTableIsClosedSound) {
    Harness h("I");
    TableSpec t = names(200);
    std::string bytes = test::table_bytes(t);
    std::string path = h.write_file("T.DBF", bytes);
    test::open_table(h.S, path);
    test::replace(h.S, "NAME", test::text("FIRST"));
    test::skip(h.S, 1);
    int rl = test::record_length(t), hl = test::header_length(t);
    ASSERT_EQ(truncate(path.c_str(), hl + 150 * rl + 3), 0);
    test::go_to(h.S, 180);
    EXPECT_TRUE(tab_eof(h.S));
    tab_append_blank(h.S);
    test::replace(h.S, "NAME", test::text("LAST"));
    tab_close(h.S);
    EXPECT_EQ(test::reports(h.screen_stream(), "Database error header"), 1);
    std::string b = h.read_file("T.DBF");
    ASSERT_EQ(b.size(), std::size_t(hl + 151 * rl + 1));
    EXPECT_EQ(test::le32(b, 4), 151u);
    EXPECT_EQ(b.substr(std::size_t(hl + 1), 10), "FIRST     ");
    EXPECT_EQ(b.substr(std::size_t(hl + 150 * rl + 1), 10), "LAST      ");
    EXPECT_EQ(b.back(), '\x1A');
}

TEST(TableOpen, ThePrinterAndDumpFilesAreRefused) {
    Harness h("IIIII");
    std::string table = test::table_bytes(names(2));
    std::string dump = h.write_file("DUMP.DBF", table);
    h.S.host.dump_path = dump;
    h.write_file("printer.out", table);
    // Another name of the printer file.
    ASSERT_EQ(link(h.path("printer.out").c_str(), h.path("PRN.DBF").c_str()), 0);
    TableSpec work;
    work.fields = {{"TEXT", 'C', 10}};
    h.write_file("W.DBF", test::table_bytes(work));
    for (const std::string& name : {h.dir + "/printer.out", h.dir + "/PRN", h.dir + "/DUMP"}) {
        SCOPED_TRACE(name);
        test::open_table(h.S, name);
        EXPECT_FALSE(h.S.tab.area[1].open);
    }
    test::open_table(h.S, h.dir + "/W");
    test::import_text(h.S, h.dir + "/PRN.DBF");
    test::import_text(h.S, h.dir + "/DUMP.DBF");
    EXPECT_EQ(tab_reccount(h.S), 0);
    std::string stream = h.screen_stream();
    // Opened as a table, and then (but the first) read as a letter.
    const std::pair<const char*, int> refused[] = {
        {"printer.out", 1}, {"PRN.DBF", 2}, {"DUMP.DBF", 2}};
    for (const auto& [name, times] : refused)
        EXPECT_EQ(test::reports(stream, "DOS error 5, " + h.dir + "/" + name), times) << name;
    EXPECT_EQ(h.read_file("DUMP.DBF"), table);
    // The same file opens once the dump is to go elsewhere (a dump file
    // that does not exist yet is no table).
    h.S.host.dump_path = h.path("screen.txt");
    test::open_table(h.S, h.dir + "/DUMP");
    EXPECT_TRUE(h.S.tab.area[1].open) << h.screen_stream();
}

}  // namespace
}  // namespace korval
