// The translated form of one expression: a step list with its literal pool,
// built from the text by translate() and run by run_program(). A Program is a
// fixed record owned by the evaluation that built it (it lives on the C++
// call stack), so an expression evaluated by a procedure that an expression
// called never touches the step list of its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/functions/functions.h"
#include "runtime/macro/macro.h"
#include "runtime/model.h"

namespace korval {

// Capacities of the translator.
constexpr int kStepSlots = 64;     // storage of the step list
constexpr int kUsableSteps = 63;   // what one expression may use, its end step included
constexpr int kPoolUnits = 32;     // the literal pool, in units of
constexpr int kPoolUnit = 16;      //   16 bytes
constexpr int kMaxLiteral = 255;   // characters of one literal as written
constexpr int kOpStack = 17;       // entries of the operator stack
constexpr int kCallEntryMax = 15;  // deepest entry an open function call may take

// Slots each kind of step is charged. A step that stands for several slots
// (an alias, a subscript, a procedure call) is stored once but charged all of
// them, so the limit of 63 holds exactly as the language defines it.
constexpr int kCostPlain = 1;      // literal, name, operator, built-in function, end
constexpr int kCostAlias = 2;      // the alias step of '->' (the name after it counts as a name)
constexpr int kCostSubscript = 2;  // '[ ]'
constexpr int kCostProcedure = 3;  // a call of a procedure by name

enum class StepKind : std::uint8_t {
    Num,        // push a numeric literal (num, width, dec)
    Text,       // push a character literal (pool text at lit, lit_len)
    Logical,    // push a logical literal (flag)
    Name,       // push the value of a name (field first, then memory variable)
    NameRef,    // push a name as a reference: the name's text, for '->' and '[ ]'
    Ref,        // pass a memory variable by reference (a lone name under mac_argument)
    Unary,      // apply a prefix operator (op)
    Binary,     // apply a binary operator (op)
    Func,       // call built-in function fn with nargs arguments
    Proc,       // call the procedure `name` with nargs arguments
    Alias,      // alias term: flag set when the left operand is a name reference
    Subscript,  // subscript of the operand below the subscript value
    End,
};

// How a step runs where direct forms are taken: as its kind (the first
// forms are the kinds, in their order), or as the direct form of its
// operator or built-in function call, tried before the generic operation.
enum class StepForm : std::uint8_t {
    Num,
    Text,
    Logical,
    Name,
    NameRef,
    Ref,
    Unary,
    Binary,
    Func,
    Proc,
    Alias,
    Subscript,
    End,
    Not,
    Add,
    Sub,
    Mul,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Trim,
    Ltrim,
    Len,
    Val,
    Space,
    At,
    Iif,
    If,
    Substr2,
    Substr3,
    Str1,
    Str2,
    Str3,
    Dtoc,
    Transform,
};
static_assert(int(StepForm::End) == int(StepKind::End));

struct Step {
    StepKind kind;
    Op op;
    Fn fn;
    bool flag;
    std::uint8_t nargs;
    std::uint8_t name_len;
    char name[kNameLen];      // upper case, first 10 characters, then zeros
    std::uint32_t name_hash;  // the hash of the Name of those characters
    std::uint16_t lit, lit_len;
    std::uint16_t width, dec;
    // (A Func step of TRANSFORM whose picture is the literal of the step
    // before it has flag set when the list is complete, and that
    // template's digit positions in lit, width and dec: see step_digits.)

