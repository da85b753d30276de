/*
 * Exercises the Unicode helpers on UTF-8 text, mostly by running tables of byte strings against
 * expected results written by hand. Malformed input runs through many of the tables: decoding
 * reads a bad byte as U+FFFD, functions that return slices keep the original bytes, and functions
 * that build new text write the replacement character. Two tests lean on ICU instead of fixed
 * answers, one by calling its break iterator and one by comparing two routes through the same
 * comparison function. No state passes between tests, so each can run alone.
 */
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvane {
namespace {

using namespace std::string_literals;

// Ends only because decodeNext moves i forward on every call, including on a bad byte, where it
// steps over that one byte.
std::vector<char32_t> decodeAll(std::string_view text) {
    std::vector<char32_t> codePoints;
    for (std::size_t i = 0; i < text.size();) {
        codePoints.push_back(Unicode::decodeNext(text, i));
    }
    return codePoints;
}

// Copies the views into owned strings, so that a result can be compared with a table's vector of
// std::string and printed when it differs.
std::vector<std::string> asStrings(const std::vector<std::string_view>& slices) {
    return {slices.begin(), slices.end()};
}

// --- UTF-8 ------------------------------------------------------------------------------------

TEST(UnicodeTests, DecodesWellFormedUTF8AndReadsEveryBadByteAsReplacement) {
    // One replacement stands for one bad byte, not for one bad sequence: the overlong E0 80 AF
    // gives three of them.
    constexpr char32_t bad = 0xFFFD;
    struct Case {
        const char* name;
        std::string text;
        std::vector<char32_t> codePoints;
        bool valid;
        // A replacement counts as one UTF-16 unit and a code point above U+FFFF as two. The
        // truncated F0 9F 98 before 'a' therefore has length 3 + 1 = 4, while the complete F0 9F
        // 98 80 has length 2.
        std::size_t utf16Length;
    };
    // After a bad byte, decoding starts again at the very next byte. In C3 C3 A9 the first C3
    // lacks a continuation and is replaced, but the second still pairs with A9 to give U+00E9;
    // skipping two bytes at once would lose it.
    const std::vector<Case> cases = {
        {"ASCII", "aZ~", {'a', 'Z', '~'}, true, 3},
        {"two-byte", "\xC3\xA9", {0xE9}, true, 1},
        {"three-byte", "\xE2\x82\xAC", {0x20AC}, true, 1},
        {"four-byte", "\xF0\x9F\x98\x80", {0x1F600}, true, 2},
        {"highest scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF}, true, 2},
        {"NUL", "a\0b"s, {'a', 0, 'b'}, true, 3},
        {"overlong slash", "\xC0\xAF", {bad, bad}, false, 2},
        {"overlong three-byte", "\xE0\x80\xAF", {bad, bad, bad}, false, 3},
        {"surrogate", "\xED\xA0\x80", {bad, bad, bad}, false, 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}, false, 4},
        {"truncated at the end", "a\xE2\x82", {'a', bad, bad}, false, 3},
        {"truncated before ASCII",
         "\xF0\x9F\x98"
         "a",
         {bad, bad, bad, 'a'},
         false,
         4},
        {"lone continuation", "\x80x", {bad, 'x'}, false, 2},
        {"invalid lead bytes", "\xF5\xFF\xFE", {bad, bad, bad}, false, 3},
        {"good after bad", "\xC3\xC3\xA9", {bad, 0xE9}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(c.text), c.codePoints);
        EXPECT_EQ(Unicode::isValidUTF8(c.text), c.valid);
        EXPECT_EQ(Unicode::utf16Length(c.text), c.utf16Length);
        // The expected value is worked out byte by byte from the text, so it does not depend on
        // the faster scan. The cast matters where char is signed, as a high byte would otherwise
        // be negative and pass for ASCII.
        EXPECT_EQ(Unicode::isASCII(c.text), std::all_of(c.text.begin(), c.text.end(), [](char ch) {
                      return static_cast<unsigned char>(ch) < 0x80;
                  }));
    }
    // Long ASCII runs go through the word-at-a-time scan; the one high byte must still be seen.
    for (std::size_t at = 0; at < 40; ++at) {
        // Forty bytes span several machine words, and the high byte visits every position, so the
        // start, the inside and the tail of the scan are all covered. C3 followed by 'a' or by the
        // end is also malformed, which is why both checks expect false.
        std::string text(40, 'a');
        text[at] = '\xC3';
        EXPECT_FALSE(Unicode::isASCII(text)) << at;
        EXPECT_FALSE(Unicode::isValidUTF8(text)) << at;
    }
}

TEST(UnicodeTests, AppendsUTF8AndReplacesWhatIsNotAScalarValue) {
    // The values sit at the edges of the encoded lengths: U+07FF is the last with two bytes,
    // U+0800 the first with three, U+FFFF the last with three and U+10000 the first with four. A
    // surrogate and a value past U+10FFFF both come out as EF BF BD.
    const std::pair<char32_t, std::string> cases[] = {
        {'A', "A"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [codePoint, bytes] : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(codePoint));
        // Starting from a non-empty string shows that the function appends and leaves what is
        // already there.
        std::string out = "<";
        Unicode::appendUTF8(out, codePoint);
        EXPECT_EQ(out, "<" + bytes);
        // Only scalar values survive the round trip. 0xD800 was written as U+FFFD, so decoding its
        // bytes cannot return the original value.
        if (codePoint < 0xD800 || (codePoint > 0xDFFF && codePoint <= 0x10FFFF)) {
            EXPECT_EQ(decodeAll(bytes), std::vector<char32_t>{codePoint});
        }
    }
}

// --- Characters -------------------------------------------------------------------------------

TEST(UnicodeTests, SplitsExtendedGraphemeClusters) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> characters;
    };
    // Several rows show that ASCII bytes cannot simply be cut one by one: CR LF stays whole, a
    // following mark joins its letter, and U+0600 takes in the digit after it. Regional indicators
    // pair off from the left, so four of them make two flags. A mark cannot attach to a line break
    // and stands alone there, but it does attach to an invalid byte.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"ASCII", "ab c", {"a", "b", " ", "c"}},
        {"CR LF is one character", "a\r\nb", {"a", "\r\n", "b"}},
        {"LF CR is two", "\n\r", {"\n", "\r"}},
        {"CR CR LF", "\r\r\n", {"\r", "\r\n"}},
        {"combining mark", "e\xCC\x81x", {"e\xCC\x81", "x"}},
        {"two marks after ASCII amid ASCII",
         "ab\xCC\x81\xCC\xA3"
         "cd",
         {"a", "b\xCC\x81\xCC\xA3", "c", "d"}},
        {"mark after CR LF stands alone", "\r\n\xCC\x81", {"\r\n", "\xCC\x81"}},
        {"flags",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
         {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}},
        {"family with ZWJ",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "!"}},
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
        {"Hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"}},
        {"prepend joins the ASCII digit after it",
         "\xD8\x80"
         "12",
         {"\xD8\x80"
          "1",
          "2"}},
        {"invalid byte then a mark", "a\xFF\xCC\x81", {"a", "\xFF\xCC\x81"}},
        {"truncated sequence is one character per byte", "x\xE2\x82", {"x", "\xE2", "\x82"}},
        {"lone continuation bytes", "\x80\x80", {"\x80", "\x80"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slices = Unicode::characters(c.text);
        EXPECT_EQ(asStrings(slices), c.characters);
        EXPECT_EQ(Unicode::characterCount(c.text), c.characters.size());
        // Slices are views into the text itself, back to back.
        const char* expected = c.text.data();
        // The comparison is of addresses, not of text, so a slice of a copy would fail even with
        // equal bytes. Advancing by each slice's size also rules out gaps and overlaps.
        for (const auto slice : slices) {
            EXPECT_EQ(slice.data(), expected);
            expected += slice.size();
        }
        std::string prefix;
        // Goes one past the number of characters, where the whole text is expected back. For "e",
        // U+0301, "x" the prefixes for counts 0 to 3 are 0, 3, 4 and 4 bytes long.
        for (std::size_t count = 0; count <= c.characters.size() + 1; ++count) {
            const auto cut = Unicode::characterPrefix(c.text, count);
            EXPECT_EQ(cut, prefix) << count;
            // Even an empty prefix must point at the start of the text rather than at some other
            // empty string.
            EXPECT_EQ(cut.data(), c.text.data());
            // The expected prefix grows after the check, so at each turn it holds exactly the
            // first count characters; the guard stops the read at the end of the list.
            if (count < c.characters.size()) {
                prefix += c.characters[count];
            }
        }
    }
}

