// TRANSFORM(value, picture): a Value formatted through a picture.
//
// A picture is an optional function part and an optional template. The
// function part starts with '@' and runs to the first blank (which is
// skipped) or to the end; its letters, in either case, are:
//   !  every letter of the result in upper case
//   B  the result left-aligned: its leading blanks moved to its end
//   (  a negative number without its sign, in parentheses
//   Z  the number 0 shown as blanks
// Other letters are ignored.
//
// The template gives the result one character per template character:
//   for a number, 9 and # are digit positions and the first '.' is the
//   decimal point: the number is shown rounded to as many decimals as there
//   are digit positions after the point, right-aligned in the digit
//   positions before it, its minus sign taking a position (with no position
//   before the point, a fraction below 1 shows without its 0); a ',' shows as
//   ',' when a digit stands left of it, else as a blank; when the number does
//   not fit, the digit positions and commas show '*'. Every other
//   character is copied.
//   for a text, 9 # X A and ! each take the next character of the text
//   ('!' in upper case; a blank once the text is used up); every other
//   character is copied, and text beyond the last position is left out.
// Without a template a number shows as output shows it (its own width and
// decimals) and a text as itself. Logical and date Values are turned into
// the text output shows (".T.", MM/DD/YY) and then treated as that text.
#include <algorithm>
#include <cstring>

#include "runtime/functions/internal.h"

namespace korval::fn {

namespace {

struct Picture {
    bool upper = false, left = false, parens = false, zero_blank = false;
    std::string_view tmpl;
};

Picture parse_picture(std::string_view p) {
    Picture pic;
    if (p.empty() || p[0] != '@') {
        pic.tmpl = p;
        return pic;
    }
    std::size_t end = p.find(' ');
    std::string_view funcs = p.substr(1, end == std::string_view::npos ? p.npos : end - 1);
    pic.tmpl = end == std::string_view::npos ? std::string_view() : p.substr(end + 1);
    for (char c : funcs) {
        switch (c) {
            case '!':
                pic.upper = true;
                break;
            case 'B':
            case 'b':
                pic.left = true;
                break;
            case '(':
                pic.parens = true;
                break;
            case 'Z':
            case 'z':
                pic.zero_blank = true;
                break;
            default:
                break;
        }
    }
    return pic;
}

bool text_slot(char c) {
    return c == '9' || c == '#' || c == 'X' || c == 'A' || c == '!';
}

// A number through a template.
std::string number_template(double x, std::string_view t) {
    std::string out(t.size(), ' ');
    transform_number(x, t, template_digits(t), out.data());
    return out;
}

// A text through a template.
std::string text_template(std::string_view s, std::string_view t) {
    // Every template character gives one character of the result.
    std::string out(t.size(), ' ');
    char* const o = out.data();
    std::size_t next = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (!text_slot(c)) {
            o[i] = c;
            continue;
        }
        char ch = next < s.size() ? s[next++] : ' ';
        if (c == '!' && ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        o[i] = ch;
    }
    return out;
}

std::string format_value(const Value& v, const Picture& pic) {
    if (v.kind == Kind::N) {
        bool negative = v.num < 0 && pic.parens;
        double x = negative ? -v.num : v.num;
        std::string out;
        if (pic.tmpl.empty())
            format_number(x, v.width, v.dec, out);
        else
            out = number_template(x, pic.tmpl);
        if (negative) {
            std::size_t lead = std::min(out.find_first_not_of(' '), out.size());
            out.insert(lead, 1, '(');
            out.push_back(')');
        }
        if (pic.zero_blank && v.num == 0) out.assign(out.size(), ' ');
        return out;
    }
    std::string s;
    value_text(v, s);
    return pic.tmpl.empty() ? s : text_template(s, pic.tmpl);
}

}  // namespace

}  // namespace korval::fn

namespace korval {

TemplateDigits template_digits(std::string_view t) {
    TemplateDigits d{std::string_view::npos, 0, 0};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '9' || c == '#')
            ++(d.point == std::string_view::npos ? d.before : d.after);
        else if (c == '.' && d.point == std::string_view::npos)
            d.point = i;
    }
    return d;
}

void transform_number(double x, std::string_view t, const TemplateDigits& td, char* o) {
    const char* const tp = t.data();
    const std::size_t n = t.size();
    const std::size_t point = td.point;
    const int before = td.before, after = td.after;
    const std::size_t stop = point == std::string_view::npos ? n : point;
    // The formatted number, `before` characters, '.', `after` characters:
    // in `small` where it fits, else in `large`.
    char small[64];
    std::string large;
    std::string_view digits;
    auto format = [&](int width, int dec) {
        const std::size_t k = std::size_t(width) <= sizeof small
                                  ? format_number_chars(x, width, dec, small, sizeof small)
                                  : std::string::npos;
        if (k != std::string::npos) {
            digits = std::string_view(small, k);
        } else {
            format_number(x, width, dec, large);
            digits = large;
        }
    };
    if (before == 0 && after > 0) {
        // No place for the "0" the formatter puts before the point: a
        // fraction below 1 shows without it, anything else does not fit.
        format(after + 2, after);
        if (digits[0] == '0') {
            digits.remove_prefix(1);
        } else {
            large.assign(std::size_t(after) + 1, '*');
            digits = large;
        }
    } else {
        format(before + (after ? after + 1 : 0), after);
    }
    const bool overflow = !digits.empty() && digits[0] == '*';
    // The digit positions take the characters of `digits` in turn, its
    // period passed over: with decimals a number that fits has its one
    // period after the `before` characters, and the asterisks of one that
    // does not have none. So the positions before the template's period
    // take the first `before` characters, and those after it the rest.
    const char* const d = digits.data();
    const std::size_t nd = digits.size();
    std::size_t next = 0;  // the next character of `digits` to place
    // Every template character gives one character of the result: up to
    // the period, where a ',' shows a digit's group; the period itself;
    // and after it.
    for (std::size_t i = 0; i < stop; ++i) {
        const char c = tp[i];
        if (c == '9' || c == '#') {
            o[i] = next < nd ? d[next++] : ' ';
        } else if (c == ',') {
            const char prev = i == 0 ? ' ' : o[i - 1];
            if (overflow) {
                o[i] = '*';
            } else if (prev >= '0' && prev <= '9') {
                o[i] = ',';
            } else if (prev == '-') {  // the sign moves right, next to the digits
                o[i - 1] = ' ';
                o[i] = '-';
            } else {
                o[i] = ' ';
            }
        } else {
            o[i] = c;
        }
    }
    if (stop == n) return;
    o[stop] = '.';
    if (after && !overflow) ++next;  // (the period of `digits`)
    for (std::size_t i = stop + 1; i < n; ++i) {
        const char c = tp[i];
        o[i] = c == '9' || c == '#' ? (next < nd ? d[next++] : ' ') : c;
    }
}

}  // namespace korval

namespace korval::fn {

void fn_transform(State& S, int n) {
    Value& v = arg(S, n, 0);
    const Value& p = arg(S, n, 1);
    if (v.kind == Kind::U || !is_text(p)) {
        type_error(S, "TRANSFORM", n);
        return;
    }
    Picture pic = parse_picture(p.text);
    std::string out = format_value(v, pic);
    if (pic.upper)
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (pic.left) {
        std::size_t lead = std::min(out.find_first_not_of(' '), out.size());
        out = out.substr(lead) + std::string(lead, ' ');
    }
    limit_text(S, out);
    set_c(v, out);
    finish(S, n);
}

}  // namespace korval::fn
