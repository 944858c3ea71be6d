// Table files for tests: small fixtures built byte by byte, and short
// helpers to drive the table layer with Values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/state.h"

namespace korval::test {

struct FieldSpec {
    std::string name;
    char type;
    int length;
    int dec = 0;
};

struct TableSpec {
    std::vector<FieldSpec> fields;
    // Whole records: the deletion mark followed by the field bytes.
    std::vector<std::string> records;
    std::uint8_t version = 0x03;
    std::uint8_t year = 86, month = 3, day = 6;
    bool end_mark = true;
    // Written into reserved header bytes 12 to 31 (not zero in every file).
    std::uint8_t reserved = 0;
    // When >= 0, the record count written instead of the number of records.
    std::int64_t count = -1;
};

// The bytes of a table file: header, descriptors, 0x0D, records, end mark.
std::string table_bytes(const TableSpec& t);
// The record length that the fields give (deletion mark included).
int record_length(const TableSpec& t);
int header_length(const TableSpec& t);

// Little-endian integers read from a file's bytes.
std::uint32_t le32(const std::string& b, std::size_t at);
std::uint16_t le16(const std::string& b, std::size_t at);

// Drives the table layer with Values.
void open_table(State& S, std::string_view name);
void go_to(State& S, double n);
void skip(State& S, double n);
void import_text(State& S, std::string_view name);
// Read field by name in the current area: the Value (U when there is no such field).
Value field(State& S, std::string_view name);
// Replace field by name in the current area.
void replace(State& S, std::string_view name, const Value& v);
Value text(std::string_view s);
Value number(double x);

// How many times the report text `what` appears in the screen stream so far.
int reports(const std::string& stream, std::string_view what);

}  // namespace korval::test
