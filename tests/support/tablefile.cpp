/*
 * Turns a TableSpec into the bytes of a table file, and wraps table layer calls so that tests can
 * pass plain strings and numbers. The header's two lengths are computed from the fields, while
 * record texts go in unchecked and the count can be overridden, so a spec can also describe a file
 * that contradicts itself.
 */
#include "tests/support/tablefile.h"

#include "runtime/values/stack.h"
#include "runtime/values/value.h"

namespace korval::test {

namespace {
// Stores the low byte first: 65 in 2 bytes becomes 0x41 0x00. The string must already reach past
// the last byte written.
void put(std::string& b, std::size_t at, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = char((x >> (8 * i)) & 0xFF);
}
}  // namespace

int record_length(const TableSpec& t) {
    int n = 1;
    for (const FieldSpec& f : t.fields) n += f.length;
    return n;
}

int header_length(const TableSpec& t) {
    // A single field gives 32 + 32 + 1 = 65, the last byte being the 0x0D after the descriptors.
    return 32 + 32 * int(t.fields.size()) + 1;
}

std::string table_bytes(const TableSpec& t) {
    std::string b(32, '\0');
    b[0] = char(t.version);
    b[1] = char(t.year);
    b[2] = char(t.month);
    b[3] = char(t.day);
    put(b, 4, std::uint32_t(t.count >= 0 ? t.count : std::int64_t(t.records.size())), 4);
    put(b, 8, std::uint32_t(header_length(t)), 2);
    put(b, 10, std::uint32_t(record_length(t)), 2);
    for (int i = 12; i < 32; ++i) b[std::size_t(i)] = char(t.reserved);
    for (const FieldSpec& f : t.fields) {
        std::string d(32, '\0');
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = char(f.length & 0xFF);
        d[17] = char(f.type == 'C' ? (f.length >> 8) : f.dec);
        b += d;
    }
    b += '\r';
    for (const std::string& r : t.records) b += r;
    if (t.end_mark) b += '\x1A';
    return b;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t x = 0;
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
    for (int i = 3; i >= 0; --i) x = (x << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return x;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

Value text(std::string_view s) {
    Value v;
    set_c(v, s);
    return v;
}
Value number(double x) {
    Value v;
    set_n(v, x, 10, 0);
    return v;
}

void open_table(State& S, std::string_view name) {
    tab_open(S, text(name));
}
void go_to(State& S, double n) {
    tab_goto(S, number(n));
}
void skip(State& S, double n) {
    tab_skip(S, number(n));
}
void import_text(State& S, std::string_view name) {
    tab_import(S, text(name));
}

Value field(State& S, std::string_view name) {
    Value v;
    int f = tab_find_field(S, S.tab.current, Name(name));
    if (f < 0) return v;
    tab_push_field(S, S.tab.current, f);
    pop_into(S, v);
    return v;
}

void replace(State& S, std::string_view name, const Value& v) {
    int f = tab_find_field(S, S.tab.current, Name(name));
    // An unknown name changes nothing and raises no test failure here.
    if (f >= 0) tab_replace_field(S, S.tab.current, f, v);
}

int reports(const std::string& stream, std::string_view what) {
    int n = 0;
    // The search resumes one byte further on, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t p = stream.find(what); p != std::string::npos; p = stream.find(what, p + 1))
        ++n;
    return n;
}

}  // namespace korval::test
