// The files of a benchmark run: a customer table, the empty work table and
// a letter. The records are made from a fixed seed, so the same count
// always gives the same bytes.
#include "bench/dataset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace korval::bench {

namespace {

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
std::uint32_t next_random() {
    g_seed = g_seed * 1103515245u + 12345u;
    return (g_seed >> 8) & 0xFFFFFFu;
}

template <std::size_t N>
const char* pick(const char* const (&list)[N]) {
    return list[next_random() % N];
}

// Puts `text` into `dst` left-aligned in `width` bytes, filled with blanks
// and cut when longer.
void put_text(char* dst, int width, const char* text) {
    int n = int(std::strlen(text));
    if (n > width) n = width;
    std::memcpy(dst, text, std::size_t(n));
    std::memset(dst + n, ' ', std::size_t(width - n));
}

void put_le16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((v >> (8 * i)) & 0xFF);
}

// Writes a table file's header and field descriptors for `fields`, with
// `count` records to follow. Returns the record length, or 0 on a write fault.
int write_header(std::FILE* f, const Field* fields, int nfields, std::uint32_t count) {
    int reclen = 1;
    for (int i = 0; i < nfields; ++i) reclen += fields[i].length;
    unsigned char h[32] = {};
    h[0] = 0x03;
    h[1] = 86;
    h[2] = 3;
    h[3] = 6;
    put_le32(h + 4, count);
    put_le16(h + 8, unsigned(32 + 32 * nfields + 1));
    put_le16(h + 10, unsigned(reclen));
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return 0;
    for (int i = 0; i < nfields; ++i) {
        unsigned char d[32] = {};
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = (unsigned char)fields[i].type;
        d[16] = (unsigned char)(fields[i].length & 0xFF);
        d[17] = (unsigned char)(fields[i].type == 'C' ? fields[i].length >> 8 : fields[i].dec);
        if (std::fwrite(d, 1, sizeof d, f) != sizeof d) return 0;
    }
    return std::fputc('\r', f) == EOF ? 0 : reclen;
}

// Fills one customer record (deletion mark and fields) into `rec`.
void make_record(char* rec, long i) {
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
    int town = int(next_random() % (sizeof kCity / sizeof kCity[0]));
    put_text(p, 14, kCity[town]);
    p += 14;
    put_text(p, 2, kState[town]);
    p += 2;
    std::snprintf(buf, sizeof buf, "%05u", next_random() % 100000);
    put_text(p, 5, buf);
    p += 5;
    std::snprintf(buf, sizeof buf, "%10.2f", double(next_random() % 500000) / 100.0);
    std::memcpy(p, buf, 10);
    p += 10;
    std::snprintf(buf, sizeof buf, "%4u", next_random() % 60);
    std::memcpy(p, buf, 4);
    p += 4;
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
    int reclen = write_header(f, kFields, kFieldCount, std::uint32_t(n));
    bool ok = reclen > 0;
    char rec[256];
    for (long i = 0; ok && i < n; ++i) {
        make_record(rec, i);
        ok = std::fwrite(rec, 1, std::size_t(reclen), f) == std::size_t(reclen);
    }
    ok = ok && std::fputc(0x1A, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

bool write_work_table(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const Field text[] = {{"TEXT", 'C', 80, 0}};
    bool ok = write_header(f, text, 1, 0) > 0 && std::fputc(0x1A, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

bool write_letter(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const char* line : kLetter) ok = ok && std::fprintf(f, "%s\r\n", line) > 0;
    return std::fclose(f) == 0 && ok;
}

bool write_run_files(const std::string& dir, long n) {
    return write_customers(dir + "/CUST.DBF", n) && write_work_table(dir + "/KORVAL.DBF") &&
           write_letter(dir + "/BENCH.LTR");
}

}  // namespace korval::bench
