// JSONValue::parse: builds a JSONValue from one JSON text with simdjson's On-Demand API, in one
// pass over the document and without an intermediate tree.

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/JSON/detail/JSONCodec.h"
#include "MorvaneCore/Platform/FileSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <simdjson.h>

namespace morvane {

namespace {

namespace ondemand = simdjson::ondemand;

[[noreturn]] void failInvalid(simdjson::error_code error) {
    throw JSONError(std::string("Invalid JSON: ") + simdjson::error_message(error));
}

[[noreturn]] void failUnsupported() {
    throw JSONError("Unsupported JSON value");
}

template <typename T> T take(simdjson::simdjson_result<T> result) {
    T value;
    if (simdjson::error_code error = std::move(result).get(value)) {
        failInvalid(error);
    }
    return value;
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::string_view withoutTrailingWhiteSpace(std::string_view token) noexcept {
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
        token.remove_suffix(1);
    }
    return token;
}

// Whether a non-zero decimal in JSON number form has a magnitude below one: the power of ten of
// its first significant digit, with the exponent added, is negative. ("0.001e2" is below one,
// "1000e-2" is not.)
bool isBelowOne(std::string_view token) noexcept {
    std::size_t i = token.front() == '-' ? 1 : 0;
    std::int64_t power = 0; // of the first significant digit, before the exponent
    bool significant = false;
    for (; i < token.size() && isDigit(token[i]); ++i) {
        if (significant) {
            ++power;
        } else if (token[i] != '0') {
            significant = true;
        }
    }
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && isDigit(token[i]); ++i) {
            if (!significant) {
                --power;
                significant = token[i] != '0';
            }
        }
    }
    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        const bool negative = ++i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+')) {
            ++i;
        }
        // Capped: no token has the billion digits that would outweigh a larger exponent.
        for (; i < token.size() && isDigit(token[i]); ++i) {
            exponent = std::min<std::int64_t>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        }
        exponent = negative ? -exponent : exponent;
    }
    return power + exponent < 0;
}

// A decimal in JSON number form, without white space; one beyond the range of a double is
// unsupported, and one too small for a double reads as zero.
JSONValue readDecimal(std::string_view token) {
    const std::size_t n = token.size();
    double value = 0;
    auto [end, status] = std::from_chars(token.data(), token.data() + n, value);
    if (end != token.data() + n) {
        failInvalid(simdjson::NUMBER_ERROR);
    }
    if (status == std::errc::result_out_of_range) {
        // from_chars reports underflow and overflow alike; only a magnitude beyond the largest
        // double is unsupported, a tiny one reads as zero.
        if (!isBelowOne(token)) {
            failUnsupported();
        }
        return JSONValue(token.front() == '-' ? -0.0 : 0.0);
    }
    if (!std::isfinite(value)) {
        failUnsupported();
    }
    return JSONValue(value);
}

// A token that simdjson's number parser refused: either it is not a JSON number at all, or it is
// a well-formed number that simdjson cannot hold (an integer beyond 64 bits). The latter reads as
// a double when it is within the range of a double, and is unsupported beyond it.
JSONValue readUnusualNumber(std::string_view token, simdjson::error_code error) {
    token = withoutTrailingWhiteSpace(token);
    // JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t i = 0;
    const std::size_t n = token.size();
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && isDigit(token[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < n && token[i] == '-') {
        ++i;
    }
    if (i < n && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        failInvalid(error);
    }
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits()) {
            failInvalid(error);
        }
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            failInvalid(error);
        }
    }
    if (i != n) {
        failInvalid(error);
    }
    return readDecimal(token);
}

// `token` is the number's text as simdjson accepted it. A decimal is read again from that text:
// simdjson 3.0 gives 0 for one with more than 19 significant digits.
JSONValue readNumber(ondemand::number number, std::string_view token) {
    switch (number.get_number_type()) {
    case ondemand::number_type::signed_integer:
        return JSONValue(static_cast<long long>(number.get_int64()));
    case ondemand::number_type::unsigned_integer:
        return JSONValue(static_cast<double>(number.get_uint64()));
    case ondemand::number_type::floating_point_number:
        break;
    }
    return readDecimal(withoutTrailingWhiteSpace(token));
}

