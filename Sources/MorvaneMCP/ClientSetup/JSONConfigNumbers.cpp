#include "MorvaneMCP/ClientSetup/detail/JSONConfigNumbers.h"

#include "MorvaneCore/JSON/JSONValue.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace morvane::JSONConfigNumbers {

namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The characters a JSON number is written with.
bool isNumberCharacter(char c) noexcept {
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

enum class Form { notANumber, integerLiteral, decimal };

// The form of `token` under the JSON number grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?.
Form formOf(std::string_view token) noexcept {
    std::size_t i = 0;
    const auto digitsRun = [&] {
        const std::size_t start = i;
        while (i < token.size() && isDigit(token[i])) {
            ++i;
        }
        return i - start;
    };
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    const std::size_t whole = digitsRun();
    if (whole == 0 || (whole > 1 && token[i - whole] == '0')) {
        return Form::notANumber;
    }
    Form form = Form::integerLiteral;
    if (i < token.size() && token[i] == '.') {
        ++i;
        form = Form::decimal;
        if (digitsRun() == 0) {
            return Form::notANumber;
        }
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        form = Form::decimal;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        if (digitsRun() == 0) {
            return Form::notANumber;
        }
    }
    return i == token.size() ? form : Form::notANumber;
}

bool isKept(std::string_view token) {
    const char* const end = token.data() + token.size();
    switch (formOf(token)) {
    case Form::notANumber:
        return true;
    case Form::integerLiteral: {
        std::int64_t value = 0;
        return std::from_chars(token.data(), end, value).ec == std::errc();
    }
    case Form::decimal:
        break;
    }
    double value = 0;
    if (std::from_chars(token.data(), end, value).ec != std::errc::result_out_of_range) {
        return true;
    }
    // Out of range is either too small for a double, which the JSON reader reads as zero, or
    // beyond its range, which the reader refuses: the reader tells which.
    try {
        JSONValue::parse(token);
        return true;
    } catch (const JSONError&) {
        return false;
    }
}

} // namespace

std::optional<std::string_view> firstNumberNotKept(std::string_view json) {
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i] == '"') {
            // Up to the closing quote; a backslash takes the character after it with it.
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\') {
                    ++i;
                }
            }
            ++i;
            continue;
        }
        if (!isNumberCharacter(json[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < json.size() && isNumberCharacter(json[i])) {
            ++i;
        }
        const std::string_view token = json.substr(start, i - start);
        if (!isKept(token)) {
            return token;
        }
    }
    return std::nullopt;
}

} // namespace morvane::JSONConfigNumbers
