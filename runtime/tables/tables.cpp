#include "runtime/tables/tables.h"

#include "runtime/state.h"

namespace korval {

namespace {
WorkArea& cur(State& S) { return S.tab.area[S.tab.current]; }
}  // namespace

bool tab_eof(State& S) { return cur(S).open ? cur(S).eof : true; }
bool tab_bof(State& S) { return cur(S).open ? cur(S).bof : true; }
bool tab_found(State& S) { return cur(S).open ? cur(S).found : true; }
bool tab_deleted(State& S) { return cur(S).open ? cur(S).deleted : false; }
std::int32_t tab_recno(State& S) { return cur(S).open ? cur(S).recno : 0; }
std::int32_t tab_reccount(State& S) { return cur(S).open ? cur(S).count : 0; }
int tab_select(State& S) { return S.tab.current; }

std::string_view tab_fieldname(State& S, int n) {
    WorkArea& a = cur(S);
    if (!a.open || n < 1 || n > int(a.fields.size())) return {};
    return a.fields[std::size_t(n - 1)].name.view();
}

int tab_find_field(State& S, int area, const Name& name) {
    if (area < 1 || area > kWorkAreas) return -1;
    WorkArea& a = S.tab.area[area];
    if (!a.open) return -1;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].name == name) return int(i);
    return -1;
}

int tab_alias_area(State& S, const Name& name) {
    for (const auto& al : S.tab.aliases)
        if (al.name == name) return al.area;
    if (name.len == 1) {
        char c = name.s[0];
        if (c >= 'A' && c <= 'J') return c - 'A' + 1;
        if (c == 'M') return kAliasMemvars;
    }
    return 0;
}

}  // namespace korval

namespace korval {
void tab_close_all(State& S) {
    for (int i = 1; i <= kWorkAreas; ++i) S.tab.area[i] = WorkArea{};
    S.tab.current = 1;
}
void tab_abort_all(State& S) {
    for (int i = 1; i <= kWorkAreas; ++i) S.tab.area[i] = WorkArea{};
}
}  // namespace korval