// The longest root number text (with the white space after it) handed to simdjson's number parser.
constexpr std::size_t maximumRootNumberText = 1074;

class Reader {
public:
    Reader(const char* documentEnd, JSONValue::RootArrayElementSink* elementSink)
        : documentEnd(documentEnd), elementSink(elementSink) {}

    // Set when the root is a number that simdjson refused and whose token could not be consumed.
    bool tokenLeftAtEnd = false;

    // Reads any value; `depth` counts the containers that enclose it. `rootKey` names the root
    // member whose value this is, when the element sink is to see the elements of that array.
    JSONValue read(ondemand::value value, std::size_t depth, const std::string* rootKey = nullptr) {
        switch (take(value.type())) {
        case ondemand::json_type::array:
            return readArray(take(value.get_array()), depth + 1, rootKey);
        case ondemand::json_type::object:
            return readObject(take(value.get_object()), depth + 1);
        case ondemand::json_type::number: {
            const std::string_view token = value.raw_json_token();
            ondemand::number number;
            if (simdjson::error_code error = value.get_number().get(number)) {
                if (error != simdjson::NUMBER_ERROR) {
                    failInvalid(error);
                }
                return readUnusualNumber(token, error);
            }
            return readNumber(number, token);
        }
        case ondemand::json_type::string:
            return JSONValue(take(value.get_string()));
        case ondemand::json_type::boolean:
            return JSONValue(take(value.get_bool()));
        case ondemand::json_type::null:
            if (!take(value.is_null())) {
                failInvalid(simdjson::N_ATOM_ERROR);
            }
            return JSONValue();
        }
        failUnsupported();
    }

    JSONValue readRoot(ondemand::document& document) {
        switch (take(document.type())) {
        case ondemand::json_type::array:
            return readArray(take(document.get_array()), 1);
        case ondemand::json_type::object:
            return readObject(take(document.get_object()), 1);
        case ondemand::json_type::number: {
            const std::string_view token = document.raw_json_token();
            ondemand::number number;
            // simdjson reads a root number from a copy of its text and what follows it (1,083 bytes
            // at most) and reads the first digits after a decimal point eight bytes at a time, even
            // at the copy's end. A text that could reach within eight bytes of that end is read here
            // instead, as one that simdjson refuses; the value is the same.
            const bool longText =
                static_cast<std::size_t>(documentEnd - token.data()) > maximumRootNumberText;
            if (simdjson::error_code error =
                    longText ? simdjson::NUMBER_ERROR : document.get_number().get(number)) {
                if (error != simdjson::NUMBER_ERROR) {
                    failInvalid(error);
                }
                // The refused token stays unconsumed, so the end check after the read would see
                // it: the token (with the white space after it) must reach the end itself.
                if (token.data() + token.size() != documentEnd) {
                    failInvalid(simdjson::TRAILING_CONTENT);
                }
                tokenLeftAtEnd = true;
                return readUnusualNumber(token, error);
            }
            return readNumber(number, token);
        }
        case ondemand::json_type::string:
            return JSONValue(take(document.get_string()));
        case ondemand::json_type::boolean:
            return JSONValue(take(document.get_bool()));
        case ondemand::json_type::null:
            if (!take(document.is_null())) {
                failInvalid(simdjson::N_ATOM_ERROR);
            }
            return JSONValue();
        }
        failUnsupported();
    }

private:
    const char* documentEnd;
    JSONValue::RootArrayElementSink* elementSink;

    static void checkDepth(std::size_t depth) {
        if (depth > JSONValue::maxDepth) {
            throw JSONError("Invalid JSON: nesting deeper than " + std::to_string(JSONValue::maxDepth) +
                            " levels");
        }
    }

