/*
 * Pins the exact output of three text encoders: Base64, percent-encoding with a choice of kept
 * characters, and quoting of a shell word.
 */
#include "MorvaneMCP/ClientSetup/detail/InstallTextEncoding.h"

#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

using namespace InstallTextEncoding;

TEST(InstallTextEncodingTests, Base64FollowsRFC4648) {
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which shows the standard
    // alphabet with `+` and `/`. The two zero bytes need an explicit length, because a literal
    // would end at the first one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(base64Encoded(bytes), expected);
    }
}

TEST(InstallTextEncodingTests, PercentEncodingKeepsOnlyItsSet) {
    struct Case {
        std::string text;
        QueryCharacters set;
        std::string expected;
    };
    // The two sets differ in both directions: `withoutDelimiters` keeps `/` but escapes `&`,
    // `withoutBase64` does the reverse. Text outside ASCII is escaped byte by byte in UTF-8.
    const Case cases[] = {
        {R"({"a":["\/x"],"b":1})", QueryCharacters::withoutDelimiters,
         "%7B%22a%22:%5B%22%5C/x%22%5D,%22b%22:1%7D"},
        {"#&+= ?@!$'()*;~._-", QueryCharacters::withoutDelimiters, "%23%26%2B%3D%20?@!$'()*;~._-"},
        {"ab+/cd==", QueryCharacters::withoutBase64, "ab%2B%2Fcd%3D%3D"},
        {"&?:,", QueryCharacters::withoutBase64, "&?:,"},
        {"caf\u00e9", QueryCharacters::withoutDelimiters, "caf%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentEncoded(c.text, c.set), c.expected);
    }
}

TEST(InstallTextEncodingTests, ShellQuotingOnlyWhereAShellWouldSplitOrExpand) {
    // Nothing can be escaped inside single quotes, so an apostrophe becomes `'\''`: close, escaped
    // quote, reopen. An empty word needs `''` or it would vanish from the command line.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/.local/bin/morvane-mcp", "/home/u/.local/bin/morvane-mcp"},
        {"/a_b@c%d+e=f:g,h.i/-j", "/a_b@c%d+e=f:g,h.i/-j"},
        {"/home/my user/bin", "'/home/my user/bin'"},
        {"/it's/bin", "'/it'\\''s/bin'"},
        {"/x/$(rm -rf ~)", "'/x/$(rm -rf ~)'"},
        {"~/bin", "'~/bin'"},
        {"", "''"},
    };
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(shellQuoted(word), expected);
    }
}

} // namespace
} // namespace morvane
