// The expression translator: reads the tokens of a substituted text once,
// from left to right, and builds the step list with an operator stack.
//
// The tokenizer knows two positions. At an operand position (the start, and
// after an operator, an opening parenthesis or a comma) it reads names,
// literals, prefix operators and '('; at an operator position (right after an
// operand) it reads binary operators, '->', '(' of a call, ')', '[', ']' and
// ','. Anything else ends the expression: the rest of the text is ignored.
#include <charconv>
#include <cstring>

#include "runtime/macro/program.h"
#include "runtime/system/report.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

inline bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
inline bool digit(char c) {
    return c >= '0' && c <= '9';
}
inline char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Precedence levels, highest first: '->' 9 (handled as it is read), unary
// minus 8, power 7, multiplicative 6, additive 5, comparisons 4, not 3,
// .AND. 2, .OR. 1.
int level(Op op) {
    switch (op) {
        case Op::Neg:
            return 8;
        case Op::Pow:
            return 7;
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
            return 6;
        case Op::Add:
        case Op::Sub:
            return 5;
        case Op::Not:
            return 3;
        case Op::And:
            return 2;
        case Op::Or:
            return 1;
        default:
            return 4;  // = == <> < > <= >= $
    }
}

// An entry of the operator stack.
struct Entry {
    enum Kind : std::uint8_t { Paren, Call, Bracket, Oper } kind;
    Op op;
    bool unary;
    std::uint8_t level;
    std::uint8_t argc;  // Call: arguments completed so far
    std::uint8_t name_len;
    char name[kNameLen];
    // Call: where the argument being read began (its first step and the
    // tokens read before it), and the steps of the arguments so far that
    // are a lone name, one bit per step (a step list has at most 64).
    std::uint8_t arg_step;
    int arg_tokens;
    std::uint64_t lone_args;
};
static_assert(kStepSlots <= 64, "one bit per step of an argument that is a lone name");

struct Translator {
    Translator(State& s, std::string_view text, Program& program) : S(s), t(text), prog(program) {}
    State& S;
    std::string_view t;
    Program& prog;
    std::size_t p = 0;
    Entry ops[kOpStack];
    int nops = 0;
    int name_step = -1;  // the Name step of the token just read, or -1
    int tokens = 0;

    // ---- failures ----------------------------------------------------------
    bool fail() {
        report(S, ErrClass::Macro, "expression");
        return false;
    }
    bool fault() {
        report(S, ErrClass::Macro, "fault");
        return false;
    }

    // ---- emission ----------------------------------------------------------
    // A new step charged `cost` slots, or nullptr after the fault report when
    // the expression would need more than the usable slots.
    Step* emit(StepKind kind, int cost) {
        if (prog.slots + cost > kUsableSteps) {
            fault();
            return nullptr;
        }
        prog.slots += cost;
        Step& s = prog.step[prog.count++];
        s.kind = kind;
        s.flag = false;
        s.nargs = 0;
        s.name_len = 0;
        std::memset(s.name, 0, sizeof s.name);
        s.name_hash = Name(std::string_view()).hash;
        return &s;
    }
    static void set_name(Step& s, std::string_view written) {
        std::size_t n = written.size() < std::size_t(kNameLen) ? written.size() : kNameLen;
        for (std::size_t i = 0; i < n; ++i) s.name[i] = upper(written[i]);
        for (std::size_t i = n; i < std::size_t(kNameLen); ++i) s.name[i] = 0;
        s.name_len = std::uint8_t(n);
        s.name_hash = Name(std::string_view(s.name, n)).hash;
    }

