/*
 * Checks the scan of JSON text for the first number that would change if the file were parsed and
 * written again, returned exactly as it was spelled.
 */
#include "MorvaneMCP/ClientSetup/detail/JSONConfigNumbers.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {
namespace {

TEST(JSONConfigNumbersTests, FindsTheFirstNumberThatARewriteWouldNotKeep) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::string> expected;
    };
    // Ten to the power 400, well above the largest double of about 1.8e308.
    const std::string beyondDouble = "1" + std::string(400, '0');
    // Plain integers are held to the signed 64-bit range: 9223372036854775807 passes and
    // 9223372036854775808 is reported, although a double could hold it approximately. Numbers with
    // a fraction or exponent are reported when they overflow a double, not when they underflow to
    // zero. The scan has to follow string escapes: in `["\\", 12345678901234567890]` the second
    // backslash does not escape the quote, so the string ends there and the number counts.
    const Case cases[] = {
        {"ordinary numbers",
         "[0, -0, 0.1, 1.50, 9223372036854775807, -9223372036854775808, 1.7976931348623157e308, 4.9e-324, "
         "-2.5E+3, 0e999]",
         std::nullopt},
        {"a magnitude too small for a double reads as zero, as it always has", "[1e-400, -0.5e-330]",
         std::nullopt},
        {"one above the signed 64-bit range", "{\"n\":9223372036854775808}", "9223372036854775808"},
        {"one below it", "[-9223372036854775809]", "-9223372036854775809"},
        {"an integer beyond a double", "[" + beyondDouble + "]", beyondDouble},
        {"an exponent beyond a double", "{\"a\": [1, {\"b\": 1e400}]}", "1e400"},
        {"negative, upper-case exponent with a sign", "[-1.5E+309]", "-1.5E+309"},
        {"a fraction beyond a double", "[" + beyondDouble + ".5]", beyondDouble + ".5"},
        {"the root itself", " 18446744073709551615 \n", "18446744073709551615"},
        {"the first of several", "[1e400, 18446744073709551615]", "1e400"},
        {"number text inside strings and keys",
         R"({"18446744073709551615": "1e400", "a\"1e400": "\\", "b": "\\\"1e400\\"})", std::nullopt},
        {"after a string ending in an escaped backslash", R"(["\\", 12345678901234567890])",
         "12345678901234567890"},
        {"malformed numbers are the reader's to report",
         "[01234567890123456789012, 1.e400, .5e400, -e400, 1e400e1, " + beyondDouble + "-]", std::nullopt},
        {"an unclosed string", "[\"1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONConfigNumbers::firstNumberNotKept(c.json), c.expected);
    }
}

} // namespace
} // namespace morvane
