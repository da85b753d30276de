/*
 * Pins down how JSON text becomes a JSONValue and how a value becomes text again, then equality,
 * hashing, payload access and the ordered member container. Reading and writing check each other:
 * written text is parsed back, and values built in code are compared with parsed ones. Two helpers
 * build the same nest of arrays as a value and as text to probe the depth limit, and a slow
 * escaper that works one character at a time is the yardstick for the writer. Text that cannot be
 * read and values that cannot be serialized raise JSONError.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <unordered_set>

namespace morvane {
namespace {

using Kind = JSONValue::Kind;

// Wraps an empty array depth - 1 times, from the inside out: depth 3 gives [[[]]]. Depth 0 gives
// the same as depth 1, unlike nestedArrayText, so the two helpers agree from 1 upward. Built in a
// loop, the nest can be deeper than maxDepth, the limit that parsing and writing enforce.
JSONValue nestedArrays(std::size_t depth) {
    JSONValue value = JSONValue::Array();
    for (std::size_t i = 1; i < depth; ++i) {
        JSONValue::Array wrapper;
        wrapper.push_back(std::move(value)); // a braced list would copy the whole nest each time
        value = std::move(wrapper);
    }
    return value;
}

// All opening brackets come first, then as many closing ones, so the text is balanced and depth
// alone decides whether it can be read.
std::string nestedArrayText(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// --- Reading ---

TEST(JSONValueReading, ReadsEachCaseByTheOrderedRules) {
    struct Case {
        const char* name;
        std::string json;
        JSONValue expected;
    };
    // Digits alone make an integer when they fit in a signed 64-bit number; a fraction, an
    // exponent or a larger size makes a double. So 9223372036854775807 is an integer, one more is
    // a double, and 1.0 and 1e3 are doubles although their values are whole. A number too small to
    // represent is no error but zero.
    const Case cases[] = {
        {"null", "null", nullptr},
        {"true", "true", true},
        {"false", " false ", false},
        {"integer", "3", 3},
        {"negative integer", "-42", -42},
        {"int64 minimum", "-9223372036854775808", std::numeric_limits<long long>::min()},
        {"int64 maximum", "9223372036854775807", std::numeric_limits<long long>::max()},
        {"fraction", "3.5", 3.5},
        {"integral fraction is a double", "1.0", 1.0},
        {"exponent is a double", "1e3", 1000.0},
        {"negative zero", "-0.0", -0.0},
        {"just above int64 reads as double", "9223372036854775808", 9223372036854775808.0},
        {"uint64 maximum reads as double", "18446744073709551615", 18446744073709551615.0},
        {"beyond 64 bits reads as double", "123456789012345678901234567890",
         123456789012345678901234567890.0},
        {"very negative integer reads as double", "-99999999999999999999", -99999999999999999999.0},
        {"tiny magnitude reads as zero", "1e-400", 0.0},
        {"huge negative exponent reads as zero", "1e-99999999999999999999", 0.0},
        {"tiny magnitude without an exponent reads as zero", "0." + std::string(330, '0') + "1", 0.0},
        {"tiny magnitude with a positive exponent reads as zero", "-0." + std::string(330, '0') + "1e+5",
         -0.0},
        {"fraction with more than 19 digits", "3.14159265358979323846", 3.14159265358979323846},
        {"integral fraction with more than 19 digits", "420.00000000000000000000", 420.0},
        {"long fraction inside an array", "[0.60000000000000000000, 1000000000.000000001]",
         JSONValue::array({0.6, 1000000000.0})},
        {"long fraction with exponent", "-1.2345678901234567890123e2", -123.45678901234567890123},
        {"string with escapes", R"("a\"b\\c\/d\n\u00e9\ud83d\ude00")", "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80"},
        {"non-ASCII string", "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
        {"array", R"([1, "two", null, [true]])",
         JSONValue::array({1, "two", nullptr, JSONValue::array({true})})},
        {"object", R"({"b": {"c": []}, "a": 1})",
         JSONValue::object({{"a", 1}, {"b", JSONValue::object({{"c", JSONValue::Array()}})}})},
        {"empty object", "{}", JSONValue::Object()},
        {"repeated key keeps the last value", R"({"k": 1, "k": 2})", JSONValue::object({{"k", 2}})},
        {"repeated keys out of order keep their last values", R"({"b": 1, "a": 2, "b": 3, "c": 4, "a": 5})",
         JSONValue::object({{"a", 5}, {"b", 3}, {"c", 4}})},
        {"keys ordered by bytes", "{\"\xC3\xA9\": 1, \"z\": 2, \"Z\": 3, \"\": 4}",
         JSONValue::object({{"", 4}, {"Z", 3}, {"z", 2}, {"\xC3\xA9", 1}})},
        {"surrounding white space", " \t\r\n[ ]\n ", JSONValue::Array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue value = JSONValue::parse(c.json);
        EXPECT_EQ(value.kind(), c.expected.kind());
        // == holds 0.0 and -0.0 to be equal, so the rows with a negative zero check the kind and
        // the magnitude, not the sign.
        EXPECT_EQ(value, c.expected) << value.serialized();
    }
}

TEST(JSONValueReading, RejectsInvalidText) {
    // The last row states its length, 4, because a std::string built from the literal alone would
    // stop at the NUL and hold the valid text [1]. In the overlong row, C0 AF spells a slash in
    // two bytes where one is enough, which UTF-8 forbids.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"trailing value after a scalar", "1 2"},
        {"trailing value after a string", "\"a\" \"b\""},
        {"trailing value after a literal", "true false"},
        {"trailing value after an array", "[1] 2"},
        {"trailing bracket after an object", "{}}"},
        {"missing comma", "[1 2]"},
        {"trailing comma in array", "[1,]"},
        {"trailing comma in object", R"({"a":1,})"},
        {"missing colon", R"({"a" 1})"},
        {"missing comma between members", R"({"a":1 "b":2})"},
        {"doubled comma", "[1,,2]"},
        {"key without value", R"({"a":1,"b"})"},
        {"mismatched brackets", "[}"},
        {"closing bracket alone", "]"},
        {"extra closing bracket", "[1]]"},
        {"unclosed inner array", "[[1]"},
        {"unquoted key", "{a:1}"},
        {"unclosed array", "[1, 2"},
        {"unclosed object", R"({"a": 1)"},
        {"unclosed string", "\"abc"},
        {"misspelled literal", "tru"},
        {"literal with suffix", "nulls"},
        {"leading zero", "01"},
        {"bare minus", "-"},
        {"fraction without digits", "1."},
        {"exponent without digits", "1e"},
        {"long integer with garbage", "123456789012345678901234567890x"},
        {"long integer with a second dot", "123456789012345678901234567890.1.2"},
        {"plus sign", "+1"},
        {"bad escape", R"("\x")"},
        {"lone surrogate", R"("\ud800")"},
        {"raw control character in string", "\"a\tb\""},
        {"invalid UTF-8 in string", "\"\xC3\x28\""},
        {"overlong UTF-8", "\"\xC0\xAF\""},
        {"truncated UTF-8", "\"\xE2\x82\""},
        {"single quotes", "'a'"},
        {"NaN literal", "NaN"},
        {"comment", "[1] // one"},
        {"embedded NUL after value", std::string("[1]\0", 4)},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(JSONValue::parse(json), JSONError);
    }
}

TEST(JSONValueReading, NumbersBeyondTheRangeOfADoubleAreUnsupported) {
    // Each text is valid JSON grammar, and what counts is the value once the exponent is applied:
    // 1 with 400 zeros and e-10 is 1e390, and 0.001e400 is 1e397, both above the largest double,
    // about 1.8e308.
    const std::string cases[] = {
        "1e400",
        "-1e400",
        "[1, 1e400]",
        R"({"a": {"b": 1E+999}})",
        "1" + std::string(400, '0'),
        "1" + std::string(400, '0') + "e-10",
        "0.001e400",
        "1e9999999999999999999999",
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json);
        try {
            JSONValue::parse(json);
            ADD_FAILURE() << "read succeeded";
        } catch (const JSONError& error) {
            // The exact message matters, because broken syntax raises the same exception type.
            EXPECT_STREQ(error.what(), "Unsupported JSON value");
        }
    }
}

// A number alone at the root is read through a bounded copy of its text (simdjson's 1,083 bytes),
// whose first fraction digits are read eight bytes at a time: texts whose decimal point comes
// near the end of that copy, and texts longer than it, read as the same number does inside an
// array (the same value, or the same error), and no byte past the copy is read (the sanitizer
// build sees an overread).
TEST(JSONValueReading, LongNumbersAtTheRootReadAsInsideAnArray) {
    // Turns a result into text so that values and errors can be compared in one expectation; the
    // prefix keeps a value from matching an error message. For the array form it takes out element
    // 0 first, so both forms give the bare number.
    const auto outcome = [](const std::string& json, bool inArray) -> std::string {
        try {
            const JSONValue value = JSONValue::parse(json);
            return "value " + (inArray ? value.arrayValue()->at(0) : value).serialized();
        } catch (const JSONError& error) {
            return std::string("error ") + error.what();
        }
    };
    // The range starts below the 1,083 bytes and ends above them; the length counts the sign, the
    // digits and the tail.
    for (std::size_t length = 1060; length <= 1100; ++length) {
        // In range, beyond the range of a double, and with an exponent that brings it back.
        for (const std::string tail : {".0449928", ".5", ".5e-1100", "", "e-1100"}) {
            std::string number = "-";
            for (std::size_t i = 0; number.size() + tail.size() < length; ++i) {
                // Digits from 1 to 9 in a fixed pattern (4, 2, 9, 7 and so on), never 0, so the
                // number cannot start with a zero, which JSON forbids.
                number += static_cast<char>('1' + (i * 7 + 3) % 9);
            }
            number += tail;
            // Spaces change which bytes lie behind the number but must not change the outcome, so
            // the array form is compared without them.
            for (const std::string& after : {std::string(), std::string(" "), std::string(40, ' ')}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", ending \"" + tail + "\", then " +
                             std::to_string(after.size()) + " spaces");
                EXPECT_EQ(outcome(number + after, false), outcome("[" + number + "]", true));
            }
        }
    }
}

TEST(JSONValueReading, NestingIsBoundedByMaxDepth) {
    // The limit itself is accepted and one level more is refused; testing both sides catches a
    // limit that is off by one.
    EXPECT_EQ(JSONValue::parse(nestedArrayText(JSONValue::maxDepth)), nestedArrays(JSONValue::maxDepth));
    EXPECT_THROW(JSONValue::parse(nestedArrayText(JSONValue::maxDepth + 1)), JSONError);

    std::string deepObjects;
    // i runs up to and including maxDepth, which opens maxDepth + 1 objects, and as many braces
    // close them below. The text is valid apart from its depth, which shows that objects count
    // towards the limit as arrays do.
    for (std::size_t i = 0; i <= JSONValue::maxDepth; ++i) {
        deepObjects += R"({"a":)";
    }
    deepObjects += "1" + std::string(JSONValue::maxDepth + 1, '}');
    EXPECT_THROW(JSONValue::parse(deepObjects), JSONError);

    // Far too deep, and unbalanced: must fail cleanly, not exhaust the stack.
    EXPECT_THROW(JSONValue::parse(std::string(1'000'000, '[')), JSONError);
    EXPECT_THROW(JSONValue::parse(nestedArrayText(100'000)), JSONError);
}

// State kept between calls, such as a reused parser or buffer, must not carry a failed read into
// the next one. The second text differs from the first only by its closing bracket.
TEST(JSONValueReading, ReadsAfterAFailureOnTheSameThread) {
    EXPECT_THROW(JSONValue::parse("[1, 2"), JSONError);
    EXPECT_EQ(JSONValue::parse("[1, 2]"), JSONValue::array({1, 2}));
}

TEST(JSONValueReading, SurvivesEveryPrefixOfADocument) {
    const std::string json = R"({"a":[1,-2.5e3,"x\u00e9\n",true,false,null,{"b":{}}],"c":"\/"})";
    // Were the whole document invalid, its prefixes would be refused for the wrong reason, so the
    // test stops here in that case.
    ASSERT_NO_THROW(JSONValue::parse(json));
    // Each proper prefix is invalid because the root object closes with the very last character; a
    // number at the root would not do, as 1 is a valid prefix of 12. Length 0 is the empty text,
    // and some cuts fall inside an escape or a literal.
    for (std::size_t length = 0; length < json.size(); ++length) {
        SCOPED_TRACE(json.substr(0, length));
        EXPECT_THROW(JSONValue::parse(json.substr(0, length)), JSONError);
    }
}

// --- Writing ---

TEST(JSONValueWriting, WritesCompactForm) {
    struct Case {
        const char* name;
        JSONValue value;
        std::string expected;
    };
    // A double with a whole value keeps its fraction in the text, or it would come back as an
    // integer: 1.0 is written 1.0, not 1. The row of other control characters gives its length, 3,
    // so that the NUL at its end is part of the string.
    const Case cases[] = {
        {"null", nullptr, "null"},
        {"booleans", JSONValue::array({true, false}), "[true,false]"},
        {"integers", JSONValue::array({0, -7, std::numeric_limits<long long>::min()}),
         "[0,-7,-9223372036854775808]"},
        {"integral double keeps a fraction", 1.0, "1.0"},
        {"negative integral double", -3.0, "-3.0"},
        {"shortest round-trip double", 0.1, "0.1"},
        {"large double", 1e300, "1e+300"},
        {"keys sorted by byte", JSONValue::object({{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}}),
         "{\"B\":3,\"a\":2,\"b\":1,\"\xC3\xA9\":4}"},
        {"slash escaped", "a/b//", R"("a\/b\/\/")"},
        {"quote and backslash", "\"\\", R"("\"\\")"},
        {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters", std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")"},
        {"non-ASCII unescaped", "\xE2\x80\x94\xF0\x9F\x98\x80", "\"\xE2\x80\x94\xF0\x9F\x98\x80\""},
        {"DEL unescaped", "\x7F", "\"\x7F\""},
        {"escapes in keys", JSONValue::object({{"a/b\n", nullptr}}), R"({"a\/b\n":null})"},
        {"empty containers", JSONValue::array({JSONValue::Array(), JSONValue::Object()}), "[[],{}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called without a style and with compact, which must come to the same text.
        EXPECT_EQ(c.value.serialized(), c.expected);
        EXPECT_EQ(c.value.serialized(JSONWriteStyle::compact), c.expected);
    }
}

TEST(JSONValueWriting, EscapesAtEveryPositionOfLongText) {
    // The scanner looks at eight bytes at a time: put the special byte at each offset of a word.
    for (char special : {'"', '\\', '/', '\n', '\x1F'}) {
        for (std::size_t position = 0; position < 40; ++position) {
            std::string text(40, 'x');
            text[position] = special;
            // The special character goes into the message as a number, since a raw control
            // character would garble it.
            SCOPED_TRACE(::testing::Message() << int(special) << " at " << position);
            std::string written = JSONValue(text).serialized();
            EXPECT_EQ(JSONValue::parse(written), JSONValue(text));
            EXPECT_EQ(written.size(), text.size() + 2 + (special == '\x1F' ? 5 : 1));
        }
    }
}

TEST(JSONValueWriting, ReplacesEachInvalidUTF8ByteWithReplacementCharacter) {
    // U+FFFD in UTF-8. One is written per bad byte, not per bad sequence, so the three bytes of an
    // encoded surrogate give three.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The truncated row splits its literal because a hex escape takes in every hex digit that
    // follows, so an "a" right after \x82 would become part of it. In the last row the characters
    // around the bad byte are still copied or escaped as usual.
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"truncated sequence",
         "\xE2\x82"
         "a",
         replacement + replacement + "a"},
        {"overlong slash is not a slash", "\xC0\xAF", replacement + replacement},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"valid text around a bad byte", "\xC3\xA9/\xFF\"", "\xC3\xA9\\/" + replacement + "\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written = JSONValue(c.text).serialized();
        EXPECT_EQ(written, "\"" + c.expected + "\"");
        // The input was not UTF-8, but the output has to be, or the parser would refuse it.
        EXPECT_NO_THROW(JSONValue::parse(written));
    }
}

TEST(JSONValueWriting, WritesPrettyForm) {
    JSONValue value = JSONValue::object({
        {"z", JSONValue::array({1, JSONValue::object({{"y", "a/b"}, {"x", nullptr}}), JSONValue::Array()})},
        {"a", JSONValue::Object()},
        {"m", 2.5},
    });
    // Two spaces per level, a space on both sides of the colon, keys in order (a, m, z, though
    // given as z, a, m), empty containers on one line and no line feed at the end.
    const std::string expected = "{\n"
                                 "  \"a\" : {},\n"
                                 "  \"m\" : 2.5,\n"
                                 "  \"z\" : [\n"
                                 "    1,\n"
                                 "    {\n"
                                 "      \"x\" : null,\n"
                                 "      \"y\" : \"a\\/b\"\n"
                                 "    },\n"
                                 "    []\n"
                                 "  ]\n"
                                 "}";
    EXPECT_EQ(value.serialized(JSONWriteStyle::pretty), expected);
    EXPECT_EQ(value.prettyJSONString(), expected);
    EXPECT_EQ(JSONValue(7).prettyJSONString(), "7");
    EXPECT_EQ(JSONValue(JSONValue::Array()).prettyJSONString(), "[]");
}

TEST(JSONValueWriting, NaNAndInfinityCannotBeWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // In the last value the infinity sits behind text that can be written: "bad" sorts before
    // "ok", so its key and the 1 come before the failure.
    const JSONValue cases[] = {
        nan,
        -infinity,
        JSONValue::object({{"ok", 1}, {"bad", JSONValue::array({1, infinity})}}),
    };
    for (const JSONValue& value : cases) {
        EXPECT_THROW(value.serialized(), JSONError);
        EXPECT_THROW(value.serialized(JSONWriteStyle::pretty), JSONError);
        // prettyJSONString gives {} in place of an exception, so a caller that has to notice the
        // failure needs serialized or serialize.
        EXPECT_EQ(value.prettyJSONString(), "{}");

        std::string out = "kept";
        EXPECT_THROW(value.serialize(out), JSONError);
        // serialize appends, so after a failure the earlier text must still be there with no
        // partial output behind it.
        EXPECT_EQ(out, "kept");
    }
}

TEST(JSONValueWriting, AppendsToExistingOutput) {
    std::string out = "x=";
    JSONValue::array({1, "/"}).serialize(out);
    EXPECT_EQ(out, R"(x=[1,"\/"])");
}

TEST(JSONValueWriting, DeepValuesBuiltInCodeFailInsteadOfCrashing) {
    EXPECT_EQ(nestedArrays(JSONValue::maxDepth).serialized(), nestedArrayText(JSONValue::maxDepth));
    // Code can build a value deeper than the parser would accept, so the writer has to check the
    // depth itself. The value must also survive being destroyed at the end of the test, 10,000
    // levels down.
    JSONValue tooDeep = nestedArrays(10'000);
    EXPECT_THROW(tooDeep.serialized(), JSONError);
    EXPECT_EQ(tooDeep.prettyJSONString(), "{}");
}

TEST(JSONValueWriting, RoundTripsThroughBothStyles) {
    // The doubles sit at the edges of round-trip output: 5e-324 is the smallest positive double,
    // 1e-320 has reduced precision too, and 1.7976931348623157e308 is the largest finite one.
    // 123456789.0 and 1e16 are whole and must not come back as integers.
    const JSONValue values[] = {
        JSONValue::object({{"doubles", JSONValue::array({0.1, -0.0, 1e-320, 5e-324, 1.7976931348623157e308,
                                                         123456789.0, 1e16, 2.0 / 3.0})},
                           {"ints", JSONValue::array({std::numeric_limits<long long>::max(), -1})},
                           {"text", "line\nbreak \"quoted\" back\\slash /slash/ \xE6\x97\xA5\xE6\x9C\xAC"},
                           {"nested", JSONValue::object({{"", JSONValue::array({nullptr, false})}})}}),
        "",
        -0.0,
    };
    for (const JSONValue& value : values) {
        for (JSONWriteStyle style : {JSONWriteStyle::compact, JSONWriteStyle::pretty}) {
            JSONValue back = JSONValue::parse(value.serialized(style));
            EXPECT_EQ(back, value) << value.serialized(style);
            // == cannot tell the integer 1 from nothing else of its kind; the text shows each case.
            EXPECT_EQ(back.serialized(), value.serialized());
        }
    }
}

TEST(JSONValueWriting, HandlesAHundredMegabyteString) {
    std::string text(100u << 20, 'a');
    // Slashes go to 0, 4099, 8198 and so on; the step is odd, so they fall on changing offsets
    // within an eight-byte word.
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        text[i] = '/';
    }
    // Two bytes replace two, so the size stays the same. 12345 lies 48 past the slash at 12297, so
    // no slash is overwritten and the count below holds.
    text.replace(12345, 2, "\xC3\xA9");
    // Rounded up because offset 0 has a slash as well: 104,857,600 bytes hold 25,582 slashes, and
    // each takes one more byte when written.
    const std::size_t slashes = (text.size() + 4098) / 4099;
    JSONValue value(text);
    std::string written = value.serialized();
    EXPECT_EQ(written.size(), text.size() + 2 + slashes);
    JSONValue back = JSONValue::parse(written);
    // Drops the written text, over 100 MB, before the comparison, while text, value and back each
    // still hold a string of that size.
    written = std::string();
    ASSERT_NE(back.stringValue(), nullptr);
    EXPECT_TRUE(*back.stringValue() == text);
}

// The escaper as the writer's contract states it, one character at a time: what the fast writer
// must match byte for byte. A unit is one whole UTF-8 character or one stray byte.
std::string referenceEscaped(const std::vector<std::string>& units) {
    std::string out = "\"";
    for (const std::string& unit : units) {
        const unsigned char byte = static_cast<unsigned char>(unit[0]);
        // Whole characters are sorted out first: their lead byte is 0x80 or more as well and would
        // otherwise be taken for a stray one.
        if (unit.size() > 1) {
            out += unit;
        } else if (byte >= 0x80) {
            out += "\xEF\xBF\xBD"; // a stray byte is repaired
        } else if (byte == '"' || byte == '\\' || byte == '/') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') {
            out += '\\';
            out += byte == '\b' ? 'b' : byte == '\f' ? 'f' : byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            // 0x7F ends up here, being neither below 0x20 nor above 0x7F, and is copied as it is.
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

TEST(JSONValueWriting, EscapeDenseTextMatchesAReferenceEscaper) {
    std::vector<std::string> alphabet = {"\"",
                                         "\\",
                                         "/",
                                         "\n",
                                         "\t",
                                         "\r",
                                         "\b",
                                         "\f",
                                         " ",
                                         "a",
                                         "Z",
                                         "\x7F",
                                         "\xC3\xA9",
                                         "\xE6\x97\xA5",
                                         "\xF0\x9F\x98\x80"};
    for (int c = 0; c < 0x20; ++c) {
        // The form with a count is needed for 0: a C string holding just a NUL is empty, and the
        // unit would vanish from the text.
        alphabet.push_back(std::string(1, static_cast<char>(c)));
    }
    const std::vector<std::string> plain = {"a", "b", " ", "0"};
    // Raw generator output and % are used, with no distribution, and the standard fixes what
    // mt19937 returns, so the rounds do not depend on the standard library.
    std::mt19937 random(20261221);
    for (int round = 0; round < 3000; ++round) {
        // Lengths across the 8-, 16- and 32-byte steps of the writer, some escape-dense, some sparse,
        // a few with one byte that is not UTF-8 at all.
        const std::size_t length = random() % 200;
        // Density 1 draws every unit from the alphabet, 8 about one in eight. The others come from
        // plain, which needs no escapes, so the writer also meets long runs it can copy.
        const unsigned density = 1 + random() % 8;
        std::vector<std::string> units;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            units.push_back(random() % density == 0 ? alphabet[random() % alphabet.size()]
                                                    : plain[random() % plain.size()]);
        }
        // Rounds 9, 19, 29 and so on. The test of length also guards the remainder below, which is
        // undefined for a length of zero.
        const bool broken = round % 10 == 9 && length > 0;
        if (broken) {
            // FF occurs nowhere in UTF-8, so it stays one stray byte whatever stands beside it.
            units[random() % length] = "\xFF";
        }
        for (const std::string& unit : units) {
            // The writer gets the joined bytes and the reference gets the units, so the writer
            // alone has to find where characters begin and end.
            text += unit;
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << units.size() << " units");
        const std::string expected = referenceEscaped(units);
        // Asserted, so the first wrong round ends the test; the key and array checks after it rest
        // on the same expected text.
        ASSERT_EQ(JSONValue(text).serialized(), expected);
        // The same text as a key and inside a pretty document, after other output.
        EXPECT_EQ(JSONValue::object({{text, 1}}).serialized(), "{" + expected + ":1}");
        EXPECT_EQ(JSONValue::array({"x", text}).serialized(JSONWriteStyle::pretty),
                  "[\n  \"x\",\n  " + expected + "\n]");
        // A broken text is written with U+FFFD in place of FF and so cannot read back as itself.
        if (!broken) {
            EXPECT_EQ(JSONValue::parse(expected), JSONValue(text));
        }
    }
}

TEST(JSONValueWriting, PrettyTextEmbeddedAsAStringRoundTrips) {
    // A tool reply carries a pretty document as one string: escapes of escapes.
    JSONValue::Array items;
    for (int i = 0; i < 300; ++i) {
        items.push_back(JSONValue::object({{"path", "/a/b/" + std::to_string(i) + ".md"},
                                           {"title", "\"Quoted\"\tand\\back\nline \xC3\xA9"},
                                           {"n", i}}));
    }
    const JSONValue document = JSONValue::object({{"scripts", std::move(items)}});
    const std::string pretty = document.serialized(JSONWriteStyle::pretty);
    // Each escape in pretty is escaped once more here: a slash is \/ in pretty and \\\/ in the
    // serialized reply.
    const JSONValue reply =
        JSONValue::object({{"content", JSONValue::array({JSONValue::object({{"text", pretty}})})}});
    for (JSONWriteStyle style : {JSONWriteStyle::compact, JSONWriteStyle::pretty}) {
        const JSONValue back = JSONValue::parse(reply.serialized(style));
        const JSONValue* content = back.member("content");
        ASSERT_NE(content, nullptr);
        // The pointers lead into back, so back has to stay alive and unchanged while text is in
        // use.
        const std::string* text = content->arrayValue()->at(0).member("text")->stringValue();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(*text == pretty);
        EXPECT_EQ(JSONValue::parse(*text), document);
    }
}

// --- Reading files ---

// --- Equality and hashing ---

TEST(JSONValueEquality, IsStructural) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        JSONValue left;
        JSONValue right;
        bool equal;
    };
    const Case cases[] = {
        {"int and double differ", 1, 1.0, false},
        {"int and bool differ", 1, true, false},
        {"null equals null", nullptr, JSONValue(), true},
        {"zero and negative zero", 0.0, -0.0, true},
        {"NaN equals nothing", nan, nan, false},
        {"NaN inside arrays", JSONValue::array({nan}), JSONValue::array({nan}), false},
        {"strings", "a", "a", true},
        {"string and null", "", nullptr, false},
        {"objects regardless of order", JSONValue::object({{"a", 1}, {"b", 2}}),
         JSONValue::object({{"b", 2}, {"a", 1}}), true},
        {"objects with different keys", JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}}), false},
        {"objects with different values", JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 2}}),
         false},
        {"object with an extra key", JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 1}}),
         false},
        {"arrays in order", JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
        {"array prefix", JSONValue::array({1}), JSONValue::array({1, 2}), false},
        {"empty array and empty object", JSONValue::Array(), JSONValue::Object(), false},
        {"deep difference", JSONValue::array({JSONValue::object({{"k", JSONValue::array({1, "x"})}}), 3}),
         JSONValue::array({JSONValue::object({{"k", JSONValue::array({1, "y"})}}), 3}), false},
        {"deep equality", JSONValue::array({JSONValue::object({{"k", JSONValue::array({1, "x"})}}), 3}),
         JSONValue::array({JSONValue::object({{"k", JSONValue::array({1, "x"})}}), 3}), true},
        {"difference after a nested container", JSONValue::array({JSONValue::array({1}), 2}),
         JSONValue::array({JSONValue::array({1}), 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        // Both directions are tried, because a comparison that walks only the left side would miss
        // an extra key or element on the right.
        EXPECT_EQ(c.right == c.left, c.equal);
        // Equal values must share a hash, which needs care for 0.0 and -0.0: they are equal but
        // differ in their bits. Unequal values may collide, so nothing is asked of their hashes.
        if (c.equal) {
            EXPECT_EQ(c.left.hash(), c.right.hash());
            EXPECT_EQ(std::hash<JSONValue>{}(c.left), std::hash<JSONValue>{}(c.right));
        }
    }
}

TEST(JSONValueEquality, DeepValuesCompareAndHashWithoutExhaustingTheStack) {
    // Far beyond maxDepth, which limits reading and writing but not values in memory. Plain
    // recursion would need a stack frame or more for each level.
    const std::size_t depth = 20'000;
    JSONValue a = nestedArrays(depth);
    JSONValue b = nestedArrays(depth);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());

    // Follows the single element of each array down to the empty one at the bottom, so the change
    // is made at the deepest level, where a comparison that stopped early would miss it.
    JSONValue* innermost = &b;
    while (!innermost->arrayValue()->empty()) {
        innermost = &innermost->arrayValue()->front();
    }
    innermost->arrayValue()->push_back(1);
    EXPECT_FALSE(a == b);
}

TEST(JSONValueEquality, HashSetsFindEqualValues) {
    // 1, 1.0 and "1" are three different members, hence five in all. The look-ups then use equal
    // values in another form: the keys in the other order, and -0.0 for 0.0.
    std::unordered_set<JSONValue> set{JSONValue::object({{"a", 1}, {"b", "x"}}), 1, 1.0, "1", 0.0};
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(set.count(JSONValue::parse(R"({"b":"x","a":1})")), 1u);
    EXPECT_EQ(set.count(-0.0), 1u);
    EXPECT_EQ(set.count(2), 0u);
}

// --- Accessors ---

TEST(JSONValueAccessors, GiveThePayloadOfTheMatchingCaseOnly) {
    // member gives a null pointer for a missing key but a pointer to a null value for a key that
    // holds null, so the two can be told apart.
    const JSONValue object = JSONValue::object({{"a", 1}, {"n", nullptr}});
    ASSERT_NE(object.member("a"), nullptr);
    EXPECT_EQ(*object.member("a"), JSONValue(1));
    ASSERT_NE(object.member("n"), nullptr);
    EXPECT_TRUE(object.member("n")->isNull());
    EXPECT_EQ(object.member("b"), nullptr);
    EXPECT_EQ(JSONValue::array({1}).member("0"), nullptr);
    EXPECT_EQ(JSONValue("a").member("a"), nullptr);

    // The pointer leads into a temporary that lives until the end of the full expression, so it
    // can be read here but must not be kept.
    EXPECT_EQ(*JSONValue("s").stringValue(), "s");
    EXPECT_EQ(JSONValue(1).stringValue(), nullptr);
    EXPECT_EQ(JSONValue(JSONValue::Array()).objectValue(), nullptr);
    EXPECT_EQ(JSONValue(JSONValue::Object()).arrayValue(), nullptr);
    EXPECT_NE(JSONValue(JSONValue::Object()).objectValue(), nullptr);

    EXPECT_EQ(JSONValue(true).boolValue(), true);
    EXPECT_EQ(JSONValue(1).boolValue(), std::nullopt);
    EXPECT_EQ(JSONValue("true").boolValue(), std::nullopt);

    // An integer widens to a double, but digits in a string are not converted, just as 1 is not
    // taken for true above.
    EXPECT_EQ(JSONValue(4).doubleValue(), 4.0);
    EXPECT_EQ(JSONValue(2.5).doubleValue(), 2.5);
    EXPECT_EQ(JSONValue("4").doubleValue(), std::nullopt);

    EXPECT_EQ(JSONValue::parse("3").kind(), Kind::integer);
    EXPECT_EQ(JSONValue::parse("3.5").kind(), Kind::number);
}

TEST(JSONValueAccessors, IntValueTruncatesFiniteDoublesInRange) {
    // 2^63, one above the int64 maximum and exact as a double. Doubles just below it are 1024
    // apart, so nextafter gives 9223372036854774784, the largest that converts, while -2^63 is
    // still in range. In C++ a cast of a double out of range is undefined, so the range has to be
    // settled before converting.
    const double two63 = 9223372036854775808.0;
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {7, 7},
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {-two63, std::numeric_limits<std::int64_t>::min()},
        {two63, std::nullopt},
        {std::nextafter(two63, 0.0), 9223372036854774784},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"3", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // prettyJSONString is used because serialized would throw on the infinity and NaN rows.
        SCOPED_TRACE(c.value.prettyJSONString());
        EXPECT_EQ(c.value.intValue(), c.expected);
    }
}

TEST(JSONValueAccessors, MutableAccessBuildsInPlace) {
    JSONValue value = JSONValue::Object();
    (*value.objectValue())["list"] = JSONValue::Array();
    // A reference into value, so changes made through list show up in the serialized text; no
    // member is added to the object while it is in use.
    JSONValue& list = (*value.objectValue())["list"];
    list.arrayValue()->push_back("a");
    *list.arrayValue()->front().stringValue() += "/b";
    EXPECT_EQ(value.serialized(), R"({"list":["a\/b"]})");
    EXPECT_EQ(value.stringValue(), nullptr);
}

TEST(JSONValueObject, KeepsMembersInKeyOrderWhateverTheInsertionOrder) {
    // Unlike parse, where the last value of a repeated key wins, building from a list does not
    // overwrite.
    JSONValue::Object object{{"m", 1}, {"c", 2}, {"x", 3}, {"c", 4}};
    EXPECT_EQ(JSONValue(object).serialized(), R"({"c":2,"m":1,"x":3})"); // the first "c" is kept
    // emplace leaves an existing value alone, so m stays 1, while insert_or_assign replaces it, so
    // x becomes 6. The bool says whether a member was added, which is false in both cases.
    EXPECT_FALSE(object.emplace("m", 9).second);
    EXPECT_TRUE(object.emplace("a", 5).second);
    EXPECT_FALSE(object.insert_or_assign("x", 6).second);
    EXPECT_TRUE(object.insert_or_assign("n", 7).second);
    // Indexing adds a missing key with a null value, which is why p appears in the text below.
    EXPECT_TRUE(object["p"].isNull());
    EXPECT_EQ(object.erase("c"), 1u);
    EXPECT_EQ(object.erase("c"), 0u);
    EXPECT_EQ(JSONValue(object).serialized(), R"({"a":5,"m":1,"n":7,"p":null,"x":6})");
    EXPECT_EQ(object.at("n"), JSONValue(7));
    EXPECT_THROW(object.at("c"), std::out_of_range);
    EXPECT_EQ(object.find("b"), object.end());
    EXPECT_EQ(object.count("a"), 1u);
}

TEST(JSONValueObject, ReadsLargeObjectsInAnyKeyOrder) {
    // Keys in descending order, each repeated: sorting once keeps this fast, and the last value of
    // each key wins.
    constexpr int count = 50000;
    std::string json = "{";
    // Pass 0 writes each key with key * 10 and pass 1 with key * 10 + 1, so the last digit of a
    // value tells which pass it came from.
    for (int pass = 0; pass < 2; ++pass) {
        for (int key = count - 1; key >= 0; --key) {
            json += "\"k" + std::to_string(key) + "\":" + std::to_string(key * 10 + pass) + ",";
        }
    }
    // The last comma becomes the closing brace, since a trailing comma would be refused.
    json.back() = '}';
    const JSONValue value = JSONValue::parse(json);
    const JSONValue::Object& members = *value.objectValue();
    ASSERT_EQ(members.size(), static_cast<std::size_t>(count));
    // The order is that of the key's bytes, not of its number: k10 comes before k2.
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    // Both ends of the range and two keys between them; 12345 must give 123451, the value from
    // pass 1.
    for (int key : {0, 7, 12345, count - 1}) {
        EXPECT_EQ(members.at("k" + std::to_string(key)), JSONValue(key * 10 + 1));
    }
}

} // namespace
} // namespace morvane
