// A function call, dispatched to the group that implements the function.
#include "runtime/functions/internal.h"

namespace korval {

// Routes a built-in call to one group function, which finds the n arguments on the stack and
// leaves the result there. Most groups also get f, because they serve several functions and choose
// again by it; fn_transform serves just one. The switch has no default, so an Fn without a case
// here would leave its arguments on the stack as they were.
void call_function(State& S, Fn f, int n) {
    // Counted before the call runs, so a call that ends in an error counts too. None of these five
    // has a form in fn_direct, so calls taken there have nothing to count.
    if (f == Fn::DATE || f == Fn::TIME || f == Fn::SECONDS || f == Fn::INKEY || f == Fn::FILE)
        ++S.outside_reads;
    switch (f) {
        case Fn::ASC:
        case Fn::AT:
        case Fn::CHR:
        case Fn::EMPTY:
        case Fn::LEN:
        case Fn::LOWER:
        case Fn::LTRIM:
        case Fn::REPLICATE:
        case Fn::SPACE:
        case Fn::SUBSTR:
        case Fn::TRIM:
        case Fn::UPPER:
        case Fn::IF:
        case Fn::IIF:
            fn::fn_text(S, f, n);
            break;
        case Fn::EXP:
        case Fn::INT:
        case Fn::LOG:
        case Fn::ROUND:
        case Fn::SQRT:
        case Fn::STR:
        case Fn::VAL:
            fn::fn_number(S, f, n);
            break;
        case Fn::CDOW:
        case Fn::CMONTH:
        case Fn::CTOD:
        case Fn::DATE:
        case Fn::DAY:
        case Fn::DOW:
        case Fn::DTOC:
        case Fn::DTOS:
        case Fn::MONTH:
        case Fn::YEAR:
        case Fn::SECONDS:
        case Fn::TIME:
            fn::fn_date(S, f, n);
            break;
        case Fn::TRANSFORM:
            fn::fn_transform(S, n);
            break;
        case Fn::BOF:
        case Fn::COL:
        case Fn::DELETED:
        case Fn::EOF_:
        case Fn::FIELDNAME:
        case Fn::FILE:
        case Fn::FOUND:
        case Fn::INKEY:
        case Fn::LASTKEY:
        case Fn::LASTREC:
        case Fn::PCOL:
        case Fn::PROCLINE:
        case Fn::PROCNAME:
        case Fn::PROW:
        case Fn::READVAR:
        case Fn::RECCOUNT:
        case Fn::RECNO:
        case Fn::ROW:
        case Fn::SELECT:
        case Fn::TYPE:
        case Fn::UPDATED:
            fn::fn_state(S, f, n);
            break;
    }
}

}  // namespace korval