    // ---- characters --------------------------------------------------------
    void skip_blanks() {
        while (p < t.size() && blank(t[p])) ++p;
    }
    char at(std::size_t i) const { return i < t.size() ? t[i] : '\0'; }
    // Case-insensitive match of a keyword such as ".AND." at p; consumes it.
    bool word(const char* kw) {
        std::size_t n = std::strlen(kw);
        if (t.size() - p < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (upper(t[p + i]) != kw[i]) return false;
        p += n;
        return true;
    }
    std::string_view read_name() {
        std::size_t q = p;
        while (p < t.size() && name_char(static_cast<unsigned char>(t[p]))) ++p;
        return t.substr(q, p - q);
    }

    // ---- operator stack ----------------------------------------------------
    bool push_entry(const Entry& e) {
        if (nops == kOpStack) return fault();
        ops[nops++] = e;
        return true;
    }
    bool emit_oper(const Entry& e) {
        Step* s = emit(e.unary ? StepKind::Unary : StepKind::Binary, kCostPlain);
        if (!s) return false;
        s->op = e.op;
        return true;
    }
    // Emits the operators on top of the stack down to the innermost open
    // parenthesis, call or subscript; with min_level > 0 only those of that
    // level or higher.
    bool pop_opers(int min_level) {
        while (nops > 0 && ops[nops - 1].kind == Entry::Oper && ops[nops - 1].level >= min_level) {
            if (!emit_oper(ops[nops - 1])) return false;
            --nops;
        }
        return true;
    }
    // The innermost open parenthesis, call or subscript, or -1.
    int innermost() const {
        for (int i = nops - 1; i >= 0; --i)
            if (ops[i].kind != Entry::Oper) return i;
        return -1;
    }

    // ---- operands ----------------------------------------------------------
    bool number() {
        std::size_t q = p;
        while (p < t.size() && digit(t[p])) ++p;
        std::size_t int_digits = p - q, frac = 0;
        if (at(p) == '.' && digit(at(p + 1))) {
            ++p;
            std::size_t f = p;
            while (p < t.size() && digit(t[p])) ++p;
            frac = p - f;
        }
        if (p - q > std::size_t(kMaxLiteral)) return fault();
        if (prog.units == kPoolUnits) return fault();
        double x = 0;
        std::from_chars(t.data() + q, t.data() + p, x);
        Step* s = emit(StepKind::Num, kCostPlain);
        if (!s) return false;
        ++prog.units;
        std::size_t w = frac == 0 ? (int_digits + 1 < 10 ? 10 : int_digits + 1)
                                  : (int_digits < 10 ? 10 : int_digits) + 1 + frac;
        s->num = x;
        s->width = std::uint16_t(w);
        s->dec = std::uint16_t(frac);
        return true;
    }

    bool text_literal() {
        char open = t[p];
        char close = open == '[' ? ']' : open == '`' ? '\'' : open;
        std::size_t q = p + 1;
        std::size_t e = t.find(close, q);
        std::size_t n;
        if (e == std::string_view::npos) {
            report(S, ErrClass::Macro, "missing quote");
            n = t.size() - q;
            p = t.size();
        } else {
            n = e - q;
            p = e + 1;
        }
        if (n > std::size_t(kMaxLiteral)) return fault();
        int need = int(n + 1) / kPoolUnit + 1;
        int left = kPoolUnits - prog.units;
        if (left == 0) return fault();
        if (left < need) {  // cut to fit the units that are left
            need = left;
            n = std::size_t(kPoolUnit * left - 1);
        }
        Step* s = emit(StepKind::Text, kCostPlain);
        if (!s) return false;
        s->lit = std::uint16_t(prog.units * kPoolUnit);
        s->lit_len = std::uint16_t(n);
        std::memcpy(prog.pool + s->lit, t.data() + q, n);
        prog.units += need;
        return true;
    }

    bool logical(bool b) {
        Step* s = emit(StepKind::Logical, kCostPlain);
        if (!s) return false;
        s->flag = b;
        return true;
    }

    bool prefix(Op op) {
        Entry e{};
        e.kind = Entry::Oper;
        e.op = op;
        e.unary = true;
        e.level = std::uint8_t(level(op));
        return push_entry(e);
    }

    // ---- operators ---------------------------------------------------------
    bool binary(Op op, std::size_t len) {
        p += len;
        int lv = level(op);
        if (!pop_opers(lv)) return false;
        Entry e{};
        e.kind = Entry::Oper;
        e.op = op;
        e.unary = false;
        e.level = std::uint8_t(lv);
        return push_entry(e);
    }

    // '->' and the name after it. A name right before it is an alias, pushed
    // as a reference; any other operand is a work-area number.
    bool alias() {
        p += 2;
        if (nops == kOpStack) return fault();  // the alias waits for its name
        bool left_name = name_step >= 0;
        if (left_name) prog.step[name_step].kind = StepKind::NameRef;
        skip_blanks();
        if (!name_start(static_cast<unsigned char>(at(p)))) return fail();
        std::string_view field = read_name();
        Step* s = emit(StepKind::NameRef, kCostPlain);
        if (!s) return false;
        set_name(*s, field);
        s = emit(StepKind::Alias, kCostAlias);
        if (!s) return false;
        s->flag = left_name;
        name_step = -1;
        return true;
    }

    // '(' right after the name whose step is `name_at`: a call opens.
    bool open_call(int name_at) {
        ++p;
        if (nops + 1 > kCallEntryMax) return fault();
        // The name just read becomes the call: its step is taken back.
        const Step& n = prog.step[name_at];
        Entry e{};
        e.kind = Entry::Call;
        e.argc = 0;
        e.name_len = n.name_len;
        std::memcpy(e.name, n.name, n.name_len);
        --prog.count;
        prog.slots -= kCostPlain;
        ops[nops++] = e;
        begin_argument(ops[nops - 1]);
        return true;
    }

    // The call `e` begins reading an argument.
    void begin_argument(Entry& e) const {
        e.arg_step = std::uint8_t(prog.count);
        e.arg_tokens = tokens;
    }
    // The call `e` has read an argument up to the ',' or ')' just counted:
    // one name written alone, and nothing else, is marked.
    void end_argument(Entry& e) const {
        if (tokens - 1 - e.arg_tokens == 1 && prog.count - e.arg_step == 1 &&
            prog.step[e.arg_step].kind == StepKind::Name)
            e.lone_args |= std::uint64_t(1) << e.arg_step;
    }

    bool close_call(const Entry& e) {
        std::string_view name(e.name, e.name_len);
        if (const FunctionInfo* f = find_function(name)) {
            if (e.argc < f->min_args || e.argc > f->max_args) return fail();
            Step* s = emit(StepKind::Func, kCostPlain);
            if (!s) return false;
            s->fn = f->fn;
            s->nargs = e.argc;
            return true;
        }
        // A procedure gets an argument that is a lone name as a reference to
        // the memory variable of that name.
        for (int i = 0; i < prog.count; ++i)
            if (e.lone_args >> i & 1) prog.step[i].kind = StepKind::Ref;
        Step* s = emit(StepKind::Proc, kCostProcedure);
        if (!s) return false;
        set_name(*s, name);
        s->nargs = e.argc;
        return true;
    }

    // ')' after an operand: closes the innermost parenthesis or call.
    bool close_paren() {
        ++p;
        if (!pop_opers(0)) return false;
        if (nops == 0 || ops[nops - 1].kind == Entry::Bracket) return fail();
        Entry e = ops[--nops];
        if (e.kind == Entry::Paren) return true;
        end_argument(e);
        ++e.argc;
        return close_call(e);
    }

    // ---- the expression ----------------------------------------------------
    // Reads one operand: prefix operators and a primary. Answers false after
    // a report.
    bool operand() {
        for (;;) {
            skip_blanks();
            if (p >= t.size()) return fail();
            char c = t[p];
            ++tokens;
            if (name_start(static_cast<unsigned char>(c))) {
                std::string_view name = read_name();
                Step* s = emit(StepKind::Name, kCostPlain);
                if (!s) return false;
                set_name(*s, name);
                name_step = prog.count - 1;
                return true;
            }
            if (digit(c) || (c == '.' && digit(at(p + 1)))) return number();
            switch (c) {
                case '"':
                case '\'':
                case '[':
                case '`':
                    return text_literal();
                case '.':
                    if (word(".T.") || word(".Y.")) return logical(true);
                    if (word(".F.") || word(".N.")) return logical(false);
                    if (word(".NOT.")) {
                        if (!prefix(Op::Not)) return false;
                        continue;
                    }
                    return fail();
                case '!':
                    ++p;
                    if (!prefix(Op::Not)) return false;
                    continue;
                case '-':
                    ++p;
                    if (!prefix(Op::Neg)) return false;
                    continue;
                case '+':
                    ++p;
                    continue;
                case '(': {
                    ++p;
                    Entry e{};
                    e.kind = Entry::Paren;
                    if (!push_entry(e)) return false;
                    continue;
                }
                case ')':
                    // Valid only as the end of an empty argument list.
                    if (nops > 0 && ops[nops - 1].kind == Entry::Call && ops[nops - 1].argc == 0) {
                        ++p;
                        Entry e = ops[--nops];
                        return close_call(e);
                    }
                    return fail();
                default:
                    return fail();
            }
        }
    }

    bool translate() {
        prog.count = prog.slots = prog.units = 0;
        for (;;) {
            name_step = -1;
            if (!operand()) return false;
            // Operator position: as many postfix forms as follow, then a
            // binary operator or the end.
            for (;;) {
                skip_blanks();
                char c = at(p), d = at(p + 1);
                int was_name = name_step;
                name_step = -1;
                if (p >= t.size()) return finish();
                ++tokens;
                switch (c) {
                    case '(':
                        if (was_name < 0) return fail();
                        if (!open_call(was_name)) return false;
                        goto next_operand;
                    case ')':
                        if (!close_paren()) return false;
                        continue;
                    case '[': {
                        ++p;
                        if (was_name >= 0) prog.step[was_name].kind = StepKind::NameRef;
                        Entry e{};
                        e.kind = Entry::Bracket;
                        if (!push_entry(e)) return false;
                        goto next_operand;
                    }
                    case ']': {
                        int i = innermost();
                        if (i < 0 || ops[i].kind != Entry::Bracket) return end_here();
                        ++p;
                        if (!pop_opers(0)) return false;
                        --nops;
                        if (!emit(StepKind::Subscript, kCostSubscript)) return false;
                        continue;
                    }
                    case ',': {
                        int i = innermost();
                        if (i < 0 || ops[i].kind != Entry::Call) return end_here();
                        ++p;
                        if (!pop_opers(0)) return false;
                        end_argument(ops[nops - 1]);
                        ++ops[nops - 1].argc;
                        begin_argument(ops[nops - 1]);
                        goto next_operand;
                    }
                    case '-':
                        if (d == '>') {
                            name_step = was_name;
                            if (!alias()) return false;
                            continue;
                        }
                        if (!binary(Op::Sub, 1)) return false;
                        goto next_operand;
                    case '+':
                        if (!binary(Op::Add, 1)) return false;
                        goto next_operand;
                    case '*':
                        if (!(d == '*' ? binary(Op::Pow, 2) : binary(Op::Mul, 1))) return false;
                        goto next_operand;
                    case '^':
                        if (!binary(Op::Pow, 1)) return false;
                        goto next_operand;
                    case '/':
                        if (!binary(Op::Div, 1)) return false;
                        goto next_operand;
                    case '%':
                        if (!binary(Op::Mod, 1)) return false;
                        goto next_operand;
                    case '=':
                        if (!(d == '=' ? binary(Op::ExactEq, 2) : binary(Op::Eq, 1))) return false;
                        goto next_operand;
                    case '<':
                        if (!(d == '='   ? binary(Op::Le, 2)
                              : d == '>' ? binary(Op::Ne, 2)
                                         : binary(Op::Lt, 1)))
                            return false;
                        goto next_operand;
                    case '>':
                        if (!(d == '=' ? binary(Op::Ge, 2) : binary(Op::Gt, 1))) return false;
                        goto next_operand;
                    case '#':
                        if (!binary(Op::Ne, 1)) return false;
                        goto next_operand;
                    case '!':
                        if (d != '=') return end_here();
                        if (!binary(Op::Ne, 2)) return false;
                        goto next_operand;
                    case '$':
                        if (!binary(Op::Contains, 1)) return false;
                        goto next_operand;
                    case '.': {
                        std::size_t q = p;
                        Op op;
                        if (word(".AND."))
                            op = Op::And;
                        else if (word(".OR."))
                            op = Op::Or;
                        else
                            return end_here();
                        std::size_t len = p - q;
                        p = q;
                        if (!binary(op, len)) return false;
                        goto next_operand;
                    }
                    default:
                        return end_here();
                }
            }
        next_operand:;
        }
    }

    // The expression ends at a token that cannot continue it: that token
    // was counted but is not part of the expression.
    bool end_here() {
        --tokens;
        return finish();
    }

    // The end of the expression: nothing may be open; the operators left
    // are emitted, then the end step.
    bool finish() {
        bool lone = tokens == 1 && prog.count == 1 && prog.step[0].kind == StepKind::Name;
        if (!pop_opers(0)) return false;
        if (nops > 0) return fail();
        if (!emit(StepKind::End, kCostPlain)) return false;
        prog.lone_name = lone;
        return true;
    }
};

// The most Values the steps leave pending at once.
int max_depth(const Program& p) {
    int d = 0, m = 0;
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        d += stack_effect(s);
        if (d > m) m = d;
    }
    return m;
}

