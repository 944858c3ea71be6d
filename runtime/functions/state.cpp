// Functions that report state kept elsewhere: the current work area's table
// (EOF, BOF, FOUND, DELETED, RECNO, RECCOUNT/LASTREC, SELECT, FIELDNAME),
// the console (ROW, COL, PROW, PCOL, INKEY, LASTKEY), the running procedure
// (PROCLINE, PROCNAME), the names in use (TYPE), the files (FILE), and the
// full-screen entry that this system does not have (READVAR, UPDATED).
#include <algorithm>

#include "host/files.h"
#include "runtime/console/console.h"
#include "runtime/functions/internal.h"
#include "runtime/tables/tables.h"
#include "runtime/values/memvar.h"

namespace korval::fn {

namespace {

// The letter TYPE() gives for a Value's kind.
char kind_letter(Kind k) {
    switch (k) {
        case Kind::C:
            return 'C';
        case Kind::N:
            return 'N';
        case Kind::L:
            return 'L';
        case Kind::D:
            return 'D';
        case Kind::M:
            return 'M';
        case Kind::U:
            return 'U';
    }
    return 'U';
}

// TYPE(name): the name as written (upper case, 10 characters, nothing
// evaluated): a field of the current work area first, then a memory
// variable, else "U".
void type_of(State& S) {
    Value& v = arg(S, 1, 0);
    if (!is_text(v)) {
        type_error(S, "TYPE", 1);
        return;
    }
    Name name(v.text);
    char letter = 'U';
    int field = tab_find_field(S, S.tab.current, name);
    if (field >= 0) {
        letter = S.tab.area[S.tab.current].fields[std::size_t(field)].type;
    } else {
        int entry = mv_find(S, name);
        if (entry >= 0) letter = kind_letter(S.mv.e[entry].val.kind);
    }
    set_c(v, std::string_view(&letter, 1));
}

// INKEY() and INKEY(seconds).
void inkey(State& S, int n) {
    if (n == 0) {
        set_n(push(S), con_inkey(S), 10, 0);
        return;
    }
    Value& v = arg(S, 1, 0);
    if (!is_num(v)) {
        type_error(S, "INKEY", 1);
        return;
    }
    // A wait of more than about thirty years is a wait without end anyway.
    double seconds = std::min(v.num, 1e9);
    set_n(v, con_inkey_wait(S, seconds), 10, 0);
}

}  // namespace

void fn_state(State& S, Fn f, int n) {
    switch (f) {
        case Fn::TYPE:
            type_of(S);
            return;
        case Fn::INKEY:
            inkey(S, n);
            return;
        case Fn::FIELDNAME: {
            Value& v = arg(S, 1, 0);
            if (!is_num(v)) {
                type_error(S, "FIELDNAME", 1);
                return;
            }
            set_c(v, tab_fieldname(S, as_position(v.num)));
            return;
        }
        case Fn::FILE: {
            Value& v = arg(S, 1, 0);
            if (!is_text(v)) {
                type_error(S, "FILE", 1);
                return;
            }
            set_l(v, host_file_exists(v.text));
            return;
        }
        default:
            break;
    }
    // The functions without arguments push their result.
    Value& r = push(S);
    switch (f) {
        case Fn::BOF:
            set_l(r, tab_bof(S));
            break;
        case Fn::EOF_:
            set_l(r, tab_eof(S));
            break;
        case Fn::FOUND:
            set_l(r, tab_found(S));
            break;
        case Fn::DELETED:
            set_l(r, tab_deleted(S));
            break;
        case Fn::RECNO:
            set_n(r, tab_recno(S), 7, 0);
            break;
        case Fn::LASTREC:
        case Fn::RECCOUNT:
            set_n(r, tab_reccount(S), 7, 0);
            break;
        case Fn::SELECT:
            set_n(r, tab_select(S), 3, 0);
            break;
        case Fn::ROW:
            set_n(r, S.host.screen.row, 10, 0);
            break;
        case Fn::COL:
            set_n(r, S.host.screen.col, 10, 0);
            break;
        case Fn::PROW:
            set_n(r, S.con.prow, 10, 0);
            break;
        case Fn::PCOL:
            set_n(r, S.con.pcol, 10, 0);
            break;
        case Fn::LASTKEY:
            set_n(r, S.con.lastkey, 10, 0);
            break;
        case Fn::PROCLINE:
            set_n(r, S.mv.line, 10, 0);
            break;
        case Fn::PROCNAME: {
            std::string_view p = current_procedure(S);
            set_c(r, p.empty() ? std::string_view("<begin>") : p);
            break;
        }
        case Fn::READVAR:
            set_c(r, "");
            break;
        default:
            set_l(r, false);
            break;  // UPDATED
    }
}

}  // namespace korval::fn
