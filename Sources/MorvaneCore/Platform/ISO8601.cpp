#include "MorvaneCore/Platform/ISO8601.h"

#include <array>

namespace morvane::ISO8601 {

namespace {

using namespace std::chrono;

constexpr std::size_t textLength = 20; // "yyyy-MM-ddTHH:mm:ssZ"

void appendDigits(std::string& out, unsigned value, int width) {
    char buffer[4];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(width));
}

// Reads `width` decimal digits at `offset`; -1 when any of them is not a digit.
int readDigits(std::string_view text, std::size_t offset, std::size_t width) noexcept {
    int value = 0;
    for (std::size_t i = offset; i < offset + width; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string format(TimePoint time) {
    // floor, not a cast: a cast truncates toward 1970 and would move earlier dates forward.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day date{days};
    const hh_mm_ss<std::chrono::seconds> clock{seconds - days};

    std::string text;
    text.reserve(textLength);
    // A time point in nanoseconds spans the years 1677...2262, so four digits always suffice.
    appendDigits(text, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    text.push_back('-');
    appendDigits(text, static_cast<unsigned>(date.month()), 2);
    text.push_back('-');
    appendDigits(text, static_cast<unsigned>(date.day()), 2);
    text.push_back('T');
    appendDigits(text, static_cast<unsigned>(clock.hours().count()), 2);
    text.push_back(':');
    appendDigits(text, static_cast<unsigned>(clock.minutes().count()), 2);
    text.push_back(':');
    appendDigits(text, static_cast<unsigned>(clock.seconds().count()), 2);
    text.push_back('Z');
    return text;
}

std::optional<TimePoint> parse(std::string_view text) noexcept {
    if (text.size() != textLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int yearValue = readDigits(text, 0, 4);
    const int monthValue = readDigits(text, 5, 2);
    const int dayValue = readDigits(text, 8, 2);
    const int hourValue = readDigits(text, 11, 2);
    const int minuteValue = readDigits(text, 14, 2);
    const int secondValue = readDigits(text, 17, 2);
    if (yearValue < 0 || monthValue < 1 || monthValue > 12 || dayValue < 1 || hourValue < 0 ||
        hourValue > 23 || minuteValue < 0 || minuteValue > 59 || secondValue < 0 || secondValue > 59) {
        return std::nullopt;
    }
    const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                              day{static_cast<unsigned>(dayValue)}};
    if (!date.ok()) { // day beyond the month's length, leap years included
        return std::nullopt;
    }
    const sys_seconds time = sys_days{date} + hours{hourValue} + minutes{minuteValue} + seconds{secondValue};
    // Years that four digits can hold reach beyond what a time point in nanoseconds spans.
    if (time < floor<seconds>(TimePoint::min()) + seconds{1} || time > floor<seconds>(TimePoint::max())) {
        return std::nullopt;
    }
    return time_point_cast<TimePoint::duration>(time);
}

} // namespace morvane::ISO8601
