// The text import: arbitrary text file bytes appended to a table of one of
// four layouts. Promises checked: one record per line as the line rules
// count them, each TEXT field holding its line cut or padded to its width
// (single-field layout), a complete table after the close, and the text
// file unchanged.
//
// Input: one layout byte (low 6 bits: the TEXT width less 1; high 2 bits:
// the layout), then the text file.
#include <string>
#include <vector>

#include "fuzz/support/fuzz.h"
#include "runtime/tables/tables.h"

using namespace korval;

namespace {

// The lines of a text file by the import's rules: CR ends a line (LF, in
// a text without any CR), LF and NUL are skipped, 0x1A or the end ends the
// text; a line that ends there with nothing stored is no line.
std::vector<std::string> lines_of(std::string_view t) {
    std::vector<std::string> out;
    std::string cur;
    bool any = false;
    const std::string_view text = t.substr(0, t.find('\x1A'));
    const unsigned char eol = text.find('\r') == std::string_view::npos ? 0x0A : 0x0D;
    for (unsigned char c : text) {
        if (c == eol) {
            out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        if (c == 0x0A || c == 0x00) continue;
        cur.push_back(char(c));
        any = true;
    }
    if (any) out.push_back(cur);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int w = 1 + (data[0] & 63), layout = data[0] >> 6;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<fuzz::FieldDesc> f;
    std::uint8_t version = 0x03;
    switch (layout) {
        case 0:
            f = {{"TEXT", 'C', w, 0}};
            break;
        case 1:
            f = {{"TEXT", 'C', w, 0}, {"NUM", 'N', 5, 2}, {"FLAG", 'L', 1, 0}};
            break;
        case 2:
            f = {{"DAY", 'D', 8, 0}, {"TEXT", 'C', w, 0}, {"NOTES", 'M', 10, 0}};
            version = 0x83;
            break;
        default:
            f = {{"A", 'C', w, 0}, {"N", 'N', 1 + w % 20, 1}, {"D", 'D', 8, 0}};
            break;
    }
    // An old record that the import must write over.
    int reclen = 1;
    for (const auto& d : f) reclen += d.length;
    std::string old(std::size_t(reclen), 'o');
    fuzz::write_file("W.DBF", fuzz::table_file(f.data(), int(f.size()), old, 1, version));
    fuzz::write_file("X.TXT", text);

    auto state = fuzz::fresh_state();
    State& S = *state;
    Value v;
    set_c(v, "W");
    tab_open(S, v);
    tab_zap(S);
    set_c(v, "X");
    tab_import(S, v);
    fuzz::finish(S);

    std::vector<std::string> lines = lines_of(text);
    std::string after = fuzz::read_file("W.DBF");
    std::uint32_t count =
        fuzz::check_complete_table(after, "the table is complete after the import");
    fuzz::check(count == lines.size(), "one record per line");
    if (layout == 0) {
        std::size_t hl = 32 + 32 + 1;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string want = " " + lines[i].substr(0, std::size_t(w));
            want.resize(std::size_t(reclen), ' ');
            fuzz::check(after.compare(hl + i * std::size_t(reclen), std::size_t(reclen), want) == 0,
                        "each record holds its line");
        }
    }
    fuzz::check(fuzz::read_file("X.TXT") == text, "the text file is unchanged");
    return 0;
}
