// The files of a benchmark run: a customer table, the empty work table and
// a letter. The records are made from a fixed seed, so the same count
// always gives the same bytes.
#include "bench/dataset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace korval::bench {

namespace {

// Describes one table column. write_header turns it into a 32-byte descriptor, and `length` adds
// to the record length. `name` is only a pointer, so the string must outlive the Field. `dec`
// reaches the file only for types other than 'C'.
struct Field {
    const char* name;
    char type;
    int length;
    int dec;
};

// Ten fields of every kind a table holds: text, number, date and logical.
constexpr Field kFields[] = {
    {"FIRST", 'C', 10, 0}, {"LAST", 'C', 14, 0}, {"STREET", 'C', 24, 0}, {"CITY", 'C', 14, 0},
    {"STATE", 'C', 2, 0},  {"ZIP", 'C', 5, 0},   {"AMOUNT", 'N', 10, 2}, {"VISITS", 'N', 4, 0},
    {"DUE", 'D', 8, 0},    {"PAID", 'L', 1, 0},
};
constexpr int kFieldCount = int(sizeof kFields / sizeof kFields[0]);

const char* const kFirst[] = {"Alice", "Bernard", "Carla", "David", "Emma", "Farid", "Grace",
                              "Hiro",  "Ines",    "Jonas", "Kiri",  "Luis", "Marta", "Nils"};
const char* const kLast[] = {"Morgan", "Okafor",    "Rinaldi", "Lindqvist", "Castillo",
                             "Haddad", "Whitfield", "Tanaka",  "Duarte",    "Becker",
                             "Walker", "Romero",    "Svensson"};
const char* const kStreet[] = {"Quay Road",    "Mill Lane",   "Orchard Street", "Birch Court",
                               "Canal Street", "Elm Avenue",  "Pine Ridge",     "Sakura Way",
                               "Bay View",     "Prairie Road"};
// Shares its index with kState: make_record draws one number modulo the length of this list and
// reads both with it. Add or remove entries in both lists at the same position, or towns get the
// wrong state and the index can pass the end of kState.
const char* const kCity[] = {"Portland", "Springfield", "Fresno",    "Duluth", "San Antonio",
                             "Dearborn", "Asheville",   "Honolulu",  "Omaha",  "Boulder",
                             "Tucson",   "Providence",  "Des Moines"};
const char* const kState[] = {"ME", "IL", "CA", "MN", "TX", "MI", "NC",
                              "HI", "NE", "CO", "AZ", "RI", "IA"};

// The letter: line 1 names the table, lines 2 and 3 hold the margins, then
// twenty lines of text with ten macros. Every line after the first begins
// with a blank, so the lines run on as one text.
const char* const kLetter[] = {
    "CUST",
    "8",
    "72",
    "Dear &FIRST &TRIM(LAST)+','",
    " thank you for another year of shopping with us. Our records show that",
    " your account at our store in &TRIM(CITY)+','+STATE has an open amount of",
    " &STR(AMOUNT,10,2) dollars, which falls due on &DTOC(DUE)+'.' If you have",
    " already sent your payment, please accept our thanks and disregard this",
    " reminder. We have counted &LTRIM(STR(VISITS,4)) visits this year, and we",
    " would like to thank you for each one of them with a small gift that",
    " waits for you at the counter. The catalogue for the coming season will",
    " be sent to &TRIM(STREET) in &ZIP as soon as it leaves the printer, with",
    " the new prices and the spring collection. Our opening hours stay the",
    " same: from nine in the morning to six in the evening, and on Saturdays",
    " until noon. Should you wish to change the address we keep for you, or",
    " should anything in this letter be wrong, a short note to the sales",
    " department is all it takes. Your customer number and the state of your",
    " account are printed on every receipt, so that you can check them at",
    " any time. We look forward to your next visit, &FIRST and hope to see",
    " you soon in &TRIM(CITY)+'.'",
    " With kind regards, the sales department of the store in &STATE",
    " and all of us who work there for you, in the shop and in the office.",
    " P.S. The counter is open for gifts until the end of the month.",
};

// A small linear congruential generator: the same records on every machine.
std::uint32_t g_seed = 12345u;
// Unsigned overflow wraps modulo 2^32, which is part of the generator. The low 8 bits are dropped
// because they repeat with short periods, which leaves 0 to 16777215. From the seed 12345 the
// state becomes 3554416254 and the first result is 13884438.
std::uint32_t next_random() {
    g_seed = g_seed * 1103515245u + 12345u;
    return (g_seed >> 8) & 0xFFFFFFu;
}

// Takes the list as an array reference so that N comes from its type. With kFirst (14 names) the
// first draw from the starting seed gives 13884438 % 14 = 8, "Ines". A change in a list's length
// therefore changes which entries are picked, and with them the bytes of the files.
template <std::size_t N>
const char* pick(const char* const (&list)[N]) {
    return list[next_random() % N];
}

// Puts `text` into `dst` left-aligned in `width` bytes, filled with blanks
// and cut when longer.
void put_text(char* dst, int width, const char* text) {
    // No terminating zero is written: exactly `width` bytes change, so neighbouring fields in the
    // record stay intact. "Carla" in 10 bytes becomes five letters and five blanks.
    int n = int(std::strlen(text));
    if (n > width) n = width;
    std::memcpy(dst, text, std::size_t(n));
    std::memset(dst + n, ' ', std::size_t(width - n));
}

void put_le16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

// Stores the low byte first by shifting, so the file has the same bytes whatever the byte order of
// the machine.
void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((v >> (8 * i)) & 0xFF);
}