// Our results against ICU's own over the whole text: the UTF-16 length, the number of
// characters and where each one ends.
TEST(UnicodeTests, AgreesWithICUOnLengthsAndCharacterBoundaries) {
    const std::string samples[] = {
        "plain ASCII, nothing else",
        "line one\r\nline two\n\rline three\r",
        "caf\xC3\xA9 cafe\xCC\x81 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D",
        "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8\xF0\x9F\x87\xAC",
        "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x9A\x80 rocket "
        "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",
        "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 world",
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE4\xB8\xAD\xE6\x96\x87 "
        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
        "Z\xCD\x91\xCD\x92\xCD\x93"
        "a\xCC\x8A\xCC\xA5l\xCC\xBAg\xCD\x95o a b",
        "x\r\n\xCC\x81y \xE2\x80\x8D\xF0\x9F\x98\x80\xE2\x80\x8D a\xE2\x80\x8D"
        "b",
        "1\xEF\xB8\x8F\xE2\x83\xA3 #\xEF\xB8\x8F\xE2\x83\xA3 \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBF!",
    };
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the result independent of the machine's language settings. The caller
    // owns the iterator that ICU creates, hence the unique_ptr.
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A fatal check, since the loop below must not use an iterator whose creation failed.
    ASSERT_TRUE(U_SUCCESS(status));
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample);
        // The comparison needs well-formed samples: ICU can turn a whole truncated sequence into
        // one U+FFFD where decodeNext gives one per byte, and the lengths would then differ for
        // that reason alone.
        ASSERT_TRUE(Unicode::isValidUTF8(sample));
        const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(sample);
        EXPECT_EQ(Unicode::utf16Length(sample), static_cast<std::size_t>(utf16.length()));

        // The iterator keeps a reference to this string, so utf16 must stay alive and unchanged
        // while the boundaries are read. Setting the next sample replaces the reference and starts
        // again from the beginning.
        iterator->setText(utf16);
        std::vector<std::size_t> icuEnds;
        // The first call to next() returns the end of the first character, so offset 0 is not
        // recorded. The sample of five regional indicators, two units each, gives 4, 8 and 10: two
        // flags and one indicator left over.
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
            icuEnds.push_back(static_cast<std::size_t>(end));
        }
        std::vector<std::size_t> ourEnds;
        std::size_t position = 0;
        for (const auto character : Unicode::characters(sample)) {
            // ICU reports offsets in UTF-16 units while our slices are UTF-8, so each slice is
            // measured in UTF-16 units and added up before the two lists can be compared.
            position += Unicode::utf16Length(character);
            ourEnds.push_back(position);
        }
        EXPECT_EQ(ourEnds, icuEnds);
        EXPECT_EQ(Unicode::characterCount(sample), icuEnds.size());
    }
}

