#include "MorvaneCore/Text/detail/NumberSpellOut.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

// The number words rely on this form: tens and units joined by a hyphen, no "and", scale words,
// and grouped digits from 10^18 up.
TEST(NumberSpellOutTests, WritesEnglishCardinalsInTheExpectedForm) {
    struct Case {
        std::int64_t n;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "zero"},
        {21, "twenty-one"},
        {101, "one hundred one"},
        {1234, "one thousand two hundred thirty-four"},
        {1000001, "one million one"},
        {2000000000, "two billion"},
        {3000000000000, "three trillion"},
        {-5, "minus five"},
        {1000000000000000000, "1,000,000,000,000,000,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(NumberSpellOut::cardinal(c.n), c.text);
    }
}

} // namespace
} // namespace morvane