    // The Values the steps up to this one leave, the sum of their
    // stack_effect (set when the list is complete).
    std::int8_t height;
    // How the step runs where direct forms are taken (step_form, set when
    // the list is complete).
    StepForm form;
    double num;
};

// The form a step runs as where direct forms are taken.
inline StepForm step_form(const Step& s) {
    if (s.kind == StepKind::Unary && s.op == Op::Not) return StepForm::Not;
    if (s.kind == StepKind::Binary) {
        switch (s.op) {
            case Op::Add:
                return StepForm::Add;
            case Op::Sub:
                return StepForm::Sub;
            case Op::Mul:
                return StepForm::Mul;
            case Op::Eq:
                return StepForm::Eq;
            case Op::Ne:
                return StepForm::Ne;
            case Op::Lt:
                return StepForm::Lt;
            case Op::Gt:
                return StepForm::Gt;
            case Op::Le:
                return StepForm::Le;
            case Op::Ge:
                return StepForm::Ge;
            case Op::And:
                return StepForm::And;
            case Op::Or:
                return StepForm::Or;
            default:
                break;
        }
    }
    if (s.kind == StepKind::Func) {
        switch (s.fn) {
            case Fn::TRIM:
                return StepForm::Trim;
            case Fn::LTRIM:
                return StepForm::Ltrim;
            case Fn::LEN:
                return StepForm::Len;
            case Fn::VAL:
                return StepForm::Val;
            case Fn::SPACE:
                return StepForm::Space;
            case Fn::AT:
                return StepForm::At;
            case Fn::IIF:
                return StepForm::Iif;
            case Fn::IF:
                return StepForm::If;
            case Fn::SUBSTR:
                return s.nargs == 2 ? StepForm::Substr2 : StepForm::Substr3;
            case Fn::STR:
                return s.nargs == 1   ? StepForm::Str1
                       : s.nargs == 2 ? StepForm::Str2
                                      : StepForm::Str3;
            case Fn::DTOC:
                return StepForm::Dtoc;
            case Fn::TRANSFORM:
                return StepForm::Transform;
            default:
                break;
        }
    }
    return StepForm(s.kind);
}

// A literal's digit positions kept in a Func step, and taken back.
constexpr std::uint16_t kNoPoint = 0xFFFF;
inline void keep_digits(Step& s, const TemplateDigits& d) {
    // (A literal has at most kMaxLiteral characters: each count fits.)
    s.lit = d.point == std::string_view::npos ? kNoPoint : std::uint16_t(d.point);
    s.width = std::uint16_t(d.before);
    s.dec = std::uint16_t(d.after);
}
inline TemplateDigits step_digits(const Step& s) {
    return {s.lit == kNoPoint ? std::string_view::npos : std::size_t(s.lit), int(s.width),
            int(s.dec)};
}

// How many Values a step adds to (or, when negative, takes off) the stack.
inline int stack_effect(const Step& s) {
    switch (s.kind) {
        case StepKind::Num:
        case StepKind::Text:
        case StepKind::Logical:
        case StepKind::Name:
        case StepKind::NameRef:
        case StepKind::Ref:
            return 1;
        case StepKind::Binary:
        case StepKind::Alias:
        case StepKind::Subscript:
            return -1;
        case StepKind::Func:
        case StepKind::Proc:
            return 1 - s.nargs;
        case StepKind::Unary:
        case StepKind::End:
            return 0;
    }
    return 0;
}

// Whether a step can tell anything of the procedure that runs it beyond the
// names it reads: a call of a procedure (which sees all the variables), an
// alias (which reads fields and variables by a name of the alias's choice),
// or a function that sees its caller (FunctionInfo::sees_caller).
inline bool step_sees_caller(const Step& s) {
    switch (s.kind) {
        case StepKind::Proc:
        case StepKind::Alias:
            return true;
        case StepKind::Func:
            return function_info(s.fn).sees_caller;
        default:
            return false;
    }
}

struct Program {
    Step step[kStepSlots];
    char pool[kPoolUnits * kPoolUnit];
    int count;             // steps stored, the end step included
    int slots;             // slots charged
    int units;             // pool units taken
    int max_depth;         // most Values the steps leave pending at once
    bool lone_name;        // the expression is one name and nothing else
    bool sees_caller;      // a step sees the procedure that runs it (step_sees_caller)
    bool calls_procedure;  // a step calls a procedure
    // Bit (hash % 64) of the name of each step that reads a name or passes
    // it by reference: no bit in common with a set of names, no such step
    // reads one of them.
    std::uint64_t reads;
};

// Whether the steps, run now, could read one of `count` memory-variable
// entries: a step sees its caller, or a name the steps read (or pass by
// reference) is no field of the current work area and finds one of them.
bool steps_may_read(State& S, const Program& p, const int* entries, int count);
// Whether a step reads one of `count` names as a memory variable (a name
// read that is a field of the current work area reads the field), or passes
// it by reference.
bool steps_read_any(State& S, const Program& p, const Name* names, int count);
// Whether the steps, run now, could read any memory variable: a step sees
// its caller, passes a name by reference, or reads a name that is no field
// of the current work area. (The answer changes only with the current work
// area and its fields.)
bool steps_read_variables(State& S, const Program& p);

// What tells a text (and whether it is translated as a call argument) from
// others: its length and two words of its characters, which for a text of
// at most kShortKey characters are the text itself (see text_key), so that
// two such texts are compared as their keys.
struct TextKey {
    std::uint64_t a = 0, b = 0;
    std::uint32_t n = 0;
    bool argument = false;
};
constexpr std::size_t kShortKey = 16;
inline bool same_key(const TextKey& x, const TextKey& y) {
    return ((x.a ^ y.a) | (x.b ^ y.b)) == 0 && x.n == y.n && x.argument == y.argument;
}

// The form of steps that only join texts: pieces, each a character literal
// or a name read, the name alone or as STR (with literal width and
// decimals) or DTOC of it, any of those under TRIM or LTRIM, joined by +
// from the left, and nothing else (at most kJoinPieces pieces). `count` 0:
// the steps have another form.
enum class JoinTrim : std::uint8_t { None, Trim, Ltrim };
enum class JoinKind : std::uint8_t { Text, Chars, Str, Dtoc };
struct JoinPiece {
    std::uint8_t step;  // the Text or Name step of the piece
    JoinKind kind;
    std::uint8_t nargs;  // Str: STR's arguments (the literals follow the name)
    JoinTrim trim;
    bool amp;  // Text: the literal holds an &
    // Str: the width and decimals the literals give, as STR takes them
    // (width -1: one argument, the number's own width and decimals).
    int width, dec;
};
struct JoinForm {
    int count = 0;
    JoinPiece piece[kJoinPieces];
    // The symbol of each piece's name, kept for the memory variables `of`
    // while their symbol epoch is `epoch` (a symbol taken back makes a new
    // one).
    int sym[kJoinPieces];
    std::uint64_t epoch = ~std::uint64_t(0);
    const void* of = nullptr;
};
// The join form of a step list (count 0 where it has another form).
JoinForm join_form(const Program& p);

// The symbol of the name of each Name step of a step list (by the step's
// place), kept for the memory variables `of` while their symbol epoch is
// `epoch` (a symbol taken back makes a new one).
struct StepSymbols {
    int sym[kStepSlots];
    std::uint64_t epoch = ~std::uint64_t(0);
    const void* of = nullptr;
};

// One kept translation: the substituted text (and whether it was translated
// as a call argument), its steps, and how many evaluations run them now (a
// slot in use is never overwritten).
struct CachedTranslation {
    // A number made of the key, never 0; 0 while the slot holds none.
    std::uint64_t hash = 0;
    TextKey key;
    std::string text;  // a text longer than kShortKey (compared as well)
    int running = 0;
    int turn = 0;  // first slot of a set: the slot of the set to be taken next
    // How many times the slot has been given a translation: a slot found
    // for a text before holds it still while this has not moved on. (The
    // slots stay where they are as long as the State does.)
    std::uint64_t writes = 0;
    Program prog;
    JoinForm join;      // the form of prog where it only joins texts
    StepSymbols names;  // the symbols of prog's names
};
// Slots, in sets of kCacheWays chosen by a hash of the text; a text may be
// kept in any slot of its set, so a few texts of the same hash do not push
// each other out.
constexpr int kCachedTranslations = 256;
constexpr int kCacheWays = 4;

// Substitution of & names (see mac_substitute): answers `text` itself when it
// holds no '&', else the substituted text, kept in the working storage
// (S.mac.text) until the next substitution, or the text of a variable (a
// text that is & and the name alone) until that variable changes.
std::string_view substitute(State& S, std::string_view text);
// The same for a macro text written into a procedure.
std::string_view substitute_text(State& S, const MacroText& m);

// Translates `text` (already substituted, not empty) into `p`. The failures
// are reported here (Macro error "expression", "missing quote", "fault");
// answers false when no step list can be run, after the report. With
// `argument`, a lone name becomes a Ref step (passed by reference).
bool translate(State& S, std::string_view text, Program& p, bool argument);

// Runs the steps; their result is pushed (exactly one Value, U when the
// steps leave none). Reserves the value-stack room first; when there is none,
// the stack fault is reported and U is pushed.
void run_program(State& S, const Program& p);

// The function table entry a name written in an expression calls: the entry
// of that name, or, for a name of 4 or more characters, the first entry in
// ASCII order that begins with it; nullptr for none.
const FunctionInfo* find_function(std::string_view upper_name);

// The step list in a readable form (postfix, one word per step), for tests
// and for looking at a translation by hand: numbers as written by the
// formatter, texts in double quotes, names as is, '&name' for a name
// reference, '@name' for a by-reference argument, functions as NAME/n,
// procedures as DO:NAME/n, '->' and '[]', and '.' for the end step.
std::string describe(const Program& p);

}  // namespace korval