// --- Character classes ----------------------------------------------------------------------

TEST(UnicodeTests, ClassifiesCodePoints) {
    struct Case {
        const char* name;
        char32_t codePoint;
        // trimSet is the expectation for isWhiteSpaceOrLineBreak. It equals whiteSpace in every
        // row here, whereas spaceOrTab leaves out the characters that break lines or pages, such
        // as line feed, form feed and U+2028.
        bool letter, number, whiteSpace, trimSet, spaceOrTab;
    };
    // Letter and number do not exclude each other: the Roman numeral U+216B and the ideograph
    // U+4E09 are both. A combining mark is neither, and the zero-width space is not white space in
    // any of the three senses.
    const Case cases[] = {
        {"a", 'a', true, false, false, false, false},
        {"Z", 'Z', true, false, false, false, false},
        {"digit", '7', false, true, false, false, false},
        {"underscore", '_', false, false, false, false, false},
        {"space", ' ', false, false, true, true, true},
        {"tab", '\t', false, false, true, true, true},
        {"line feed", '\n', false, false, true, true, false},
        {"carriage return", '\r', false, false, true, true, false},
        {"form feed", '\f', false, false, true, true, false},
        {"unit separator", 0x1F, false, false, false, false, false},
        {"next line", 0x85, false, false, true, true, false},
        {"no-break space", 0xA0, false, false, true, true, true},
        {"ogham space", 0x1680, false, false, true, true, true},
        {"em space", 0x2003, false, false, true, true, true},
        {"zero-width space", 0x200B, false, false, false, false, false},
        {"line separator", 0x2028, false, false, true, true, false},
        {"paragraph separator", 0x2029, false, false, true, true, false},
        {"ideographic space", 0x3000, false, false, true, true, true},
        {"e acute", 0xE9, true, false, false, false, false},
        {"sharp s", 0xDF, true, false, false, false, false},
        {"ideograph", 0x4E2D, true, false, false, false, false},
        {"combining acute", 0x301, false, false, false, false, false},
        {"Arabic-Indic three", 0x663, false, true, false, false, false},
        {"one half", 0xBD, false, true, false, false, false},
        {"superscript two", 0xB2, false, true, false, false, false},
        {"Roman numeral twelve", 0x216B, true, true, false, false, false},
        {"CJK ideograph with a numeric value", 0x4E09, true, true, false, false, false},
        {"mathematical bold A", 0x1D400, true, false, false, false, false},
        {"emoji", 0x1F600, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unicode::isLetter(c.codePoint), c.letter);
        EXPECT_EQ(Unicode::isNumber(c.codePoint), c.number);
        EXPECT_EQ(Unicode::isWhiteSpace(c.codePoint), c.whiteSpace);
        EXPECT_EQ(Unicode::isWhiteSpaceOrLineBreak(c.codePoint), c.trimSet);
        EXPECT_EQ(Unicode::isSpaceOrTab(c.codePoint), c.spaceOrTab);
    }
}

