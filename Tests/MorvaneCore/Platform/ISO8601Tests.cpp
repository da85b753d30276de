/*
 * Checks the conversion between time points and UTC text such as 2023-11-14T22:13:20Z, in both
 * directions. Two tables of named cases test formatting and parsing separately, and a last test
 * sends samples through both in turn. Expected times are built with chrono calendar arithmetic, so
 * they don't depend on the code under test. The tests share no state and can run in any order.
 */
#include "MorvaneCore/Platform/ISO8601.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono;

// Without a second argument this is midnight UTC of the day. The date must be a real one, since
// sys_days doesn't reject others: 2023y/2/29 would silently become March 1. Passing 24h - 1ns
// compiles only where the system clock ticks in nanoseconds or finer.
ISO8601::TimePoint at(sys_days day, system_clock::duration within = {}) {
    return ISO8601::TimePoint(day) + within;
}

TEST(ISO8601Tests, FormatsWholeSecondsInUTCRoundingTowardThePast) {
    struct Case {
        const char* name;
        ISO8601::TimePoint time;
        const char* text;
    };
    const Case cases[] = {
        {"epoch", ISO8601::TimePoint{}, "1970-01-01T00:00:00Z"},
        {"plain", at(2023y / 11 / 14, 22h + 13min + 20s), "2023-11-14T22:13:20Z"},
        {"fraction dropped", at(2023y / 11 / 14, 22h + 13min + 20s + 999ms), "2023-11-14T22:13:20Z"},
        {"last nanosecond of a day", at(2024y / 12 / 31, 24h - 1ns), "2024-12-31T23:59:59Z"},
        {"one nanosecond before the epoch", ISO8601::TimePoint{} - 1ns, "1969-12-31T23:59:59Z"},
        {"fraction before the epoch", ISO8601::TimePoint{} - 1500ms, "1969-12-31T23:59:58Z"},
        {"leap day", at(2024y / 2 / 29, 12h), "2024-02-29T12:00:00Z"},
        {"early year with padding", at(1701y / 3 / 4, 5h + 6min + 7s), "1701-03-04T05:06:07Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Times before 1970 tell flooring from truncation: 1500ms before the epoch is -1.5s, which
        // floors to -2s and gives 23:59:58, where truncating toward zero would give 23:59:59.
        EXPECT_EQ(ISO8601::format(c.time), c.text);
    }
}

TEST(ISO8601Tests, ReadsExactlyTheInternetDateTimeForm) {
    struct Case {
        const char* name;
        std::string_view text;
        // nullopt means that the text must be refused.
        std::optional<ISO8601::TimePoint> time;
    };
    // 2000 is a leap year because 400 divides it, while 2100 is not. The years 9999 and 0001 are
    // well formed, but a signed 64-bit count of nanoseconds reaches only about 292 years either
    // side of 1970.
    const Case cases[] = {
        {"plain", "2023-11-14T22:13:20Z", at(2023y / 11 / 14, 22h + 13min + 20s)},
        {"epoch", "1970-01-01T00:00:00Z", ISO8601::TimePoint{}},
        {"before the epoch", "1969-12-31T23:59:59Z", ISO8601::TimePoint{} - 1s},
        {"leap day", "2024-02-29T00:00:00Z", at(2024y / 2 / 29)},
        {"leap day of a 400th year", "2000-02-29T23:59:59Z", at(2000y / 2 / 29, 23h + 59min + 59s)},
        {"last day of April", "2024-04-30T00:00:00Z", at(2024y / 4 / 30)},
        {"day 31 of December", "2024-12-31T00:00:00Z", at(2024y / 12 / 31)},
        {"February 29 outside a leap year", "2023-02-29T00:00:00Z", std::nullopt},
        {"February 29 of a plain century", "2100-02-29T00:00:00Z", std::nullopt},
        {"February 30", "2024-02-30T00:00:00Z", std::nullopt},
        {"April 31", "2024-04-31T00:00:00Z", std::nullopt},
        {"day 32", "2024-01-32T00:00:00Z", std::nullopt},
        {"day 0", "2024-01-00T00:00:00Z", std::nullopt},
        {"month 0", "2024-00-10T00:00:00Z", std::nullopt},
        {"month 13", "2024-13-10T00:00:00Z", std::nullopt},
        {"hour 24", "2024-01-10T24:00:00Z", std::nullopt},
        {"minute 60", "2024-01-10T10:60:00Z", std::nullopt},
        {"second 60", "2024-01-10T10:00:60Z", std::nullopt},
        {"fraction", "2024-01-10T10:00:00.5Z", std::nullopt},
        {"numeric offset", "2024-01-10T10:00:00+00:00", std::nullopt},
        {"offset instead of Z", "2024-01-10T10:00:00+0000", std::nullopt},
        {"no zone", "2024-01-10T10:00:00", std::nullopt},
        {"lower-case t", "2024-01-10t10:00:00Z", std::nullopt},
        {"lower-case z", "2024-01-10T10:00:00z", std::nullopt},
        {"space for T", "2024-01-10 10:00:00Z", std::nullopt},
        {"date only", "2024-01-10", std::nullopt},
        {"signed year", "+2024-01-10T10:00:00Z", std::nullopt},
        {"five-digit year", "12024-01-10T10:00:00Z", std::nullopt},
        {"one-digit month", "2024-1-10T10:00:00Z", std::nullopt},
        {"sign in a field", "2024-+1-10T10:00:00Z", std::nullopt},
        {"leading space", " 2024-01-10T10:00:00Z", std::nullopt},
        {"trailing space", "2024-01-10T10:00:00Z ", std::nullopt},
        {"year beyond a time point's span", "9999-12-31T23:59:59Z", std::nullopt},
        {"year before a time point's span", "0001-01-01T00:00:00Z", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ISO8601::parse(c.text), c.time);
    }
}

TEST(ISO8601Tests, ParsingWhatWasFormattedGivesTheTimeFloorsToTheSecond) {
    // The last two samples lie within a year of the ends of a 64-bit nanosecond range, which runs
    // from September 1677 to April 2262.
    const ISO8601::TimePoint samples[] = {
        at(2025y / 6 / 1, 8h + 30min + 15s + 123456789ns),
        ISO8601::TimePoint{} - 86400s * 365 * 50 - 250ms,
        at(2262y / 1 / 1),
        at(1678y / 1 / 1, 1s),
    };
    for (const auto& time : samples) {
        SCOPED_TRACE(time.time_since_epoch().count());
        // An empty optional never equals a time, so a refused parse fails here too. The sample
        // ending in -250ms must come back 750ms earlier, not 250ms later.
        EXPECT_EQ(ISO8601::parse(ISO8601::format(time)), floor<seconds>(time));
    }
}

} // namespace
} // namespace morvane
