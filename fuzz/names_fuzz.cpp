// The file-name rules: arbitrary name texts through the MS-DOS name
// builder and the host's mapping onto the file system (case-insensitive
// lookups among a few files and directories), and opens of names inside
// the working directory. Promises checked: a usable name is its directory,
// base name and extension, at most 64 characters, with a base name of 1 to
// 8 characters and an extension of "." and at most three more without a
// blank; nothing that is not a plain writable file opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz/support/fuzz.h"
#include "host/files.h"

using namespace korval;

namespace {

void make_files() {
    static bool made = false;
    if (made) return;
    made = true;
    fuzz::enter_work_dir();
    fuzz::write_file("CUSTOMER.DBF", "x");
    fuzz::write_file("Mixed.Dbf", "x");
    fuzz::write_file("mixed.dbf", "x");
    fuzz::write_file("NOEXT", "x");
    fuzz::write_file("RO.DBF", "x");
    chmod("RO.DBF", 0444);
    mkdir("SUB", 0755);
    mkdir("DIR.DBF", 0755);
    fuzz::write_file("SUB/inner.txt", "x");
}

// Whether a host path stays inside the working directory: relative, with no
// ".." part.
bool inside(const std::string& p) {
    if (p.empty() || p[0] == '/') return false;
    std::size_t pos = 0;
    while (pos <= p.size()) {
        std::size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        if (p.compare(pos, next - pos, "..") == 0) return false;
        pos = next + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    make_files();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view ext : {".DBF", ".TXT", ""}) {
        DosName d = dos_name(text, ext);
        fuzz::check(d.name == d.dir + d.base + d.ext, "the name is directory, base and extension");
        fuzz::check(d.base.size() <= 8, "a base name of at most 8 characters");
        fuzz::check(d.ext.size() <= 4, "an extension of at most 4 characters");
        fuzz::check(d.ext.empty() || d.ext[0] == '.', "an extension begins with a period");
        fuzz::check(d.ext.find(' ') == std::string::npos, "no blank in the extension");
        fuzz::check(d.ok == (!d.base.empty() && d.name.size() <= kDosNameMax),
                    "usable exactly when the base name is there and the name fits");
        if (!d.ok) {
            fuzz::check(d.error == kDosFileNotFound || d.error == kDosPathNotFound,
                        "a refused name has its code");
            continue;
        }
        std::string path = host_path(d.name);
        if (!inside(path)) continue;
        int err = 0;
        int fd = host_open_rw(d.name, err);
        if (fd >= 0) {
            struct stat st;
            fuzz::check(fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222),
                        "only plain writable files open");
            close(fd);
        } else {
            fuzz::check(err == kDosFileNotFound || err == kDosPathNotFound ||
                            err == kDosAccessDenied || err == kDosTooManyFiles ||
                            err == kDosSharing,
                        "a failed open answers an MS-DOS code");
        }
    }
    (void)host_file_exists(text);
    return 0;
}
