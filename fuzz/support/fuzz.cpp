#include "fuzz/support/fuzz.h"

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "runtime/macro/program.h"
#include "runtime/system/startup.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"

namespace korval::fuzz {

namespace {

// Room for the typed bytes before the answers.
constexpr std::size_t kTypedRoom = 4096;

std::string g_dir;

void remove_dir() {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

// The keyboard file: kTypedRoom bytes of room, then `answers` pairs "I\r"
// and its end. Made once, and its answers written again only when their
// number changes.
int keyboard_fd(int answers) {
    static int fd = -1;
    static int written = -1;
    if (fd < 0) fd = memfd_create("korval-fuzz-keys", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    if (answers == written) return fd;
    std::string pairs;
    pairs.reserve(2 * std::size_t(answers));
    for (int i = 0; i < answers; ++i) pairs += "I\r";
    if (ftruncate(fd, off_t(kTypedRoom + pairs.size())) != 0 ||
        pwrite(fd, pairs.data(), pairs.size(), off_t(kTypedRoom)) != ssize_t(pairs.size()))
        fail("keyboard file");
    written = answers;
    return fd;
}

int null_fd() {
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

// A memory file, emptied, its offset at the start.
int empty_memory_file(int& fd, const char* name) {
    if (fd < 0) fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) fail("memory file");
    return fd;
}

// The bytes of a memory file, from its start.
std::string memory_file_bytes(int fd) {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) fail("reading a memory file");
        if (n == 0) return out;
        out.append(buf, std::size_t(n));
        at += n;
    }
}

// The memory files of capture: the printer's and the screen stream's.
int g_printer_fd = -1, g_stream_fd = -1;

// The storage of the one State alive (see fresh_state), and the
// translation cache kept from the last one.
alignas(State) unsigned char g_state_room[sizeof(State)];
bool g_state_alive = false;
std::shared_ptr<CachedTranslation[]> g_spare_cache;

// Standard error as it was when the process started, made before main:
// fuzz/run has libFuzzer put /dev/null on descriptor 2 before the first
// input (-close_fd_mask=2: korval's own lines there, such as the end of
// keyboard input, are not wanted in the logs), and a broken promise must
// still be told.
const int g_report_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
}  // namespace

void fail(const char* what) {
    dprintf(g_report_fd >= 0 ? g_report_fd : 2, "korval fuzz: broken promise: %s\n", what);
    __builtin_trap();
}

void enter_work_dir() {
    if (!g_dir.empty()) return;
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/korval-fuzz-XXXXXX";
    char* d = mkdtemp(tmpl.data());
    if (!d || chdir(d) != 0) fail("working directory");
    g_dir = d;
    std::atexit(remove_dir);
}

void StateRelease::operator()(State* S) const {
    // The cache goes to the next State only when nothing else holds it.
    if (S->mac.cache && S->mac.cache.use_count() == 1) g_spare_cache = std::move(S->mac.cache);
    S->~State();
    ASAN_POISON_MEMORY_REGION(g_state_room, sizeof g_state_room);
    g_state_alive = false;
}

StatePtr fresh_state(std::string_view typed, int answers) {
    enter_work_dir();
    check(!g_state_alive, "one State at a time");
    ASAN_UNPOISON_MEMORY_REGION(g_state_room, sizeof g_state_room);
    StatePtr S(new (g_state_room) State());
    g_state_alive = true;
    if (g_spare_cache) {
        // Emptied, so that what an input does never depends on the inputs
        // before it.
        std::fill_n(g_spare_cache.get(), kCachedTranslations, CachedTranslation{});
        S->mac.cache = std::move(g_spare_cache);
    }
    if (typed.size() > kTypedRoom) typed = typed.substr(0, kTypedRoom);
    int kfd = keyboard_fd(answers < 0 ? 0 : answers);
    off_t start = off_t(kTypedRoom - typed.size());
    if (!typed.empty() && pwrite(kfd, typed.data(), typed.size(), start) != ssize_t(typed.size()))
        fail("keyboard file");
    if (lseek(kfd, start, SEEK_SET) != start) fail("keyboard seek");
    S->host.in_fd = kfd;
    // KORVAL_FUZZ_SCREEN=1 shows the screen stream on standard error, for
    // looking at what an input does.
    S->host.out_fd = std::getenv("KORVAL_FUZZ_SCREEN") ? 2 : null_fd();
    S->host.err_fd = null_fd();
    S->host.progress = 0;
    std::string why;
    if (!printer_open(S->host.printer, "/dev/null", why)) fail("printer");
    sys_prepare(*S, kHostFreeMemory);
    return S;
}

void capture(State& S) {
    int pfd = empty_memory_file(g_printer_fd, "korval-fuzz-printer");
    std::string why;
    printer_close(S.host.printer);
    if (!printer_open(S.host.printer, "/proc/self/fd/" + std::to_string(pfd), why)) fail("printer");
    S.host.out_fd = empty_memory_file(g_stream_fd, "korval-fuzz-stream");
}

Output captured(const State& S) {
    return {memory_file_bytes(g_printer_fd), memory_file_bytes(g_stream_fd),
            screen_dump(S.host.screen)};
}

void finish(State& S) {
    mv_release_all(S);
    S.mv.line = 0;
    tab_close_all(S);
    host_finish(S.host);
}

namespace {

// The end of a run that the program would end the process with, carried
// from host_exit back to run_main. The process does not end there, so the
// frames of the run are unwound on the way (a jump over them would leave
// whatever they held allocated, input after input).
struct RunEnd {
    int status;
};

[[noreturn]] void end_run(int status) {
    throw RunEnd{status};
}

}  // namespace

int run_main(State& S) {
    host_exit_hook = end_run;
    try {
        if (stack_reserve(S, 1)) {
            set_c(push(S), "");
            call_procedure(S, Name("KORVAL"), 1);
        }
    } catch (const RunEnd& e) {
        return e.status;
    }
    return -1;
}

std::string bounded_letter(std::string_view t) {
    int crs = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\r' && ++crs == 27) return std::string(t.substr(0, i + 1));
    return std::string(t);
}

std::string bounded_table(std::string_view t) {
    if (t.size() < 12) return std::string(t);
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(t[at])) | unsigned(std::uint8_t(t[at + 1])) << 8;
    };
    std::size_t hl = u16(8), rl = u16(10);
    if (rl == 0) rl = 1;
    return std::string(t.substr(0, hl + 16 * rl + 1));
}