// Writes a table file's header and field descriptors for `fields`, with
// `count` records to follow. Returns the record length, or 0 on a write fault.
int write_header(std::FILE* f, const Field* fields, int nfields, std::uint32_t count) {
    // Starts at 1 for the deletion mark ahead of the fields. The customer fields add up to 92, so
    // their records are 93 bytes long. As the sum is at least 1, a return of 0 can only mean a
    // fault.
    int reclen = 1;
    for (int i = 0; i < nfields; ++i) reclen += fields[i].length;
    unsigned char h[32] = {};
    h[0] = 0x03;
    // These date bytes are constants, not read from the clock, so that repeated runs give
    // identical files.
    h[1] = 86;
    h[2] = 3;
    h[3] = 6;
    put_le32(h + 4, count);
    // The header length counts this block, one 32-byte descriptor for each field and the closing
    // carriage return: 32 + 320 + 1 = 353 for ten fields. The records must start exactly there.
    put_le16(h + 8, unsigned(32 + 32 * nfields + 1));
    put_le16(h + 10, unsigned(reclen));
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return 0;
    for (int i = 0; i < nfields; ++i) {
        unsigned char d[32] = {};
        // The array is zeroed first, so a short name is padded with zeros. A name must stay within
        // the 11 bytes before the type byte.
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = (unsigned char)fields[i].type;
        d[16] = (unsigned char)(fields[i].length & 0xFF);
        // A character field has no decimals, so this byte carries the high part of its length: a
        // width of 300 would be stored as 44 and 1. For other types it holds the decimals.
        d[17] = (unsigned char)(fields[i].type == 'C' ? fields[i].length >> 8 : fields[i].dec);
        if (std::fwrite(d, 1, sizeof d, f) != sizeof d) return 0;
    }
    return std::fputc('\r', f) == EOF ? 0 : reclen;
}

// Fills one customer record (deletion mark and fields) into `rec`.
void make_record(char* rec, long i) {
    // The widths stepped over below repeat those of kFields by hand, in the same order; a change
    // in one needs the same change in the other. Every field is filled to its full width, as `rec`
    // is not cleared beforehand. Each added or removed draw shifts all the random values after it.
    char* p = rec;
    *p++ = ' ';
    char buf[32];
    put_text(p, 10, pick(kFirst));
    p += 10;
    put_text(p, 14, pick(kLast));
    p += 14;
    std::snprintf(buf, sizeof buf, "%u %s", 1 + next_random() % 999, pick(kStreet));
    put_text(p, 24, buf);
    p += 24;
    // Drawn once and kept, because the city and its state must come from the same position.
    int town = int(next_random() % (sizeof kCity / sizeof kCity[0]));
    put_text(p, 14, kCity[town]);
    p += 14;
    put_text(p, 2, kState[town]);
    p += 2;
    std::snprintf(buf, sizeof buf, "%05u", next_random() % 100000);
    put_text(p, 5, buf);
    p += 5;
    // Amounts run from 0.00 to 4999.99, right-aligned in exactly 10 characters. The copy takes
    // those 10 bytes and leaves out the terminating zero that snprintf adds.
    std::snprintf(buf, sizeof buf, "%10.2f", double(next_random() % 500000) / 100.0);
    std::memcpy(p, buf, 10);
    p += 10;
    std::snprintf(buf, sizeof buf, "%4u", next_random() % 60);
    std::memcpy(p, buf, 4);
    p += 4;
    // Eight digits in the order year, month, day. The day stops at 28, so the date exists in every
    // month.
    std::snprintf(buf, sizeof buf, "19%02u%02u%02u", 86 + next_random() % 2, 1 + next_random() % 12,
                  1 + next_random() % 28);
    std::memcpy(p, buf, 8);
    p += 8;
    *p = (i % 3 == 0) ? 'T' : 'F';
}

}  // namespace