const char* op_text(Op op, bool unary) {
    switch (op) {
        case Op::Neg:
            return "neg";
        case Op::Add:
            return "+";
        case Op::Sub:
            return "-";
        case Op::Mul:
            return "*";
        case Op::Div:
            return "/";
        case Op::Mod:
            return "%";
        case Op::Pow:
            return "^";
        case Op::Eq:
            return "=";
        case Op::ExactEq:
            return "==";
        case Op::Ne:
            return "<>";
        case Op::Lt:
            return "<";
        case Op::Gt:
            return ">";
        case Op::Le:
            return "<=";
        case Op::Ge:
            return ">=";
        case Op::Contains:
            return "$";
        case Op::Not:
            return unary ? ".NOT." : "?";
        case Op::And:
            return ".AND.";
        case Op::Or:
            return ".OR.";
    }
    return "?";
}

const char* function_name(Fn fn) {
    for (const FunctionInfo& f : kFunctions)
        if (f.fn == fn) return f.name;
    return "?";
}

}  // namespace

const FunctionInfo* find_function(std::string_view name) {
    // The table is sorted: the entries that begin with `name` follow the
    // first entry not below it.
    int lo = 0, hi = kFunctionCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (std::string_view(kFunctions[mid].name) < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == kFunctionCount) return nullptr;
    std::string_view entry(kFunctions[lo].name);
    if (entry == name) return &kFunctions[lo];
    if (name.size() >= 4 && entry.substr(0, name.size()) == name) return &kFunctions[lo];
    return nullptr;
}

