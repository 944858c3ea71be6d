// Writes small table files for tests: a header, the field descriptors and
// the records, byte for byte as a table file holds them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/tablefile.h"

namespace korval::test {

// Each record is the list of field texts, padded or cut to the field length
// (C left-aligned, others right-aligned); the deletion mark is a blank unless
// `deleted` has the record's index.
std::string make_dbf(const std::vector<FieldSpec>& fields,
                     const std::vector<std::vector<std::string>>& records,
                     const std::vector<int>& deleted = {}, unsigned char version = 0x03);

// The work table KORVAL.DBF: one field TEXT of the given width, no records.
std::string make_work_table(int width = 80);

}  // namespace korval::test
