/*
 * Runs each decoder through one signature: bytes go in, and UTF-8 comes out, or an empty optional
 * when the bytes are refused. A table pins exact results, a second test covers every byte value
 * and compares the UTF-8 decoder with Unicode::isValidUTF8, and a third converts long text. The
 * tests share no state, but the second depends on Unicode for its validity checks and for counting
 * code points.
 */
#include "MorvaneCore/Text/TextDecoding.h"
#include "MorvaneCore/Text/Unicode.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace morvane {
namespace {

using namespace std::string_literals;

using Decoder = std::optional<std::string> (*)(std::string_view);

TEST(TextDecodingTests, EachDecoderAcceptsExactlyItsEncoding) {
    struct Case {
        const char* name;
        Decoder decode;
        std::string bytes;
        // An empty optional means refusal, which is not the same as empty text: no bytes at all
        // decode to "" as UTF-8, but are refused as UTF-16 because the mark is absent.
        std::optional<std::string> text;
    };
    // Inputs holding NUL need the s suffix, since a plain literal would end at its first NUL. Some
    // literals are split so that a hex escape does not swallow a following letter such as 'a'. In
    // the surrogate pair row, 3D D8 00 DE reads as D83D DE00, which gives 0x10000 + 0x3D * 0x400 +
    // 0x200 = U+1F600.
    const std::vector<Case> cases = {
        {"UTF-8 text", TextDecoding::utf8, "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"UTF-8 keeps a byte-order mark", TextDecoding::utf8, "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
        {"UTF-8 keeps NUL", TextDecoding::utf8, "a\0b"s, "a\0b"s},
        {"UTF-8 empty", TextDecoding::utf8, "", ""},
        {"UTF-8 refuses Latin-1", TextDecoding::utf8, "caf\xE9", std::nullopt},
        {"UTF-8 refuses an overlong form", TextDecoding::utf8, "\xC0\xAF", std::nullopt},
        {"UTF-8 refuses a surrogate", TextDecoding::utf8, "\xED\xA0\x80", std::nullopt},
        {"UTF-8 refuses beyond U+10FFFF", TextDecoding::utf8, "\xF4\x90\x80\x80", std::nullopt},
        {"UTF-8 refuses a truncated end", TextDecoding::utf8, "ok\xE2\x82", std::nullopt},

        {"UTF-16 little-endian", TextDecoding::utf16WithByteOrderMark,
         "\xFF\xFE"
         "a\0\xE9\0"s,
         "a\xC3\xA9"},
        {"UTF-16 big-endian", TextDecoding::utf16WithByteOrderMark, "\xFE\xFF\0a\0\xE9"s, "a\xC3\xA9"},
        {"UTF-16 surrogate pair", TextDecoding::utf16WithByteOrderMark, "\xFF\xFE\x3D\xD8\x00\xDE"s,
         "\xF0\x9F\x98\x80"},
        {"UTF-16 only the mark", TextDecoding::utf16WithByteOrderMark, "\xFE\xFF", ""},
        {"UTF-16 without the mark", TextDecoding::utf16WithByteOrderMark, "a\0b\0"s, std::nullopt},
        {"UTF-16 odd byte count", TextDecoding::utf16WithByteOrderMark,
         "\xFF\xFE"
         "a\0b"s,
         std::nullopt},
        {"UTF-16 unpaired high surrogate", TextDecoding::utf16WithByteOrderMark,
         "\xFF\xFE\x3D\xD8"
         "a\0"s,
         std::nullopt},
        {"UTF-16 unpaired low surrogate", TextDecoding::utf16WithByteOrderMark, "\xFE\xFF\xDE\x00"s,
         std::nullopt},
        {"UTF-16 empty", TextDecoding::utf16WithByteOrderMark, "", std::nullopt},

        {"Mac OS Roman letters", TextDecoding::macOSRoman, "Caf\x8E \xD2x\xD3 \xD1",
         "Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x94"},
        {"Mac OS Roman reads Windows-1252 e-acute as E-grave", TextDecoding::macOSRoman, "\xE9", "\xC3\x88"},
        {"ISO Latin 1", TextDecoding::isoLatin1, "caf\xE9 \x85", "caf\xC3\xA9 \xC2\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.bytes), c.text);
    }
}

// The import relies on these two accepting anything, and on the UTF-8 decoder agreeing with the
// rest of the system about what well-formed UTF-8 is.
TEST(TextDecodingTests, EightBitDecodersMapEveryByteAndUTF8AgreesWithTheValidator) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<char>(b));
    }
    for (const Decoder decode : {TextDecoding::macOSRoman, TextDecoding::isoLatin1}) {
        const std::optional<std::string> text = decode(everyByte);
        ASSERT_TRUE(text.has_value());
        // Validity comes before counting, because decodeNext also returns a code point for a bad
        // byte and the total would then prove little.
        ASSERT_TRUE(Unicode::isValidUTF8(*text));
        std::size_t codePoints = 0;
        // The loop header only counts; decodeNext itself moves i past each code point.
        for (std::size_t i = 0; i < text->size(); ++codePoints) {
            Unicode::decodeNext(*text, i);
        }
        EXPECT_EQ(codePoints, 256u); // one character per byte
    }

    // Every one- and two-byte sequence, and three-byte ones around the edges of the ranges.
    std::vector<std::string> samples;
    for (int a = 0; a < 256; ++a) {
        samples.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            samples.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // The second bytes sit on both sides of the limits that depend on the lead: E0 9F 80 is
    // overlong, while E0 A0 80 is U+0800. Each pair is tried with one and with two trailing bytes,
    // so truncated and overlong-by-one samples occur too.
    for (const int lead : {0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5}) {
        for (const int second : {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0}) {
            samples.push_back(std::string{static_cast<char>(lead), static_cast<char>(second), '\x80'});
            samples.push_back(
                std::string{static_cast<char>(lead), static_cast<char>(second), '\x80', '\x80'});
        }
    }
    for (const std::string& sample : samples) {
        const bool valid = Unicode::isValidUTF8(sample);
        const std::optional<std::string> decoded = TextDecoding::utf8(sample);
        // No sample is empty, so sample[0] exists. The cast through unsigned char prints the byte
        // as 0 to 255 instead of a negative number.
        ASSERT_EQ(decoded.has_value(), valid) << "bytes of length " << sample.size() << " starting "
                                              << static_cast<int>(static_cast<unsigned char>(sample[0]));
        if (decoded) {
            EXPECT_EQ(*decoded, sample);
        }
    }
}

TEST(TextDecodingTests, LongTextsConvertWhole) {
    // Larger than any internal buffer, with a multi-byte character straddling every power of two.
    std::string latin1;
    std::string utf8;
    for (int i = 0; i < 300000; ++i) {
        latin1 += i % 7 == 0 ? "\xE9" : "a";
        utf8 += i % 7 == 0 ? "\xC3\xA9" : "a";
    }
    EXPECT_EQ(TextDecoding::isoLatin1(latin1), utf8);
    EXPECT_EQ(TextDecoding::utf8(utf8), utf8);
    // A Latin-1 byte equals its code point, so following each one with a zero byte yields
    // little-endian UTF-16 units, matching the FF FE mark.
    std::string utf16 = "\xFF\xFE";
    for (const char c : latin1) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_EQ(TextDecoding::utf16WithByteOrderMark(utf16), utf8);
}

} // namespace
} // namespace morvane
