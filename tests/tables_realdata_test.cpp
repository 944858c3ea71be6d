// Real table files that other programs wrote: every record and field read,
// records longer than the read window, memo texts, and each file left
// unchanged to the byte afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/values/value.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

namespace korval {
namespace {

using test::Harness;

// Where the real files are: KORVAL_REALDATA, or the shared folder beside
// the source tree.
std::string realdata_dir() {
    const char* env = std::getenv("KORVAL_REALDATA");
    if (env) return env;
    std::error_code ec;
    std::string beside = std::string(KORVAL_SOURCE_DIR) + "/../shared/realdata";
    if (std::filesystem::exists(beside, ec)) return beside;
    return "/work/shared/realdata";
}

// Copies the real files into the test's directory (writable, as a user's
// own files would be). False when they are not on this machine.
bool copy_realdata(const Harness& h) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(realdata_dir() + "/SHA256SUMS", ec)) return false;
    for (const char* f :
         {"SHA256SUMS", "burkitt.dbf", "ocean10m.dbf", "biblio.dbf", "biblio.dbt"}) {
        fs::copy_file(realdata_dir() + "/" + f, h.path(f), fs::copy_options::overwrite_existing,
                      ec);
        if (ec) return false;
        chmod(h.path(f).c_str(), 0644);
    }
    return true;
}

// A field's bytes in record n, taken straight from the file.
std::string raw_field(const std::string& b, int n, int offset, int length) {
    std::size_t hl = test::le16(b, 8), rl = test::le16(b, 10);
    return b.substr(hl + std::size_t(n - 1) * rl + std::size_t(offset), std::size_t(length));
}

TEST(RealData, EveryRecordReadAndFilesUnchanged) {
    Harness h;
    if (!copy_realdata(h)) GTEST_SKIP() << "no real table files in " << realdata_dir();
    struct Case {
        const char* file;
        int count;
    };
    const Case cases[] = {{"burkitt.dbf", 188}, {"ocean10m.dbf", 1348}, {"biblio.dbf", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string original = h.read_file(c.file);
        // The names are given in upper case; the files are in lower case.
        std::string upper = c.file;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        test::open_table(h.S, h.dir + "/" + upper);
        ASSERT_TRUE(h.S.tab.area[1].open);
        EXPECT_EQ(tab_reccount(h.S), c.count);
        const WorkArea& a = h.S.tab.area[1];
        int seen = 0;
        for (; !tab_eof(h.S); test::skip(h.S, 1)) {
            ++seen;
            for (std::size_t i = 0; i < a.fields.size(); ++i) {
                const Field& f = a.fields[i];
                tab_push_field(h.S, 1, int(i));
                Value v;
                pop_into(h.S, v);
                std::string raw = raw_field(original, seen, f.offset, f.length);
                if (f.type == 'C') {
                    EXPECT_EQ(v.text, raw.substr(0, raw.find('\0')));
                } else if (f.type == 'N') {
                    EXPECT_EQ(v.num, leading_number(raw));
                }
            }
        }
        EXPECT_EQ(seen, c.count);
        tab_close(h.S);
        EXPECT_EQ(h.read_file(c.file), original);
    }
    std::string cmd = "cd '" + h.dir + "' && sha256sum --quiet -c SHA256SUMS";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(RealData, LongRecordsMemosAndDates) {
    Harness h;
    if (!copy_realdata(h)) GTEST_SKIP() << "no real table files in " << realdata_dir();

    // ocean10m: records of 1,125 bytes, lower-case names, N fields with asterisks.
    std::string ocean = h.read_file("ocean10m.dbf");
    test::open_table(h.S, h.dir + "/ocean10m");
    ASSERT_TRUE(h.S.tab.area[1].open);
    EXPECT_EQ(h.S.tab.area[1].record_length, 1125);
    EXPECT_FALSE(h.S.tab.area[1].use_window);
    EXPECT_EQ(tab_fieldname(h.S, 5), "NAME");
    int name = tab_find_field(h.S, 1, Name("NAME"));
    ASSERT_GE(name, 0);
    for (int n : {1348, 1, 700, 2}) {
        test::go_to(h.S, n);
        const Field& f = h.S.tab.area[1].fields[std::size_t(name)];
        EXPECT_EQ(test::field(h.S, "name").text, raw_field(ocean, n, f.offset, f.length)) << n;
        EXPECT_EQ(h.S.tab.area[1].record, raw_field(ocean, n, 0, 1125)) << n;
    }
    tab_close(h.S);

    // biblio: memo texts from 512-byte blocks, ended by 0x1A.
    std::string dbf = h.read_file("biblio.dbf"), dbt = h.read_file("biblio.dbt");
    test::open_table(h.S, h.dir + "/BIBLIO");
    ASSERT_GE(h.S.tab.area[1].memo_fd, 0);
    const WorkArea& a = h.S.tab.area[1];
    int memos = 0;
    for (int n = 1; n <= tab_reccount(h.S); ++n) {
        test::go_to(h.S, n);
        for (std::size_t i = 0; i < a.fields.size(); ++i) {
            const Field& f = a.fields[i];
            if (f.type != 'M') continue;
            long block = std::atol(raw_field(dbf, n, f.offset, f.length).c_str());
            std::string want;
            if (block > 0) {
                std::size_t from = std::size_t(block) * 512;
                want = dbt.substr(from, dbt.find('\x1A', from) - from);
                ++memos;
            }
            tab_push_field(h.S, 1, int(i));
            Value v;
            pop_into(h.S, v);
            EXPECT_EQ(v.kind, Kind::M);
            EXPECT_EQ(v.text, want) << n << " " << f.name.view();
        }
    }
    EXPECT_GT(memos, 0);
    tab_close(h.S);

    // burkitt: D fields with dates from 1901 to 1915.
    test::open_table(h.S, h.dir + "/burkitt.dbf");
    for (; !tab_eof(h.S); test::skip(h.S, 1)) {
        Value d = test::field(h.S, "DATE");
        ASSERT_EQ(d.kind, Kind::D);
        ASSERT_NE(d.num, kEmptyDate);
        int y, m, day;
        civil_date(d.num, y, m, day);
        EXPECT_GE(y, 1901);
        EXPECT_LE(y, 1915);
    }
    tab_close(h.S);
    std::string cmd = "cd '" + h.dir + "' && sha256sum --quiet -c SHA256SUMS";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace korval
