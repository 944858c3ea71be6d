#include "tests/support/dbf.h"

#include <algorithm>
#include <cstdint>

namespace korval::test {

namespace {
void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string make_dbf(const std::vector<FieldSpec>& fields,
                     const std::vector<std::vector<std::string>>& records,
                     const std::vector<int>& deleted, unsigned char version) {
    std::string h(32, '\0');
    unsigned reclen = 1;
    for (const FieldSpec& f : fields) reclen += unsigned(f.length);
    unsigned hdrlen = 32 + 32 * unsigned(fields.size()) + 1;
    h[0] = char(version);
    h[1] = char(86);
    h[2] = char(3);
    h[3] = char(6);
    put32(h, 4, unsigned(records.size()));
    put16(h, 8, hdrlen);
    put16(h, 10, reclen);
    for (const FieldSpec& f : fields) {
        std::string d(32, '\0');
        std::copy(f.name.begin(), f.name.begin() + std::min<std::size_t>(f.name.size(), 10), d.begin());
        d[11] = f.type;
        d[16] = char(f.length & 0xFF);
        d[17] = char(f.type == 'C' ? (f.length >> 8) & 0xFF : f.dec);
        h += d;
    }
    h.push_back('\r');
    for (std::size_t r = 0; r < records.size(); ++r) {
        bool del = std::find(deleted.begin(), deleted.end(), int(r)) != deleted.end();
        h.push_back(del ? '*' : ' ');
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < records[r].size() ? records[r][i] : "";
            std::size_t L = std::size_t(fields[i].length);
            if (v.size() > L) v.resize(L);
            if (fields[i].type == 'C' || fields[i].type == 'L' || fields[i].type == 'D')
                v += std::string(L - v.size(), ' ');
            else
                v = std::string(L - v.size(), ' ') + v;
            h += v;
        }
    }
    h.push_back('\x1a');
    return h;
}

std::string make_work_table(int width) { return make_dbf({{"TEXT", 'C', width}}, {}); }

}  // namespace korval::test
