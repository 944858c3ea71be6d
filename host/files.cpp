#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace korval {

namespace {

bool is_sep(char c) {
    return c == '/' || c == '\\' || c == ':';
}
bool is_lead_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The entry of directory `dir` ("" is the current directory) that matches
// `part` ignoring case, the first in byte order; "" when none does.
std::string match_folded(const std::string& dir, std::string_view part) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (!same_folded(n, part)) continue;
        if (best.empty() || n < std::string_view(best)) best.assign(n);
    }
    closedir(d);
    return best;
}

// The directory part of a host path ("" for the current directory).
std::string parent_of(const std::string& path) {
    std::size_t k = path.rfind('/');
    if (k == std::string::npos) return {};
    return k == 0 ? std::string("/") : path.substr(0, k);
}

int dos_code_for(int err, const std::string& path) {
    switch (err) {
        case ENOENT: {
            std::string dir = parent_of(path);
            struct stat st;
            if (stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return kDosFileNotFound;
            return kDosPathNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kDosPathNotFound;
        case EMFILE:
        case ENFILE:
            return kDosTooManyFiles;
        case ETXTBSY:
        case EBUSY:
        case EAGAIN:
            return kDosSharing;
        default:
            return kDosAccessDenied;
    }
}

}  // namespace

DosName dos_name(std::string_view text, std::string_view default_ext) {
    DosName d;
    std::size_t i = 0;
    while (i < text.size() && is_lead_blank(text[i])) ++i;
    std::string_view t = text.substr(i, kDosNameMax);

    // Backward scan: find where the last part (or the extension) starts and
    // cut the text at the first blank met on the way.
    std::size_t end = t.size(), stop = 0;
    bool dot = false;
    for (std::size_t k = t.size(); k > 0;) {
        --k;
        if (t[k] == ' ') end = k;
        if (t[k] == '.') {
            dot = true;
            stop = k;
            break;
        }
        if (k == 0 || is_sep(t[k - 1])) {
            stop = k;
            break;
        }
    }
    t = t.substr(0, end);

    std::size_t base_end = dot ? stop : t.size();
    if (dot) d.ext.assign(t.substr(stop, 4));
    std::size_t base_start = base_end;
    while (base_start > 0 && t[base_start - 1] != '.' && !is_sep(t[base_start - 1])) --base_start;
    d.base.assign(t.substr(base_start, std::min<std::size_t>(8, base_end - base_start)));
    d.dir.assign(t.substr(0, std::min(base_start, kDosNameMax)));
    if (d.ext.empty()) d.ext.assign(default_ext);
    d.name = d.dir + d.base + d.ext;

    if (d.base.empty()) {
        d.error = kDosFileNotFound;
    } else if (d.name.size() > kDosNameMax) {
        d.error = kDosPathNotFound;
    } else {
        d.ok = true;
    }
    return d;
}

std::string host_path(std::string_view dos) {
    if (dos.size() >= 2 && dos[1] == ':' &&
        ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')))
        dos.remove_prefix(2);
    std::string s(dos);
    for (char& c : s)
        if (c == '\\') c = '/';

    // (An absolute path starts the result with its '/': built by push_back,
    // as GCC 12 warns falsely of an overlap for the assignment of "/".)
    std::string out;
    std::size_t pos = 0;
    if (!s.empty() && s[0] == '/') {
        out.push_back('/');
        while (pos < s.size() && s[pos] == '/') ++pos;
    }
    while (pos < s.size()) {
        std::size_t next = s.find('/', pos);
        bool last = next == std::string::npos;
        std::string part = s.substr(pos, last ? std::string::npos : next - pos);
        pos = last ? s.size() : next + 1;
        if (part.empty()) continue;
        // "NAME." names the file NAME: the dot only ends an empty extension.
        if (last && part != "." && part != ".." && part.back() == '.' &&
            part[part.size() - 2] != '.')
            part.pop_back();
        if (part != "." && part != "..") {
            std::string here = out + part;
            struct stat st;
            if (lstat(here.c_str(), &st) != 0) {
                std::string m = match_folded(out.empty() ? std::string() : out, part);
                if (!m.empty()) part = m;
            }
        }
        out += part;
        if (!last) out += '/';
    }
    return out;
}

int host_open_rw(std::string_view dos, int& dos_error) {
    std::string path = host_path(dos);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        // A directory, or a file nobody may write (read-only), is refused as
        // MS-DOS refuses a read-write open of either, whoever runs korval.
        // Devices and pipes are refused too: a table or a text file is read
        // to its end, and those have none.
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            dos_error = kDosAccessDenied;
            return -1;
        }
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        dos_error = dos_code_for(errno, path);
        return -1;
    }
    dos_error = 0;
    return fd;
}

namespace {

// Sets (or turns) the lock on the whole file without waiting: the open file
// description's own lock where the system has one, else the process's.
// Returns 0, or the errno of the refusal.
int set_whole_lock(int fd, short type) {
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;  // to the end of the file, however long it grows
    int r;
#ifdef F_OFD_SETLK
    while ((r = fcntl(fd, F_OFD_SETLK, &l)) != 0 && errno == EINTR) {
    }
    // A kernel without them refuses the command itself.
    if (r == 0 || errno != EINVAL) return r == 0 ? 0 : errno;
#endif
    while ((r = fcntl(fd, F_SETLK, &l)) != 0 && errno == EINTR) {
    }
    return r == 0 ? 0 : errno;
}

// Whether the file `a` describes is the one of that device and inode.
bool same_file(const struct stat& a, dev_t dev, ino_t ino) {
    return ino != 0 && a.st_dev == dev && a.st_ino == ino;
}

}  // namespace

bool host_lock_file(int fd, bool exclusive) {
    int err = set_whole_lock(fd, exclusive ? F_WRLCK : F_RDLCK);
    // EAGAIN and EACCES: another holder's lock conflicts. Anything else
    // (ENOLCK, EOPNOTSUPP on a file system without locks) leaves the file
    // usable without one.
    return err != EAGAIN && err != EACCES;
}

bool host_is_output(const Host& h, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (same_file(st, h.printer.file_dev, h.printer.file_ino)) return true;
    struct stat dump;
    return !h.dump_path.empty() && stat(h.dump_path.c_str(), &dump) == 0 &&
           same_file(st, dump.st_dev, dump.st_ino);
}

void host_open_std_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself: those below it are open.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got == fd) continue;
        if (got >= 0) close(got);
        static const char kMsg[] = "korval: cannot open /dev/null for a closed standard stream\n";
        if (fcntl(2, F_GETFD) != -1) (void)!write(2, kMsg, sizeof kMsg - 1);
        std::exit(1);
    }
}

bool host_file_exists(std::string_view name_text) {
    DosName d = dos_name(name_text, "");
    if (!d.ok) return false;
    struct stat st;
    std::string path = host_path(d.name);
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace korval
