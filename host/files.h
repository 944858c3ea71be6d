// File names and opening files on the host.
//
// The system builds MS-DOS names from the name texts that statements give
// (dos_name); the host maps such a name onto its own file system: `\` and `/`
// both separate directories, a drive prefix is dropped, and each path part is
// looked up case-insensitively when it does not exist as written. Failed opens
// answer with the MS-DOS error code a DOS program would have seen.
#pragma once

#include <string>
#include <string_view>

namespace korval {

struct Host;

// Longest MS-DOS file name: directory, base name and extension together.
constexpr std::size_t kDosNameMax = 64;

// MS-DOS error codes of failed opens and of failed writes.
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosWriteFault = 29;
constexpr int kDosReadFault = 30;
constexpr int kDosSharing = 32;

// An MS-DOS file name built from a name text.
struct DosName {
    std::string dir;   // everything before the base name, separators included
    std::string base;  // at most 8 characters
    std::string ext;   // "" or "." and at most three more characters
    std::string name;  // dir + base + ext: the name tried and shown in reports
    // False when no file may be tried: an empty base name, or a name longer
    // than kDosNameMax. `error` then holds the MS-DOS code to report.
    bool ok = false;
    int error = 0;
};

// Builds the file name from `text`: leading blanks, tabs and line feeds are
// skipped and at most 64 characters of the rest used; the text is scanned
// backwards from its end to a `.`, a character following `/`, `\` or `:`, or
// the first character, and every blank met on the way cuts the text there;
// the extension (from that `.`, at most 4 characters), the base name (back to
// the nearest `.`, `/`, `\` or `:`, at most 8 characters) and the directory
// (the rest, at most 64 characters) follow. Without an extension
// `default_ext` is used ("" adds none). The letter case is kept. An empty
// base name fails with code 2 (file not found); a name over 64 characters
// fails with code 3 (path not found).
DosName dos_name(std::string_view text, std::string_view default_ext);

// The host path for an MS-DOS name: separators mapped to `/`, a drive prefix
// ("C:") dropped, a final `.` that only ends an empty extension dropped, and
// each part that does not exist as written replaced by the directory entry
// matching it case-insensitively (the first such entry in byte order).
std::string host_path(std::string_view dos);

// Opens the MS-DOS name for reading and writing. Returns the descriptor, or
// -1 with `dos_error` set: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied (also a file without write permission, a directory
// and anything else that is not a plain file, such as a device), 32 sharing
// violation.
int host_open_rw(std::string_view dos, int& dos_error);

// Whole-file record locks, so that two runs never change one table at the
// same time: a table only read holds a shared lock, a table from its first
// change on an exclusive one (an open file description lock where the
// system has them, else a process lock). Takes (or turns into) the lock
// without waiting. False only when another holder's lock stands in the way:
// the caller refuses with DOS error 32 and the lock held before, if any,
// stays as it was. A file system that keeps no locks answers true, as the
// file can then only be used as it is.
bool host_lock_file(int fd, bool exclusive);

// Whether the open file `fd` is the file the printer writes, or the file the
// screen dump will be written to (same device and inode): such a file is
// never read or changed as a table or a letter.
bool host_is_output(const Host& h, int fd);

// Opens /dev/null on each of standard input, output and error that is closed,
// so that no file opened later is given one of those descriptors (and
// written to as the screen or read as the keyboard). Called first thing in
// main(). When /dev/null cannot be opened the process ends with status 1.
void host_open_std_descriptors();

// FILE(): whether the name text names an existing file (not a directory).
// The file-name rules apply without a default extension.
bool host_file_exists(std::string_view name_text);

}  // namespace korval