bool write_customers(const std::string& path, long n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The count goes into the header before any record is written, so the loop below has to
    // deliver exactly `n` records. A failure on the way makes the function return false but leaves
    // the partial file behind.
    int reclen = write_header(f, kFields, kFieldCount, std::uint32_t(n));
    bool ok = reclen > 0;
    char rec[256];
    for (long i = 0; ok && i < n; ++i) {
        make_record(rec, i);
        ok = std::fwrite(rec, 1, std::size_t(reclen), f) == std::size_t(reclen);
    }
    ok = ok && std::fputc(0x1A, f) != EOF;
    // fclose stands first so that the file is closed even when `ok` is already false. Its result
    // counts too, as buffered data may only fail to be written at this point.
    return std::fclose(f) == 0 && ok;
}

bool write_work_table(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // One field of 80 gives records of 81 bytes, but none are written: the file is the 65-byte
    // header and the end mark.
    const Field text[] = {{"TEXT", 'C', 80, 0}};
    bool ok = write_header(f, text, 1, 0) > 0 && std::fputc(0x1A, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

bool write_letter(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    // The file is opened in binary mode, so the explicit "\r\n" reaches the disk unchanged on
    // every platform.
    for (const char* line : kLetter) ok = ok && std::fprintf(f, "%s\r\n", line) > 0;
    return std::fclose(f) == 0 && ok;
}

// Stops at the first file that fails; files already written stay. The directory must exist, since
// fopen does not create it.
bool write_run_files(const std::string& dir, long n) {
    return write_customers(dir + "/CUST.DBF", n) && write_work_table(dir + "/KORVAL.DBF") &&
           write_letter(dir + "/BENCH.LTR");
}

namespace {

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const std::string& l : lines) ok = ok && std::fprintf(f, "%s\r\n", l.c_str()) > 0;
    return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// A work table whose field TEXT is `width` wide.
bool write_work_table_of(const std::string& path, int width) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const Field text[] = {{"TEXT", 'C', width, 0}};
    bool ok = write_header(f, text, 1, 0) > 0 && std::fputc(0x1A, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

// Running text of words of 2 to 9 letters, `n` characters long.
std::string prose(std::size_t n) {
    static const char* const kWords[] = {"the",  "order",    "of",  "your", "account", "was",
                                         "sent", "today",    "and", "we",   "thank",   "you",
                                         "for",  "shopping", "at",  "our",  "store",   "again"};
    // Uses no random draws, so building text never shifts the customer records. The i / 3 term
    // makes the word order repeat after 27 words instead of 18: the text starts "the today at
    // account you".
    std::string t;
    for (std::size_t i = 0; t.size() < n; ++i) {
        if (!t.empty()) t += ' ';
        t += kWords[(i * 7 + i / 3) % (sizeof kWords / sizeof kWords[0])];
    }
    // The loop stops at or beyond `n` characters, so this only ever shortens the text, and the
    // last word may be cut in the middle.
    t.resize(n);
    return t;
}

// A table with the customer fields and a memo NOTES whose every record
// holds the same text of `memo` characters (one memo for all records).
bool write_memo_customers(const std::string& dir, long n, std::size_t memo) {
    std::FILE* f = std::fopen((dir + "/CUST.DBF").c_str(), "wb");
    if (!f) return false;
    Field fields[kFieldCount + 1];
    for (int i = 0; i < kFieldCount; ++i) fields[i] = kFields[i];
    fields[kFieldCount] = {"NOTES", 'M', 10, 0};
    int reclen = write_header(f, fields, kFieldCount + 1, std::uint32_t(n));
    bool ok = reclen > 0;
    if (ok) {
        // write_header marks every table as one without a memo, so the first byte is replaced
        // afterwards. The seek back to the end is needed, or the records would overwrite the
        // header.
        std::fseek(f, 0, SEEK_SET);
        ok = std::fputc(0x83, f) != EOF;  // a table with a memo file
        std::fseek(f, 0, SEEK_END);
    }
    char rec[512];
    // Restarts the generator, so these customer fields do not depend on what was drawn earlier in
    // the process.
    g_seed = 12345u;
    for (long i = 0; ok && i < n; ++i) {
        make_record(rec, i);
        // NOTES is the last field, so its 10 bytes close the record: 103 bytes long, with the
        // block number at offset 93. make_record has filled everything before it.
        std::memcpy(rec + reclen - 10, "         1", 10);
        ok = std::fwrite(rec, 1, std::size_t(reclen), f) == std::size_t(reclen);
    }
    ok = ok && std::fputc(0x1A, f) != EOF;
    ok = std::fclose(f) == 0 && ok;
    // The memo file: block 0 holds the next free block, block 1 the text.
    std::string dbt(512, '\0');
    // The text and its two end marks take memo + 2 bytes, rounded up to whole 512-byte blocks from
    // block 1 on. 300 characters fit in one block, so the next free one is 2; 34000 fill blocks 1
    // to 67, which gives 68. At 510 the block is exactly full, and 511 needs another.
    const std::uint32_t next = std::uint32_t(2 + (memo + 1) / 512);
    put_le32(reinterpret_cast<unsigned char*>(dbt.data()), next);
    dbt += prose(memo);
    dbt += "\x1A\x1A";
    return ok && write_text(dir + "/CUST.DBT", dbt);
}

// A table of `count` character fields F1, F2, ... of 12 characters.
bool write_wide_table(const std::string& path, long n, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<Field> fields;
    static std::vector<std::string> names;
    names.clear();
    // All names are made before any pointer to them is taken: a growing vector moves its strings,
    // which would leave earlier c_str() pointers dangling. For the same reason `names` must not
    // change until the header is written.
    for (int i = 0; i < count; ++i) names.push_back("F" + std::to_string(i + 1));
    for (int i = 0; i < count; ++i) fields.push_back({names[std::size_t(i)].c_str(), 'C', 12, 0});
    int reclen = write_header(f, fields.data(), count, std::uint32_t(n));
    bool ok = reclen > 0;
    // Filled with blanks, which also sets the deletion mark in byte 0. Field k then starts at 1 +
    // 12 * k, so F2 is at offset 13.
    std::string rec(std::size_t(reclen), ' ');
    for (long i = 0; ok && i < n; ++i) {
        for (int k = 0; k < count; ++k) put_text(&rec[std::size_t(1 + 12 * k)], 12, pick(kFirst));
        ok = std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
    }
    ok = ok && std::fputc(0x1A, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

// The customer table with the field FIRST named MACRO.
bool write_macro_customers(const std::string& path, long n) {
    if (!write_customers(path, n)) return false;
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    // The rest of the array is zero and all 11 bytes are written, so the old name is fully
    // replaced. Offset 32 is the first descriptor, and the write ends just before its type byte.
    // Mode "r+b" keeps the rest of the file.
    unsigned char name[11] = {'M', 'A', 'C', 'R', 'O'};
    bool ok = std::fseek(f, 32, SEEK_SET) == 0 && std::fwrite(name, 1, 11, f) == 11;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Each name needs its branch in write_workload, which returns false for a name it does not know.
const char* const kWorkloads[] = {"letter",  "short",    "long",       "functions",
                                  "memo300", "memo34k",  "memo60k",    "wide",
                                  "split",   "lines250", "macrofield", "condition"};
const int kWorkloadCount = int(sizeof kWorkloads / sizeof kWorkloads[0]);

// Writes the table, work table and letter for workload `w` into `dir`, and last the key file. A
// failed step keeps `ok` false to the end, and then no key file is written.
bool write_workload(const std::string& dir, long n, const std::string& w) {
    const std::string keys_plain = "BENCH\r.T.\r";
    std::string keys = keys_plain;
    bool ok = true;
    std::vector<std::string> l;
    // Replaces the whole of `l` with the three lines a letter starts with: table name, left
    // margin, right margin. It must therefore run before any text line is added.
    const auto head = [&](const char* table, int lm, int rm) {
        l = {table, std::to_string(lm), std::to_string(rm)};
    };
    if (w == "letter") {
        ok = write_run_files(dir, n);
    } else if (w == "short") {
        ok = write_customers(dir + "/CUST.DBF", n) && write_work_table(dir + "/KORVAL.DBF");
        head("CUST", 8, 72);
        l.push_back("Dear &FIRST");
        l.push_back(" your order has been sent to &CITY today.");
        l.push_back(" Thank you.");
        ok = ok && write_lines(dir + "/BENCH.LTR", l);
    } else if (w == "long" || w == "split" || w == "lines250") {
        ok = write_customers(dir + "/CUST.DBF", n) &&
             write_work_table_of(dir + "/KORVAL.DBF", w == "lines250" ? 254 : 80);
        head("CUST", 8, 72);
        const int lines = w == "long" ? 60 : 20;
        for (int i = 0; i < lines; ++i) {
            std::string t = " " + prose(w == "lines250" ? 200 : 40 + i % 20);
            // Two lines of every three get macros, so the 60 lines hold 80 of them.
            if (w == "long" && i % 3 != 2) t += " &FIRST and &CITY";
            // The unbroken word is 88 to 116 letters long, in steps of 7, so it is always longer
            // than the space between the margins 8 and 72.
            if (w == "split") t += " Anti" + std::string(80 + 7 * (i % 5), 'x') + "ment &LAST";
            if (w == "lines250") t += " &TRIM(STREET) &ZIP &STATE";
            // Only "lines250" has a limit, and its lines stay below it: a blank, 200 characters of
            // text and 26 of macros make 227.
            l.push_back(t.substr(0, w == "lines250" ? 250 : t.size()));
        }
        ok = ok && write_lines(dir + "/BENCH.LTR", l);
    } else if (w == "functions") {
        ok = write_customers(dir + "/CUST.DBF", n) && write_work_table(dir + "/KORVAL.DBF");
        head("CUST", 8, 72);
        l.push_back("Dear &IIF(PAID,'friend',TRIM(FIRST))+','");
        l.push_back(" your payment of &TRANSFORM(AMOUNT,'99,999.99') falls due on");
        l.push_back(" &DTOC(DUE+30) (the &SUBSTR(DTOC(DUE),4,2)th), with &STR(AMOUNT*1.05,10,2)");
        l.push_back(" after &LTRIM(STR(VISITS*2+1)) visits in &SUBSTR(CITY,1,3)+'.'");
        l.push_back(" " + prose(200));
        ok = ok && write_lines(dir + "/BENCH.LTR", l);
    } else if (w == "memo300" || w == "memo34k" || w == "memo60k") {
        const std::size_t size = w == "memo300" ? 300 : w == "memo34k" ? 34000 : 60000;
        ok = write_memo_customers(dir, n, size) && write_work_table(dir + "/KORVAL.DBF");
        head("CUST", 8, 72);
        l.push_back("Dear &FIRST,");
        l.push_back(" &NOTES");
        l.push_back(" With kind regards.");
        ok = ok && write_lines(dir + "/BENCH.LTR", l);
    } else if (w == "wide") {
        ok = write_wide_table(dir + "/CUST.DBF", n, 50) && write_work_table(dir + "/KORVAL.DBF");
        head("CUST", 8, 72);
        // The field numbers climb from 1 to 46 and fall from 50 to 23, so the macros reach fields
        // all over the record. Both must stay within the 50 fields made above.
        for (int i = 0; i < 10; ++i)
            l.push_back(" &F" + std::to_string(1 + i * 5) + " and &F" + std::to_string(50 - i * 3) +
                        " " + prose(30));
        ok = ok && write_lines(dir + "/BENCH.LTR", l);
    } else if (w == "macrofield") {
        ok = write_macro_customers(dir + "/CUST.DBF", n) && write_work_table(dir + "/KORVAL.DBF") &&
             write_letter(dir + "/BENCH.LTR");
        // The letter's &FIRST reads the field that is now MACRO.
        std::FILE* f = std::fopen((dir + "/BENCH.LTR").c_str(), "rb");
        std::string t;
        for (int c; f && (c = std::fgetc(f)) != EOF;) t += char(c);
        if (f) std::fclose(f);
        // Ends because the replacement does not contain the text searched for. Both are 6
        // characters long, so the lines keep their length.
        for (std::size_t at; (at = t.find("&FIRST")) != std::string::npos;)
            t.replace(at, 6, "&MACRO");
        ok = ok && write_text(dir + "/BENCH.LTR", t);
    } else if (w == "condition") {
        ok = write_run_files(dir, n);
        // The same files as "letter"; only the second entry of the keys differs, a condition on
        // the record's fields in place of the constant .T.
        keys = "BENCH\rVISITS >= 0 .AND. .NOT. DELETED()\r";
    } else {
        return false;
    }
    return ok && write_text(dir + "/BENCH.KEY", keys);
}

}  // namespace korval::bench