void write_file(const std::string& name, std::string_view bytes) {
    enter_work_dir();
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) fail("writing a file");
}

std::string read_file(const std::string& name) {
    enter_work_dir();
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void remove_file(const std::string& name) {
    std::remove(name.c_str());
}

Pieces split(std::string_view data, std::string_view sep, int n) {
    Pieces p;
    for (int i = 0; i < n && i < 8; ++i) {
        std::size_t at = i + 1 < n ? data.find(sep) : std::string_view::npos;
        if (at == std::string_view::npos) {
            p.part[i] = data;
            data = {};
        } else {
            p.part[i] = data.substr(0, at);
            data.remove_prefix(at + sep.size());
        }
    }
    return p;
}

namespace {
void put_le(std::string& s, std::size_t at, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + std::size_t(i)] = char((x >> (8 * i)) & 0xFF);
}
std::uint32_t get_le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t x = 0;
    for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | std::uint8_t(s[at + std::size_t(i)]);
    return x;
}
}  // namespace

std::string table_file(const FieldDesc* fields, int nfields, const std::string& records,
                       std::uint32_t count, std::uint8_t version) {
    int reclen = 1;
    for (int i = 0; i < nfields; ++i) reclen += fields[i].length;
    int hl = 32 + 32 * nfields + 1;
    std::string b(std::size_t(hl), '\0');
    b[0] = char(version);
    b[1] = 86;
    b[2] = 3;
    b[3] = 6;
    put_le(b, 4, count, 4);
    put_le(b, 8, std::uint32_t(hl), 2);
    put_le(b, 10, std::uint32_t(reclen), 2);
    for (int i = 0; i < nfields; ++i) {
        std::size_t d = 32 + 32 * std::size_t(i);
        std::memcpy(&b[d], fields[i].name, std::min<std::size_t>(10, std::strlen(fields[i].name)));
        b[d + 11] = fields[i].type;
        b[d + 16] = char(fields[i].length & 0xFF);
        b[d + 17] = char(fields[i].type == 'C' ? fields[i].length >> 8 : fields[i].dec);
    }
    b[std::size_t(hl - 1)] = '\r';
    b += records;
    b += '\x1A';
    return b;
}

std::uint32_t check_complete_table(const std::string& b, const char* what) {
    check(b.size() >= 33, what);
    check((std::uint8_t(b[0]) & 0x7F) == 3, what);
    std::uint32_t count = get_le(b, 4, 4);
    std::uint32_t hl = get_le(b, 8, 2), rl = get_le(b, 10, 2);
    check(hl >= 32 && rl >= 1, what);
    check(std::uint64_t(hl) + std::uint64_t(count) * rl + 1 == b.size(), what);
    check(b.back() == '\x1A', what);
    return count;
}

}  // namespace korval::fuzz