    JSONValue readArray(ondemand::array array, std::size_t depth, const std::string* rootKey = nullptr) {
        checkDepth(depth);
        JSONValue result{JSONValue::Array()};
        JSONValue::Array& elements = *result.arrayValue();
        for (auto element : array) {
            JSONValue value = read(take(element), depth);
            if (rootKey != nullptr) {
                elementSink->arrayElement(*rootKey, elements.size(), value);
            }
            elements.push_back(std::move(value));
        }
        return result;
    }

    JSONValue readObject(ondemand::object object, std::size_t depth) {
        checkDepth(depth);
        // Members collect on one stack shared by all objects being read: a nested object is
        // complete, and its members gone from the stack, before the member holding it is pushed.
        // Each object then gets one allocation of exactly its size.
        const std::size_t first = memberStack.size();
        const bool seenBySink = depth == 1 && elementSink != nullptr;
        for (auto entry : object) {
            ondemand::field field = take(std::move(entry));
            std::string key(take(field.unescaped_key()));
            if (seenBySink) {
                elementSink->rootMember(key);
            }
            JSONValue value = read(field.value(), depth, seenBySink ? &key : nullptr);
            memberStack.emplace_back(std::move(key), std::move(value));
        }
        JSONValue::Object::Members members;
        members.reserve(memberStack.size() - first);
        const auto begin = memberStack.begin() + static_cast<std::ptrdiff_t>(first);
        members.insert(members.end(), std::make_move_iterator(begin),
                       std::make_move_iterator(memberStack.end()));
        memberStack.erase(begin, memberStack.end());
        return JSONValue(JSONValue::Object::fromUnordered(std::move(members)));
    }

    JSONValue::Object::Members memberStack;
};

// simdjson reads up to SIMDJSON_PADDING bytes past the end of the text, so the text goes to a
// padded buffer: copied there by parse, read straight into it by JSONFile::read. Ordinary documents
// reuse one buffer and one parser per thread; a very large one gets its own parser and its buffer
// is released afterwards, so that one huge read does not pin its memory for good.
static_assert(JSONCodec::padding == simdjson::SIMDJSON_PADDING);

JSONValue parsePadded(ondemand::parser& parser, const FileSystem::ReadBuffer& buffer, std::size_t length,
                      JSONValue::RootArrayElementSink* elementSink = nullptr) {
    char* padded = buffer.bytes.get();
    std::memset(padded + length, 0, simdjson::SIMDJSON_PADDING);
    ondemand::document document;
    if (simdjson::error_code error = parser.iterate(padded, length, buffer.capacity).get(document)) {
        failInvalid(error);
    }
    Reader reader(padded + length, elementSink);
    JSONValue value = reader.readRoot(document);
    // Past the last token the document reports OUT_OF_BOUNDS; any location means more content.
    if (!reader.tokenLeftAtEnd && document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        failInvalid(simdjson::TRAILING_CONTENT);
    }
    return value;
}

void copyPadded(FileSystem::ReadBuffer& buffer, std::string_view text) {
    const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
    if (needed < text.size()) {
        throw std::bad_alloc();
    }
    if (needed > buffer.capacity) {
        buffer.bytes.reset(new char[needed]);
        buffer.capacity = needed;
    }
    std::memcpy(buffer.bytes.get(), text.data(), text.size());
}

thread_local ondemand::parser reusableParser;
thread_local FileSystem::ReadBuffer reusableBuffer;

} // namespace

FileSystem::ReadBuffer& JSONCodec::threadReadBuffer() noexcept {
    return reusableBuffer;
}

JSONValue JSONCodec::parse(const FileSystem::ReadBuffer& buffer, std::size_t length,
                           JSONValue::RootArrayElementSink* elementSink) {
    if (length > reusableCapacity) {
        ondemand::parser parser;
        return parsePadded(parser, buffer, length, elementSink);
    }
    return parsePadded(reusableParser, buffer, length, elementSink);
}

JSONValue JSONValue::parse(std::string_view json) {
    FileSystem::ReadBuffer ownBuffer;
    FileSystem::ReadBuffer& buffer = json.size() > JSONCodec::reusableCapacity ? ownBuffer : reusableBuffer;
    copyPadded(buffer, json);
    return JSONCodec::parse(buffer, json.size(), nullptr);
}

} // namespace morvane
