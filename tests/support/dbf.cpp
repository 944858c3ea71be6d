/*
 * Flattens each record into one string, the deletion mark first and then every field at its exact
 * length, and leaves the header, descriptors and end mark to table_bytes.
 */
#include "tests/support/dbf.h"

#include <algorithm>

namespace korval::test {

std::string make_dbf(const std::vector<FieldSpec>& fields,
                     const std::vector<std::vector<std::string>>& records,
                     const std::vector<int>& deleted, unsigned char version) {
    TableSpec t;
    t.fields = fields;
    t.version = version;
    for (std::size_t r = 0; r < records.size(); ++r) {
        bool del = std::find(deleted.begin(), deleted.end(), int(r)) != deleted.end();
        std::string rec(1, del ? '*' : ' ');
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < records[r].size() ? records[r][i] : "";
            std::size_t L = std::size_t(fields[i].length);
            // The cut comes first because L - v.size() is unsigned and would wrap for a longer
            // text. With length 5, "AB" becomes "AB   " as C and "   AB" as N.
            if (v.size() > L) v.resize(L);
            if (fields[i].type == 'C' || fields[i].type == 'L' || fields[i].type == 'D')
                v += std::string(L - v.size(), ' ');
            else
                v = std::string(L - v.size(), ' ') + v;
            rec += v;
        }
        t.records.push_back(rec);
    }
    return table_bytes(t);
}

std::string make_work_table(int width) {
    return make_dbf({{"TEXT", 'C', width}}, {});
}

}  // namespace korval::test