bool translate(State& S, std::string_view text, Program& p, bool argument) {
    Translator tr(S, text, p);
    p.lone_name = false;
    if (!tr.translate()) return false;
    if (argument && p.lone_name) p.step[0].kind = StepKind::Ref;
    p.max_depth = max_depth(p);
    p.sees_caller = p.calls_procedure = false;
    p.reads = 0;
    int height = 0;
    for (int i = 0; i < p.count; ++i) {
        Step& s = p.step[i];
        height += stack_effect(s);
        s.height = std::int8_t(height);  // (at most kStepSlots)
        p.sees_caller |= step_sees_caller(s);
        p.calls_procedure |= s.kind == StepKind::Proc;
        if (s.kind == StepKind::Name || s.kind == StepKind::Ref)
            p.reads |= std::uint64_t(1) << (s.name_hash & 63);
        // (A literal just before a call is its last argument whole.)
        if (s.kind == StepKind::Func && s.fn == Fn::TRANSFORM && i > 0 &&
            p.step[i - 1].kind == StepKind::Text) {
            const Step& lit = p.step[i - 1];
            keep_digits(s, template_digits(std::string_view(p.pool + lit.lit, lit.lit_len)));
            s.flag = true;
        }
        s.form = step_form(s);
    }
    return true;
}

