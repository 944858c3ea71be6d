// Work areas and the state of the tables open in them, as the rest of the
// runtime sees it: the table functions (EOF(), RECNO() ...), the field lookups
// of name resolution and the alias bindings. An empty work area answers as a
// work area without a table does.
#pragma once

#include <string>
#include <vector>

#include "runtime/korval.h"

namespace korval {

struct Field {
    Name name;
    char type = 'C';  // C, N, L, D, M
    int length = 0;
    int dec = 0;
    int offset = 0;  // first byte in the record (the deletion mark is byte 0)
};

struct WorkArea {
    bool open = false;
    std::vector<Field> fields;
    std::int32_t recno = 0;
    std::int32_t count = 0;
    bool eof = true, bof = true, found = false, deleted = false;
    bool present = false;
    std::string record;  // record buffer: deletion mark and the field bytes
};

// Alias target meaning the memory variables (M->).
constexpr int kAliasMemvars = -1;

struct Tables {
    WorkArea area[kWorkAreas + 1];  // index 0 unused
    int current = 1;
    // Aliases bound to work areas: names of opened tables (A to J and M are
    // built in).
    struct Alias {
        Name name;
        int area;
    };
    std::vector<Alias> aliases;
};

// Table functions on the current work area.
bool tab_eof(State& S);
bool tab_bof(State& S);
bool tab_found(State& S);
bool tab_deleted(State& S);
std::int32_t tab_recno(State& S);
std::int32_t tab_reccount(State& S);
int tab_select(State& S);
// Name of field n (from 1) of the current area, upper case; "" when there is none.
std::string_view tab_fieldname(State& S, int n);

// The field of that name in work area `area`, or -1 (always -1 for an empty area).
int tab_find_field(State& S, int area, const Name& name);
// Pushes the Value of field `field` of `area` for its current record.
void tab_push_field(State& S, int area, int field);
// The work area an alias designates: 1..255, kAliasMemvars for M, or 0 when
// the name was never bound (it then stands for the current work area).
int tab_alias_area(State& S, const Name& name);

}  // namespace korval

namespace korval {
// Close table for work areas 1 to 255 in ascending order, then area 1 is
// current: every changed table is brought up to date on disk.
void tab_close_all(State& S);
// Closes every table file at the OS level without writing anything (abort).
void tab_abort_all(State& S);
}  // namespace korval

namespace korval {
// Table operations on the current work area (the name and numeric arguments
// are Values as the statements computed them).
void tab_open(State& S, const Value& name);
void tab_close(State& S);
void tab_select_area(State& S, int area);
void tab_goto(State& S, const Value& n);
void tab_go_top(State& S);
void tab_go_bottom(State& S);
void tab_skip(State& S, const Value& n);
void tab_append_blank(State& S);
void tab_zap(State& S);
void tab_write_back(State& S);
// Replace field: stores v into field `field` of `area`'s current record.
void tab_replace_field(State& S, int area, int field, const Value& v);
// Imports a fixed-column text file into the table of the current work area.
void tab_import(State& S, const Value& name);
}  // namespace korval
