// The trailing-blank scan against the plain one, for every length up to
// past two blocks and a non-blank at every place (and none).
#include "runtime/values/trim.h"

#include <gtest/gtest.h>

#include <string>

TEST(TrimmedLength, AgreesWithTheCharacterScan) {
    for (std::size_t len = 0; len <= 40; ++len) {
        for (std::size_t at = 0; at <= len; ++at) {  // at == len: all blanks
            std::string t(len, ' ');
            if (at < len) t[at] = 'x';
            if (at > 0) t[0] = '\t';  // a control byte is no blank either
            const std::size_t want = t.find_last_not_of(' ') + 1;
            EXPECT_EQ(korval::trimmed_length(t), want) << len << " " << at;
        }
    }
    // A byte with the high bit set is no blank.
    EXPECT_EQ(korval::trimmed_length(std::string("\xC4") + std::string(20, ' ')), 1u);
}