TEST(UnicodeTests, TellsUpperAndLowerCaseCharacters) {
    struct Case {
        const char* name;
        // A string and not a code point, because one character may take several: "E" followed by
        // U+0301 has to count as upper case just like the single U+00C9.
        std::string character;
        bool upper, lower;
    };
    // Having a case does not depend on having a one-to-one partner: the ff ligature is lower case
    // and the circled A upper case. The title-case U+01C5 is neither, so upper and lower are not
    // opposites and both need an expectation.
    const Case cases[] = {
        {"A", "A", true, false},
        {"a", "a", false, true},
        {"digit", "1", false, false},
        {"E acute", "\xC3\x89", true, false},
        {"e acute", "\xC3\xA9", false, true},
        {"decomposed E acute", "E\xCC\x81", true, false},
        {"decomposed e acute", "e\xCC\x81", false, true},
        {"sharp s", "\xC3\x9F", false, true},
        {"capital sigma", "\xCE\xA3", true, false},
        {"title-case Dz", "\xC7\x85", false, false},
        {"ff ligature", "\xEF\xAC\x80", false, true},
        {"ideograph", "\xE4\xB8\xAD", false, false},
        {"circled A (Uppercase property, no case pair)", "\xE2\x92\xB6", true, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unicode::isUppercaseCharacter(c.character), c.upper);
        EXPECT_EQ(Unicode::isLowercaseCharacter(c.character), c.lower);
    }
}

// --- Trimming -------------------------------------------------------------------------------

