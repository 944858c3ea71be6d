// Assignment targets named by a text: NAME, ALIAS->NAME and NAME[...].
#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"

namespace korval {

namespace {

inline bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_blanks(std::string_view t, std::size_t p) {
    while (p < t.size() && blank(t[p])) ++p;
    return p;
}

// Reads a name at p (which must start one); p moves past all its characters.
Name read_name(std::string_view t, std::size_t& p) {
    std::size_t q = p;
    while (p < t.size() && name_char(static_cast<unsigned char>(t[p]))) ++p;
    return Name(t.substr(q, p - q));
}

inline bool starts_name(std::string_view t, std::size_t p) {
    return p < t.size() && name_start(static_cast<unsigned char>(t[p]));
}

// Resolves the target of the substituted text `t`; the text Value stays on
// the stack meanwhile.
Target resolve(State& S, std::string_view t) {
    Target target;
    std::size_t p = skip_blanks(t, 0);
    if (!starts_name(t, p)) {
        report(S, ErrClass::Macro, "expression");
        return target;
    }
    Name first = read_name(t, p);
    p = skip_blanks(t, p);
    if (p + 1 < t.size() && t[p] == '-' && t[p + 1] == '>') {
        p = skip_blanks(t, p + 2);
        if (!starts_name(t, p)) {
            report(S, ErrClass::Macro, "expression");
            return target;
        }
        Name second = read_name(t, p);
        int area = tab_alias_area(S, first);
        if (area == kAliasMemvars) {
            target.kind = Target::Memvar;
            target.name = second;
            return target;
        }
        if (area == 0) area = S.tab.current;
        int f = tab_find_field(S, area, second);
        if (f < 0) {
            report(S, ErrClass::Undefined, second.view());
            return target;
        }
        target.kind = Target::Field;
        target.name = second;
        target.area = area;
        target.field = f;
        return target;
    }
    if (p < t.size() && t[p] == '[') {
        // The subscript is evaluated (its own reports included) up to its
        // ']'; no variable is an array, so the target is then refused.
        Program prog;
        if (translate(S, t.substr(p + 1), prog, false)) {
            run_program(S, prog);
            drop(S);
        }
        report(S, ErrClass::Type, "subscript");
        return target;
    }
    target.kind = Target::Memvar;
    target.name = first;
    return target;
}

}  // namespace

Target mac_target(State& S) {
    Value& v = peek(S);
    Target target;
    if (!is_text(v)) {
        report(S, ErrClass::Macro, "type");
    } else {
        target = resolve(S, substitute(S, v.text));
    }
    drop(S);
    return target;
}

void assign_target(State& S, const Target& t) {
    switch (t.kind) {
        case Target::Memvar:
            assign(S, t.name);
            return;
        case Target::Field:
            // ALIAS->FIELD names a field: the Value replaces the field of
            // that area's current record.
            tab_replace_field(S, t.area, t.field, peek(S));
            drop(S);
            return;
        case Target::None:
            drop(S);
            return;
    }
}

}  // namespace korval
