// Operators and built-in functions: operations on the value stack. Each takes
// its operands from the top of the stack (left operand, first argument
// deepest) and leaves one result in their place. A type error is reported
// as Type conflict in with the operation's subject; after I the first
// operand stays as the result.
#pragma once

#include <cstdint>

#include "runtime/model.h"

namespace korval {

enum class Op : std::uint8_t {
    Neg,  // unary -
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,       // =
    ExactEq,  // ==
    Ne,       // <> # !=
    Lt,
    Gt,
    Le,
    Ge,
    Contains,  // $
    Not,
    And,
    Or,
};

// The built-in functions, in ASCII order of their names.
enum class Fn : std::uint8_t {
    ASC,
    AT,
    BOF,
    CDOW,
    CHR,
    CMONTH,
    COL,
    CTOD,
    DATE,
    DAY,
    DELETED,
    DOW,
    DTOC,
    DTOS,
    EMPTY,
    EOF_,
    EXP,
    FIELDNAME,
    FILE,
    FOUND,
    IF,
    IIF,
    INKEY,
    INT,
    LASTKEY,
    LASTREC,
    LEN,
    LOG,
    LOWER,
    LTRIM,
    MONTH,
    PCOL,
    PROCLINE,
    PROCNAME,
    PROW,
    READVAR,
    RECCOUNT,
    RECNO,
    REPLICATE,
    ROUND,
    ROW,
    SECONDS,
    SELECT,
    SPACE,
    SQRT,
    STR,
    SUBSTR,
    TIME,
    TRANSFORM,
    TRIM,
    TYPE,
    UPDATED,
    UPPER,
    VAL,
    YEAR,
};
constexpr int kFunctionCount = 55;

struct FunctionInfo {
    const char* name;
    Fn fn;
    std::uint8_t min_args, max_args;
    // Whether a call can tell anything of the procedure that runs it: its
    // name, its current line, or its variables by a name computed at run
    // time (PROCNAME, PROCLINE, TYPE). A call that cannot may be carried out
    // on behalf of a procedure that has not made its activation.
    bool sees_caller = false;
};
// The function table, sorted by name (which is the order of Fn).
extern const FunctionInfo kFunctions[kFunctionCount];
// The entry of a function.
const FunctionInfo& function_info(Fn fn);

// Applies an operator to the top one (Neg, Not) or two Values.
void apply_op(State& S, Op op);
// Calls a built-in function with the top nargs Values as its arguments.
// nargs is within the function's range in kFunctions (the translator checks
// it); a function without arguments pushes its result, so the caller keeps
// room for one Value.
void call_function(State& S, Fn fn, int nargs);

// The digit positions of a picture's template (9 and #): how many stand
// before its first period (`point`, npos for none) and how many after it.
struct TemplateDigits {
    std::size_t point;
    int before, after;
};
TemplateDigits template_digits(std::string_view t);
// TRANSFORM's work on the number x through the template t of a picture
// without a function part (d its digit positions): the t.size() characters
// of the result, written to o.
void transform_number(double x, std::string_view t, const TemplateDigits& d, char* o);

// The two ways a number becomes a whole number for a function argument.
// As a position: truncated toward zero and limited to -32,767..32,767.
inline int as_position(double x) {
    if (x != x) return 0;  // NaN
    if (x >= 32767.0) return 32767;
    if (x <= -32767.0) return -32767;
    return int(x);  // truncation toward zero
}
// As a count: the magnitude truncated toward zero, limited to 0..65,535.
int as_count(double x);

}  // namespace korval