std::string describe(const Program& p) {
    std::string out;
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        if (!out.empty()) out += ' ';
        std::string_view name(s.name, s.name_len);
        switch (s.kind) {
            case StepKind::Num: {
                std::string n = format_number(s.num, s.width, s.dec);
                out += n.substr(
                    n.find_first_not_of(' ') == std::string::npos ? 0 : n.find_first_not_of(' '));
                break;
            }
            case StepKind::Text:
                out += '"';
                out.append(p.pool + s.lit, s.lit_len);
                out += '"';
                break;
            case StepKind::Logical:
                out += s.flag ? ".T." : ".F.";
                break;
            case StepKind::Name:
                out += name;
                break;
            case StepKind::NameRef:
                (out += '&') += name;
                break;
            case StepKind::Ref:
                (out += '@') += name;
                break;
            case StepKind::Unary:
                out += op_text(s.op, true);
                break;
            case StepKind::Binary:
                out += op_text(s.op, false);
                break;
            case StepKind::Func:
                out += function_name(s.fn);
                out += '/';
                out += std::to_string(s.nargs);
                break;
            case StepKind::Proc:
                (out += "DO:") += name;
                out += '/';
                out += std::to_string(s.nargs);
                break;
            case StepKind::Alias:
                out += "->";
                break;
            case StepKind::Subscript:
                out += "[]";
                break;
            case StepKind::End:
                out += '.';
                break;
        }
    }
    return out;
}

}  // namespace korval
