// File names: the MS-DOS name built from a name text, its mapping onto the
// host file system, and the error codes of failed opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/files.h"
#include "tests/support/harness.h"

namespace korval {
namespace {

// For a refused text, name still holds what was built up to then, such as ".DBF" for an empty
// text, and error holds the DOS code; error is 0 when ok is true.
struct NameCase {
    const char* text;
    const char* def;
    const char* name;  // the name tried
    bool ok;
    int error;
};

TEST(FileNames, BuiltFromText) {
    const std::string long60(60, 'D');
    // Leading blanks, tabs and line feeds are skipped, and the next blank ends the name. The last
    // part is cut to 8 characters and its extension to 3. The default is added when that part has
    // no dot, so "CUST." keeps its bare dot. A part with nothing before the dot is refused even
    // behind a directory.
    const NameCase cases[] = {
        {"KORVAL", ".DBF", "KORVAL.DBF", true, 0},
        {"CUST.DAT", ".DBF", "CUST.DAT", true, 0},
        {"  CUST   ", ".DBF", "CUST.DBF", true, 0},
        {"\t\nCUST", ".DBF", "CUST.DBF", true, 0},
        {"..\\DATA\\CUST", ".DBF", "..\\DATA\\CUST.DBF", true, 0},
        {"MY FILE", ".DBF", "MY.DBF", true, 0},
        {"CUSTOMER   ", ".DBF", "CUSTOMER.DBF", true, 0},
        {"C:CUST", ".DBF", "C:CUST.DBF", true, 0},
        {"a/b/cust", ".TXT", "a/b/cust.TXT", true, 0},
        {"CUST.DATABASE", ".DBF", "CUST.DAT", true, 0},
        {"CUST.D B", ".DBF", "CUST.D", true, 0},
        {"VERYLONGNAME", ".DBF", "VERYLONG.DBF", true, 0},
        {"VERYLONGNAME.X", ".DBF", "VERYLONG.X", true, 0},
        {"letter.ltr", ".TXT", "letter.ltr", true, 0},
        {"CUST", "", "CUST", true, 0},
        {"CUST.", ".DBF", "CUST.", true, 0},
        {"", ".DBF", ".DBF", false, kDosFileNotFound},
        {"     ", ".DBF", ".DBF", false, kDosFileNotFound},
        {".DBF", ".DBF", ".DBF", false, kDosFileNotFound},
        {"DIR\\ X", ".DBF", "DIR\\.DBF", false, kDosFileNotFound},
        {"DIR\\", ".DBF", "DIR\\.DBF", false, kDosFileNotFound},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        DosName d = dos_name(c.text, c.def);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.error, c.error);
    }
    // At most 64 characters of the text are used; with the default
    // extension the name may grow beyond 64 and is then refused.
    DosName d = dos_name(long60 + "\\AB", ".DBF");
    // The text has 60 + 1 + 2 = 63 characters and is used whole; .DBF then makes 67, which is over
    // 64.
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, kDosPathNotFound);
    d = dos_name(std::string(70, 'X'), ".DBF");
    // Of the 70 characters 64 are used, and the base is then cut to 8, so the finished name is
    // short enough.
    EXPECT_EQ(d.base, "XXXXXXXX");
    EXPECT_TRUE(d.ok);
    // 59 + 4 = 63 characters with an extension of their own: no default is added and the length
    // stays within the limit.
    d = dos_name(std::string(59, 'D') + "\\A.B", ".DBF");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.name.size(), 63u);
}

TEST(FileNames, HostLookup) {
    test::Harness h;
    mkdir(h.path("Data").c_str(), 0755);
    h.write_file("Data/customer.dbf", "x");
    // These three names differ in case alone, so the test needs a host file system that keeps them
    // as separate entries.
    h.write_file("Data/Both.dbf", "exact");
    h.write_file("Data/BOTH.DBF", "upper");
    h.write_file("Data/both.DBF", "lower");
    h.write_file("Data/plain", "p");
    struct Case {
        const char* dos;
        const char* host;  // relative to the temporary directory
    };
    // In byte order capitals come before small letters, so BOTH.DBF precedes Both.dbf and
    // both.DBF. A trailing dot stands for no extension and finds plain. For a missing file the
    // directory is still matched to Data, while the last part stays as written, ready for use as a
    // new name.
    const Case cases[] = {
        {"\\DATA\\CUSTOMER.DBF", "Data/customer.dbf"},
        {"/data/Customer.Dbf", "Data/customer.dbf"},
        // Written exactly: that entry wins.
        {"\\Data\\both.DBF", "Data/both.DBF"},
        {"\\Data\\Both.dbf", "Data/Both.dbf"},
        // Otherwise the first in byte order.
        {"\\DATA\\BoTh.DbF", "Data/BOTH.DBF"},
        {"\\DATA\\PLAIN.", "Data/plain"},
        {"\\DATA\\MISSING.DBF", "Data/MISSING.DBF"},
    };
    for (const Case& c : cases) {
        std::string dos = h.dir + c.dos;
        SCOPED_TRACE(dos);
        EXPECT_EQ(host_path(dos), h.dir + "/" + c.host);
    }
    // A drive prefix is dropped.
    EXPECT_EQ(host_path("C:" + h.dir + "\\DATA\\CUSTOMER.DBF"), h.dir + "/Data/customer.dbf");
}

TEST(FileNames, OpenErrorCodes) {
    test::Harness h;
    mkdir(h.path("sub").c_str(), 0755);
    h.write_file("ok.dbf", "x");
    // The open is for reading and writing, so mode 0444 makes it fail. This holds for an ordinary
    // user; root is not bound by permission bits.
    chmod(h.write_file("ro.dbf", "x").c_str(), 0444);
    struct Case {
        const char* name;
        int error;  // 0: opens
    };
    // A missing last part gives file not found. A missing directory, or a plain file used as one,
    // gives path not found. A directory named as the file gives access denied.
    const Case cases[] = {
        {"/OK.DBF", 0},
        {"/ok.dbf", 0},
        {"/NONE.DBF", kDosFileNotFound},
        {"/NODIR/X.DBF", kDosPathNotFound},
        {"/OK.DBF/X.DBF", kDosPathNotFound},
        {"/RO.DBF", kDosAccessDenied},
        {"/SUB", kDosAccessDenied},
    };
    for (const Case& c : cases) {
        std::string dos = h.dir + c.name;
        SCOPED_TRACE(dos);
        // Starts at a value no case expects, so a successful open has to set it to 0 itself.
        int err = -1;
        int fd = host_open_rw(dos, err);
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(fd >= 0, c.error == 0);
        // The descriptor belongs to the caller, who has to close it.
        if (fd >= 0) close(fd);
    }
}

TEST(FileNames, FileExists) {
    test::Harness h;
    h.write_file("Cust.dbf", "x");
    mkdir(h.path("sub").c_str(), 0755);
    struct Case {
        std::string text;
        bool exists;
    };
    // Blanks around the name are dropped and case is ignored, but the name is otherwise taken as
    // given: CUST does not find Cust.dbf. An empty text is answered with false.
    const Case cases[] = {
        {h.dir + "/CUST.DBF", true}, {"  " + h.dir + "/cust.dbf  ", true},
        {h.dir + "/CUST", false},  // no extension is added
        {h.dir + "/SUB", false},   // a directory is not a file
        {h.dir + "/", false},        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host_file_exists(c.text), c.exists);
    }
}

}  // namespace
}  // namespace korval