TEST(UnicodeTests, TrimsTheTwoSetsFromBothEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
        std::string trimmedSpacesAndTabs;
    };
    // The narrower trim stops at the first line break from either side: " \n\t " shrinks to "\n",
    // and a text ending in form feed loses nothing at its end. Trimming from the back has to
    // recognise whole code points, because a lone A0 byte is not the no-break space, which is C2
    // A0. A mark after a space is itself the last code point, so the space before it stays.
    const std::vector<Case> cases = {
        {"nothing to trim", "a b", "a b", "a b"},
        {"ASCII white space and line breaks", " \t\r\n a b \n\r\v\f", "a b", "\r\n a b \n\r\v\f"},
        {"only white space", " \n\t ", "", "\n"},
        {"empty", "", "", ""},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80x\xE3\x80\x80\xC2\xA0", "x", "x"},
        {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x", "\xE2\x80\xA8x\xE2\x80\xA9"},
        {"next line", "\xC2\x85x\xC2\x85", "x", "\xC2\x85x\xC2\x85"},
        {"zero-width space stays", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
         "\xE2\x80\x8Bx\xE2\x80\x8B"},
        {"inner white space stays", "\ta \xC2\xA0 b\t", "a \xC2\xA0 b", "a \xC2\xA0 b"},
        {"bad byte is not white space", " \xFF ", "\xFF", "\xFF"},
        {"a continuation byte alone is not a no-break space", "x \xA0", "x \xA0", "x \xA0"},
        {"truncated lead byte at the end", " x\xC2", "x\xC2", "x\xC2"},
        {"combining mark after a space stays", "x \xCC\x81", "x \xCC\x81", "x \xCC\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto all = Unicode::trimmed(c.text);
        const auto spaces = Unicode::trimmedSpacesAndTabs(c.text);
        EXPECT_EQ(all, c.trimmed);
        EXPECT_EQ(spaces, c.trimmedSpacesAndTabs);
        // Both results must be views inside the original text, even when everything was trimmed
        // away. They are therefore usable only as long as that text lives.
        for (const auto slice : {all, spaces}) {
            EXPECT_GE(slice.data(), c.text.data());
            EXPECT_LE(slice.data() + slice.size(), c.text.data() + c.text.size());
        }
    }
}

// --- Equality and comparison ----------------------------------------------------------------

TEST(UnicodeTests, CanonicalEquivalence) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal;
    };
    // Equivalence covers spelling, not looks: a precomposed letter equals its decomposed form, and
    // marks below and above may come in either order. The fi ligature differs from "fi" because it
    // has only a compatibility mapping.
    const Case cases[] = {
        {"same ASCII", "Title", "Title", true},
        {"ASCII differing in case", "Title", "title", false},
        {"precomposed and decomposed", "Caf\xC3\xA9", "Cafe\xCC\x81", true},
        {"angstrom sign and A with ring", "\xE2\x84\xAB", "\xC3\x85", true},
        {"Kelvin sign and K", "\xE2\x84\xAA", "K", true},
        {"marks in either order below and above", "q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3", true},
        {"compatibility is not canonical", "\xEF\xAC\x81", "fi", false},
        {"different accents", "\xC3\xA9", "\xC3\xA8", false},
        {"accent against none", "\xC3\xA9", "e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unicode::canonicallyEqual(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer, so a shortcut taken for one side only
        // would show up here.
        EXPECT_EQ(Unicode::canonicallyEqual(c.b, c.a), c.equal);
    }
    EXPECT_EQ(Unicode::nfc("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(Unicode::nfc("\xE2\x84\xAA"), "K");
    // A bad byte becomes U+FFFD and does not stop the work: the "e" and mark after it are still
    // composed into U+00E9.
    EXPECT_EQ(Unicode::nfc("a\xFF"
                           "e\xCC\x81"),
              "a\xEF\xBF\xBD\xC3\xA9");
}

TEST(UnicodeTests, CaseInsensitiveCompareFoldsCaseButKeepsAccents) {
    struct Case {
        const char* name;
        std::string a, b;
        // Compared exactly, so the function has to return -1, 0 or 1 and not just a value with the
        // right sign.
        int expected;
    };
    // Folding may change the length, so texts of different sizes can be equal: sharp s folds to
    // "ss" and matches "SS". The last row tells code point order from UTF-16 unit order: U+1F600
    // begins with the unit D83D, which is below FF61, yet the code point is the greater one.
    const Case cases[] = {
        {"ASCII case", "Hello World", "hELLO wORLD", 0},
        {"ASCII order", "apple", "Banana", -1},
        {"folded before compared", "_", "A", -1}, // '_' < 'a', although 'A' < '_' in bytes
        {"prefix first", "ab", "ABC", -1},
        {"empty", "", "", 0},
        {"empty first", "", "a", -1},
        {"accented case", "\xC3\x89L\xC3\x88VE", "\xC3\xA9l\xC3\xA8ve", 0},
        {"accents significant", "\xC3\xA9", "e", 1},
        {"full folding of sharp s",
         "Stra\xC3\x9F"
         "e",
         "STRASSE", 0},
        {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", 0},
        {"canonically equivalent", "Caf\xC3\x89", "cafe\xCC\x81", 0},
        {"Kelvin sign",
         "\xE2\x84\xAA"
         "elvin",
         "kelvin", 0},
        {"code point order beyond the BMP", "\xF0\x9F\x98\x80", "\xEF\xBD\xA1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unicode::caseInsensitiveCompare(c.a, c.b), c.expected);
        // Reversing the arguments must flip the sign exactly, as sorting with this comparison
        // would need; a zero stays zero.
        EXPECT_EQ(Unicode::caseInsensitiveCompare(c.b, c.a), -c.expected);
        EXPECT_EQ(Unicode::caseInsensitiveEqual(c.a, c.b), c.expected == 0);
    }
}

// The ASCII loop must order exactly as ICU does: the same pairs behind a common non-ASCII
// prefix take ICU's path and must order alike.
TEST(UnicodeTests, CaseInsensitiveCompareOfASCIIAgreesWithTheICUPath) {
    // Many of the pairs set letters against '[', ']', '_' and '`', which lie between 'Z' and 'a'
    // in ASCII. There the direction of folding decides the order: 'Z' folded to 'z' (0x7A) comes
    // after '_' (0x5F), while unfolded 'Z' (0x5A) comes before it.
    const std::pair<std::string, std::string> pairs[] = {
        {"abc", "ABD"}, {"A_", "a]"}, {"Z", "_"},   {"[", "a"},     {"`", "A"},          {"a", "a "},
        {"0", "A"},     {"~", "z"},   {"Aa", "aA"}, {"\x01", "\t"}, {"hello", "HELLO!"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " | " + b);
        const std::string prefix = "\xC3\xA9";
        // Only agreement is checked here, not the value itself; the table in the test above fixes
        // actual results for ASCII pairs.
        EXPECT_EQ(Unicode::caseInsensitiveCompare(a, b),
                  Unicode::caseInsensitiveCompare(prefix + a, prefix + b));
    }
}

TEST(UnicodeTests, FoldsDiacritics) {
    // Marks go only where canonical decomposition exposes them, so the angstrom sign U+212B ends
    // up as a plain "A", and a letter with two marks loses both. Hangul syllables also decompose
    // canonically, so their parts must be joined again for the text to come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"\xC3\x9Cn\xC3\xAF"
         "c\xC3\xB6"
         "d\xC3\xA9",
         "Unicode"},
        {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e",
         "Creme brulee"},
        {"\xE2\x84\xAB"
         "ngstr\xC3\xB6m",
         "Angstrom"},
        {"Vi\xE1\xBB\x87t", "Viet"},
        {"e\xCC\x81\xCC\xA3", "e"},
        {"plain ASCII", "plain ASCII"},
        {"\xC3\xB8 \xC3\x9F \xEF\xAC\x81",
         "\xC3\xB8 \xC3\x9F \xEF\xAC\x81"},                       // no decomposition, nothing to drop
        {"\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD"}, // Hangul keeps its syllables
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& [text, folded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Unicode::foldDiacritics(text), folded);
    }
}

TEST(UnicodeTests, MapsCaseFullyAndInContext) {
    struct Case {
        const char* name;
        std::string text, lower, upper;
    };
    // Mapping may lengthen the text, as when sharp s becomes "SS", so it cannot be done in place
    // or one code point for one. It also looks at neighbours: a capital sigma ending a word
    // becomes U+03C2, while the one starting the next word becomes U+03C3. A bad byte is replaced
    // in both directions, and the letters around it are still mapped.
    const Case cases[] = {
        {"ASCII", "Hello, World 42!", "hello, world 42!", "HELLO, WORLD 42!"},
        {"accents", "\xC3\x80\xC3\xA9\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE", "\xC3\x80\xC3\x89\xC3\x8E"},
        {"sharp s grows",
         "stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"ligature grows", "\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},
        {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x9F",
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCF\x83\xCE\xBF",
         "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x9F"},
        {"dotted capital I in the root locale", "\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
        {"beyond the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        {"bad byte",
         "A\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         "A\xEF\xBF\xBD"
         "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both mappings start from the original text, because one does not undo the other:
        // lowering "STRASSE" would not bring the sharp s back.
        EXPECT_EQ(Unicode::lowercased(c.text), c.lower);
        EXPECT_EQ(Unicode::uppercased(c.text), c.upper);
    }
}

} // namespace
} // namespace morvane
