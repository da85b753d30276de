/*
 * Checks the Unicode helpers, from UTF-8 decoding and grapheme clusters to trimming, comparison,
 * searching and case mapping. Most tests walk a table of named cases with fixed answers. Where
 * ASCII text may take a shorter route, the same question is also put to ICU, either behind a
 * non-ASCII prefix or by calling the detail function directly, and the two answers must agree.
 * Tests that depend on the locale share a fixture, because ICU's default locale belongs to the
 * whole process and must be put back.
 */
#include "MorvaneCore/Platform/Unicode.h"

#include <algorithm>
#include <cctype>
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

// decodeNext advances i itself and has to move past bad bytes too, or this loop would not end.
// Empty text gives an empty list.
std::vector<char32_t> decodeAll(std::string_view text) {
    std::vector<char32_t> codePoints;
    for (std::size_t i = 0; i < text.size();) {
        codePoints.push_back(Unicode::decodeNext(text, i));
    }
    return codePoints;
}

// Copies the contents so they can be compared with a list of strings. Where the slices point is
// lost here and has to be checked separately.
std::vector<std::string> asStrings(const std::vector<std::string_view>& slices) {
    return {slices.begin(), slices.end()};
}

// --- UTF-8 ------------------------------------------------------------------------------------

TEST(UnicodeTests, DecodesWellFormedUTF8AndReadsEveryBadByteAsReplacement) {
    // U+FFFD, the replacement character. Each bad byte yields one of its own: F0 9F 98 before an
    // "a" gives three, not one for the whole broken sequence, and the "a" is still read as itself.
    constexpr char32_t bad = 0xFFFD;
    struct Case {
        const char* name;
        std::string text;
        std::vector<char32_t> codePoints;
        bool valid;
        // Counts two units for a code point above U+FFFF and one for any other, replacements
        // included. The emoji therefore counts 2, while the four bad bytes beyond U+10FFFF count
        // 4.
        std::size_t utf16Length;
    };
    // In "good after bad", the first C3 lacks its continuation byte and is replaced alone;
    // decoding goes on at the very next byte and still finds the e-acute in C3 A9. Skipping two
    // bytes after an error would lose it.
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
        // The expected answer comes from a plain byte-by-byte check. Without the cast, bytes from
        // 0x80 up would be negative where char is signed, and would pass as less than 0x80.
        EXPECT_EQ(Unicode::isASCII(c.text), std::all_of(c.text.begin(), c.text.end(), [](char ch) {
                      return static_cast<unsigned char>(ch) < 0x80;
                  }));
    }
    // Long ASCII runs go through the word-at-a-time scan; the one high byte must still be seen.
    for (std::size_t at = 0; at < 40; ++at) {
        // Forty bytes hold several machine words, and the high byte visits each position in turn,
        // so no place within a word can be overlooked. A C3 followed by an "a" or by the end is
        // also not valid UTF-8, which is why both checks must fail.
        std::string text(40, 'a');
        text[at] = '\xC3';
        EXPECT_FALSE(Unicode::isASCII(text)) << at;
        EXPECT_FALSE(Unicode::isValidUTF8(text)) << at;
    }
}

TEST(UnicodeTests, AppendsUTF8AndReplacesWhatIsNotAScalarValue) {
    // The values lie at the edges where the encoded length changes: 0x7FF is the last of two
    // bytes, 0x800 the first of three and 0x10000 the first of four. A surrogate and a value past
    // 0x10FFFF are written as EF BF BD, the replacement character.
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
        // Starting with some text shows that the bytes are added to the string and do not replace
        // it.
        std::string out = "<";
        Unicode::appendUTF8(out, codePoint);
        EXPECT_EQ(out, "<" + bytes);
        // Only scalar values survive the way back. The other two were written as U+FFFD and would
        // decode to that.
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
    // Regional indicators pair up from the left, so four of them make two flags. CR LF stays
    // together, but a mark after it cannot attach to a line break and stands alone. An invalid
    // byte behaves like the replacement character, so a mark does attach to it, while the two
    // bytes of a truncated sequence remain two characters.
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
        // Each slice has to start where the one before ended, so no byte is dropped or handed out
        // twice.
        for (const auto slice : slices) {
            EXPECT_EQ(slice.data(), expected);
            expected += slice.size();
        }
        std::string prefix;
        // Goes one past the number of characters, where the whole text must come back. For
        // "a\r\nb" the expected prefixes are "", "a", "a\r\n", "a\r\nb" and once more "a\r\nb".
        for (std::size_t count = 0; count <= c.characters.size() + 1; ++count) {
            const auto cut = Unicode::characterPrefix(c.text, count);
            EXPECT_EQ(cut, prefix) << count;
            // Even an empty prefix has to be a view at the start of the text, which comparing the
            // contents alone would not show.
            EXPECT_EQ(cut.data(), c.text.data());
            // The prefix stops growing once the characters run out; without this the last rounds
            // would read past the end of the list.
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
    // The root locale gives the general cluster rules without any language's additions. The caller
    // owns the iterator that ICU creates, hence the unique_ptr.
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample);
        ASSERT_TRUE(Unicode::isValidUTF8(sample));
        const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(sample);
        EXPECT_EQ(Unicode::utf16Length(sample), static_cast<std::size_t>(utf16.length()));

        // ICU's iterator refers to this string while it walks, so the string must stay alive and
        // unchanged until the loop is done.
        iterator->setText(utf16);
        std::vector<std::size_t> icuEnds;
        // next() gives the end of each character as a UTF-16 offset; the start of the text, 0, is
        // not among them.
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
            icuEnds.push_back(static_cast<std::size_t>(end));
        }
        std::vector<std::size_t> ourEnds;
        std::size_t position = 0;
        for (const auto character : Unicode::characters(sample)) {
            // Our slices are UTF-8, so their lengths are turned into UTF-16 units and added up
            // before they can be compared. "e", a combining acute and "x" give the ends 2 and 3,
            // although the slices are three bytes and one byte long.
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
        bool letter, number, whiteSpace, trimSet, spaceOrTab;
    };
    // The classes are not exclusive: the Roman numeral twelve and U+4E09 are both letter and
    // number. The white-space and trim columns agree in every row but test two separate functions.
    // The last column leaves out line breaks and paragraph breaks, yet takes in no-break, ogham,
    // em and ideographic spaces.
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
        // One user-visible character, which may consist of several code points: E followed by a
        // combining acute must count as upper case just like the single code point.
        std::string character;
        bool upper, lower;
    };
    // Not being upper case does not make a character lower case: digits, ideographs, the empty
    // string and the title-case Dz are neither. Sharp s and the ff ligature are lower case
    // although their capitals are two letters long.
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
    // In the second row, trimming spaces and tabs takes the leading space and tab, then stops at
    // the CR; at the other end the form feed stops it at once. In " \n\t " the same trim leaves
    // just the line feed.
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
        // Trimming from the end has to recognise whole code points. A lone A0 byte is the second
        // half of a no-break space, but without its C2 it is a bad byte and stays.
        const auto spaces = Unicode::trimmedSpacesAndTabs(c.text);
        EXPECT_EQ(all, c.trimmed);
        EXPECT_EQ(spaces, c.trimmedSpacesAndTabs);
        // Both results must lie within the original text, also when nothing is left of it.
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
    // Marks that sit at different places, such as a dot below and a dot above, have a fixed
    // canonical order, so both spellings of the q are equal. Two marks at the same place would
    // keep their order. The fi ligature is related to its letters by compatibility only, so it
    // differs from "fi".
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
        // Equality must not depend on which side holds the decomposed form.
        EXPECT_EQ(Unicode::canonicallyEqual(c.b, c.a), c.equal);
    }
    EXPECT_EQ(Unicode::nfc("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(Unicode::nfc("\xE2\x84\xAA"), "K");
    // A bad byte becomes U+FFFD and does not stop the work: the e and its accent after it are
    // still composed.
    EXPECT_EQ(Unicode::nfc("a\xFF"
                           "e\xCC\x81"),
              "a\xEF\xBF\xBD\xC3\xA9");
}

TEST(UnicodeTests, CaseInsensitiveCompareFoldsCaseButKeepsAccents) {
    struct Case {
        const char* name;
        std::string a, b;
        int expected;
    };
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
        // Swapping the sides must negate the result exactly, so the function has to return -1, 0
        // or 1 and not just any value of the right sign.
        EXPECT_EQ(Unicode::caseInsensitiveCompare(c.b, c.a), -c.expected);
        EXPECT_EQ(Unicode::caseInsensitiveEqual(c.a, c.b), c.expected == 0);
    }
}

// The ASCII loop must order exactly as ICU does: the same pairs behind a common non-ASCII
// prefix take ICU's path and must order alike.
TEST(UnicodeTests, CaseInsensitiveCompareOfASCIIAgreesWithTheICUPath) {
    // Several pairs use [, ], _ or `, which lie between the capitals and the small letters, where
    // the direction of folding shows. "Z" against "_" is 7A against 5F once folded to lower case,
    // so it comes after; folded to upper case, 5A would come before.
    const std::pair<std::string, std::string> pairs[] = {
        {"abc", "ABD"}, {"A_", "a]"}, {"Z", "_"},   {"[", "a"},     {"`", "A"},          {"a", "a "},
        {"0", "A"},     {"~", "z"},   {"Aa", "aA"}, {"\x01", "\t"}, {"hello", "HELLO!"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " | " + b);
        // The e-acute is the same on both sides and so cannot decide the order; it only keeps the
        // strings from being pure ASCII.
        const std::string prefix = "\xC3\xA9";
        EXPECT_EQ(Unicode::caseInsensitiveCompare(a, b),
                  Unicode::caseInsensitiveCompare(prefix + a, prefix + b));
    }
}

// Locale-aware tests set ICU's default locale and restore it.
class LocalizedUnicodeTests : public ::testing::Test {
protected:
    // The default locale is shared by the whole process. gtest calls TearDown even after a fatal
    // failure in the test body, so a locale set here does not leak into later tests.
    void SetUp() override { saved = icu::Locale::getDefault(); }
    void TearDown() override { setLocale(saved); }
    static void setLocale(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        // A fatal assertion in a helper returns from the helper only. The test records the failure
        // but carries on with the locale it had.
        ASSERT_TRUE(U_SUCCESS(status));
    }
    icu::Locale saved;
};

TEST_F(LocalizedUnicodeTests, CompareIgnoresCaseOnlyInEveryLocale) {
    struct Case {
        const char* name;
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"case", "apple", "APPLE", 0},
        {"alphabetical, not bytes", "apple", "Banana", -1},
        {"accent significant", "\xC3\xA9t\xC3\xA9", "ete", 1},
        {"accented letter sorts with its base", "\xC3\xA9", "f", -1},
        {"accented capitals", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", 0},
        {"canonically equivalent", "Caf\xC3\xA9", "CAFE\xCC\x81", 0},
    };
    // "en_US_POSIX" is what ICU makes of the C locale that tests and services often run in.
    for (const char* locale : {"en_US_POSIX", "en_US", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(locale);
        // The same answers are expected under each of these locales, so none of them may fall back
        // to comparing bytes.
        setLocale(icu::Locale(locale));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Unicode::localizedCaseInsensitiveCompare(c.a, c.b), c.expected);
            EXPECT_EQ(Unicode::localizedCaseInsensitiveCompare(c.b, c.a), -c.expected);
        }
    }
}

TEST_F(LocalizedUnicodeTests, ContainsIgnoresCaseButNotAccents) {
    struct Case {
        const char* name;
        std::string haystack, needle;
        bool contains;
    };
    // An empty needle is never found, unlike with std::string::find. A match may not cut a
    // character in two: "cafe" is absent from "cafe" plus a combining acute, because the final e
    // belongs to the accented character.
    const Case cases[] = {
        {"ASCII case", "Hello World", "WORLD", true},
        {"ASCII absent", "Hello World", "worlds", false},
        {"whole text", "abc", "ABC", true},
        {"needle longer", "ab", "abc", false},
        {"empty needle", "abc", "", false},
        {"empty haystack", "", "a", false},
        {"accented case", "Un caf\xC3\xA9 au lait", "CAF\xC3\x89", true},
        {"accent missing in the text", "Un cafe au lait", "caf\xC3\xA9", false},
        {"accent missing in the needle", "Un caf\xC3\xA9 au lait", "cafe ", false},
        {"canonically equivalent", "Un cafe\xCC\x81 au lait", "CAF\xC3\x89 AU", true},
        {"ASCII needle in non-ASCII text", "\xF0\x9F\x8E\x89 Party time", "PARTY", true},
        {"no match inside a combining sequence", "cafe\xCC\x81", "cafe", false},
    };
    for (const char* locale : {"en_US_POSIX", "en_US"}) {
        SCOPED_TRACE(locale);
        setLocale(icu::Locale(locale));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(c.haystack, c.needle), c.contains);
        }
    }
}

// The ASCII fast path must answer as the collator would: a non-ASCII prefix that no ASCII
// needle can match sends the same question through ICU.
TEST_F(LocalizedUnicodeTests, ContainsOfASCIIAgreesWithTheICUPath) {
    // No expected answers are listed, since they may differ by locale; the two routes only have to
    // agree. The pairs with "ch", "aa" and "I" suit Czech, Danish and Turkish, which treat these
    // in their own way, and the control characters are ones that collation ignores.
    const std::pair<std::string, std::string> pairs[] = {
        {"Hello World", "o w"},
        {"Hello World", "O  W"},
        {"a-b", "A-B"},
        {"ab", "b "},
        {"a\r\nb", "\r\n"},
        {"a\r\nb", "\r"},
        {"a\r\nb", "\n"},
        {"a\r\nb", "a\r"},
        {"a\x01"
         "b",
         "ab"},
        {"a\x7F"
         "b",
         "AB"},
        {"x\ty", "X\t"},
        {"[]{}", "]{"},
        {"chata", "c"},
        {"Aarhus", "a"},
        {"I", "i"},
        {"aaa", "aaaa"},
    };
    const std::string prefix = "\xC3\x97"; // U+00D7 multiplication sign
    for (const char* locale : {"en_US_POSIX", "en_US", "cs_CZ", "da_DK", "tr_TR"}) {
        SCOPED_TRACE(locale);
        setLocale(icu::Locale(locale));
        for (const auto& [haystack, needle] : pairs) {
            SCOPED_TRACE(haystack + " | " + needle);
            // Adding the same prefix to the text and not to the needle keeps the question
            // unchanged, as long as the needle cannot match the sign itself.
            EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(haystack, needle),
                      Unicode::localizedCaseInsensitiveContains(prefix + haystack, needle));
        }
    }
}

// Long ASCII texts are searched sixteen bytes at a time: a needle at every offset, in either case,
// with a control or a non-ASCII character inside it, after it or elsewhere in the text, must be found
// exactly when ICU's StringSearch finds it.
TEST_F(LocalizedUnicodeTests, ContainsOfLongASCIITextAgreesWithTheICUPathAtEveryOffset) {
    setLocale(icu::Locale("en_US"));
    const std::string filler = "the quick brown fox jumps over the lazy dog and keeps on running ";
    // One needle is a single letter and the longest has 15 characters, just under a block of
    // sixteen.
    const std::string needles[] = {"Launch Date", "x", "zq", "ROADMAP 2025 q4"};
    // A control that collation ignores, a combining accent, a precomposed letter.
    const std::string spoilers[] = {"", "\x01", "\x7F", "\xCC\x81", "\xC3\xA9"};
    for (const std::string& needle : needles) {
        // The needles mix letters, digits and spaces; only the letters change here.
        std::string upper = needle;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        for (const std::string& spoiler : spoilers) {
            // Offsets 0 to 40 put the needle at every position of a sixteen-byte block at least
            // twice. The filler is longer than 40 characters, so the substr calls stay in range.
            for (std::size_t offset = 0; offset <= 40; ++offset) {
                const std::string& cased = offset % 2 == 0 ? upper : needle;
                // Exactly one of the three places receives the spoiler, by the remainder of the
                // offset modulo 3, while its parity picks the case. Offset 4 gives "the L", the
                // spoiler, then "AUNCH DATE" and the rest of the filler; offset 9 has the needle
                // as written with the spoiler after it.
                const std::string inside = offset % 3 == 1 ? spoiler : "";
                const std::string after = offset % 3 == 0 ? spoiler : "";
                const std::string elsewhere = offset % 3 == 2 ? spoiler : "";
                const std::string text = filler.substr(0, offset) + cased.substr(0, 1) + inside +
                                         cased.substr(1) + after + filler.substr(offset) + elsewhere;
                SCOPED_TRACE(text + " | " + needle);
                EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(text, needle),
                          Unicode::detail::localizedCaseInsensitiveContainsICU(text, needle));
                // Here the needle closes the text, with at most the spoiler behind it, so it has
                // to be found in whatever is left over after the last full block.
                const std::string atTheEnd = filler.substr(0, offset) + cased + spoiler;
                EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(atTheEnd, needle),
                          Unicode::detail::localizedCaseInsensitiveContainsICU(atTheEnd, needle));
                // No needle is inserted, but "x" still occurs in "fox". The answer is therefore
                // compared with ICU's and not with false.
                const std::string absent = filler + spoiler + filler.substr(0, offset);
                EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(absent, needle),
                          Unicode::detail::localizedCaseInsensitiveContainsICU(absent, needle));
            }
        }
    }
}

TEST_F(LocalizedUnicodeTests, TailoredLocalesKeepTheirRulesForASCIIText) {
    setLocale(icu::Locale("tr_TR"));
    // Turkish: I is the capital of dotless ı, not of i.
    EXPECT_FALSE(Unicode::localizedCaseInsensitiveContains("KIRMIZI", "kirmizi"));
    EXPECT_TRUE(Unicode::localizedCaseInsensitiveContains("KIRMIZI", "k\xC4\xB1rm\xC4\xB1z\xC4\xB1"));
    EXPECT_NE(Unicode::localizedCaseInsensitiveCompare("I", "i"), 0);
    setLocale(icu::Locale("cs_CZ"));
    // Czech: "ch" is one letter, sorted after "h".
    EXPECT_FALSE(Unicode::localizedCaseInsensitiveContains("chata", "c"));
    EXPECT_GT(Unicode::localizedCaseInsensitiveCompare("chata", "hrad"), 0);
    // The same strings give the opposite answers in English, which shows that the locale decides
    // and not something in the text.
    setLocale(icu::Locale("en_US"));
    EXPECT_TRUE(Unicode::localizedCaseInsensitiveContains("KIRMIZI", "kirmizi"));
    EXPECT_TRUE(Unicode::localizedCaseInsensitiveContains("chata", "c"));
    EXPECT_LT(Unicode::localizedCaseInsensitiveCompare("chata", "hrad"), 0);
}

// Characters that collate like ASCII, or vanish, or attach to their neighbours: the search must
// answer as ICU's StringSearch does, whichever path answers.
TEST_F(LocalizedUnicodeTests, ContainsTreatsLookalikesAndInvisiblesAsTheCollatorDoes) {
    struct Case {
        const char* name;
        const char* locale;
        std::string haystack, needle;
        bool contains;
    };
    // A match has to begin and end between whole collated characters. The fi ligature counts as f
    // and i, so "fi" covers it completely, while "f" or "ile" would cut it in half and is not
    // found. In the same way "caf" is found before an accented e, but "cafe" is not.
    const Case cases[] = {
        {"fullwidth letters", "en_US", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc", true},
        {"ligature as its letters", "en_US", "\xEF\xAC\x81le", "FILE", true},
        {"ligature whole", "en_US", "\xEF\xAC\x81le", "fi", true},
        {"half a ligature at the start", "en_US", "\xEF\xAC\x81le", "f", false},
        {"half a ligature at the end", "en_US", "\xEF\xAC\x81le", "ile", false},
        {"long s is not s", "en_US", "\xC5\xBF", "s", false},
        {"Kelvin sign is K", "en_US",
         "\xE2\x84\xAA"
         "elvin",
         "kelvin", true},
        {"soft hyphen inside a word", "en_US",
         "ab\xC2\xAD"
         "c",
         "abc", true},
        {"ZWJ inside a word", "en_US",
         "ab\xE2\x80\x8D"
         "c",
         "ABC", true},
        {"ZWJ after a match", "en_US", "abc\xE2\x80\x8D", "abc", true},
        {"ignorable control inside a word", "en_US",
         "a\x01"
         "b \xC3\xA9",
         "ab", true},
        {"combining accent after the match", "en_US", "cafe\xCC\x81", "cafe", false},
        {"combining accent after the next letter", "en_US", "cafe\xCC\x81s", "caf", true},
        {"precomposed after the match", "en_US", "caf\xC3\xA9", "cafe", false},
        {"match before a precomposed letter", "en_US", "caf\xC3\xA9", "caf", true},
        {"decomposed text, precomposed needle", "en_US", "cafe\xCC\x81", "caf\xC3\xA9", true},
        {"precomposed text, decomposed needle", "en_US", "caf\xC3\xA9", "cafe\xCC\x81", true},
        {"ellipsis is three dots", "en_US", "wait\xE2\x80\xA6", "WAIT...", true},
        {"part of an ellipsis", "en_US", "wait\xE2\x80\xA6", "wait.", false},
        {"dots in the text, ellipsis in the needle", "en_US", "wait...", "\xE2\x80\xA6", true},
        {"no-break space is a space", "en_US",
         "a\xC2\xA0"
         "b",
         "A B", true},
        {"curly apostrophe is not straight", "en_US", "don\xE2\x80\x99t", "don't", false},
        {"em dash is not a hyphen", "en_US",
         "a\xE2\x80\x94"
         "b",
         "a-b", false},
        {"emoji with variation selector", "en_US", "I \xE2\x9D\xA4\xEF\xB8\x8F NY", "ny", true},
        {"CJK line", "en_US", "\xE4\xBD\xA0\xE5\xA5\xBD world", "WORLD", true},
        {"after a Prepend character", "en_US",
         "\xD8\x80"
         "abc",
         "abc", false},
        {"before a spacing mark", "en_US", "ab\xE0\xA4\x83", "ab", false},
        {"middle dot after L", "en_US", "x\xC2\xB7y L\xC2\xB7l", "l", true},
        {"sharp s is not ss", "de_DE",
         "Stra\xC3\x9F"
         "e",
         "STRASSE", false},
        {"superscript two is two", "en_US", "1\xC2\xB2", "12", true},
        {"invalid byte between letters", "en_US",
         "ab\xFF"
         "cd",
         "bc", false},
        {"Turkish dotless i", "tr_TR", "k\xC4\xB1rm\xC4\xB1z\xC4\xB1", "KIRMIZI", true},
        {"dotless i elsewhere", "en_US", "k\xC4\xB1rm\xC4\xB1z\xC4\xB1", "KIRMIZI", false},
        {"Turkish dotted capital I", "tr_TR", "\xC4\xB0stanbul", "istanbul", true},
        {"empty needle", "en_US", "caf\xC3\xA9", "", false},
        {"needle with accents", "fr_FR",
         "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e",
         "BR\xC3\x9BL\xC3\x89"
         "E",
         true},
        {"needle with accents absent", "fr_FR", "Creme brulee",
         "br\xC3\xBBl\xC3\xA9"
         "e",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.locale);
        setLocale(icu::Locale(c.locale));
        EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(c.haystack, c.needle), c.contains);
        // Checking ICU's answer against the table as well keeps the two functions from being wrong
        // in the same way unnoticed.
        EXPECT_EQ(Unicode::detail::localizedCaseInsensitiveContainsICU(c.haystack, c.needle), c.contains);
    }
}

// Random texts made of ASCII words and troublesome code points, searched for pieces of
// themselves with their lookalikes swapped in: every answer must be StringSearch's.
TEST_F(LocalizedUnicodeTests, ContainsAgreesWithStringSearchOnRandomText) {
    struct Piece {
        std::string text;
        // Not a promise of a match: an em dash is paired with a hyphen, for example, which the
        // collator keeps apart. An empty string means the needle leaves the piece out.
        std::string lookalike; // what a needle may put in its place
    };
    // The order matters. The first 24 entries are pure ASCII, and the generator draws from them by
    // index, so a new ASCII piece belongs among them with that number raised, and any other piece
    // after them.
    const std::vector<Piece> pieces = {
        {"a", "a"},
        {"ab", "AB"},
        {"cafe", "Cafe"},
        {"fi", "fi"},
        {"file", "FILE"},
        {"s", "s"},
        {"K", "k"},
        {"i", "I"},
        {"L", "l"},
        {"the ", "The "},
        {"aa", "aa"},
        {"ch", "CH"},
        {"1", "1"},
        {"...", "..."},
        {".", "."},
        {" ", " "},
        {"-", "-"},
        {"'", "'"},
        {"\"", "\""},
        {"\r\n", "\r\n"},
        {"\n", "\n"},
        {"\t", "\t"},
        {"\x01", ""},
        {"\x7F", ""},
        {"\xCC\x81", ""},                         // combining acute
        {"\xCC\x88", ""},                         // combining diaeresis
        {"\xCC\xA3", ""},                         // combining dot below (sorts before acute)
        {"\xC3\xA9", "e"},                        // é
        {"\xC3\x89", "E"},                        // É
        {"e\xCC\x81", "e"},                       // e + combining acute
        {"\xEF\xAC\x81", "fi"},                   // ﬁ
        {"\xC5\xBF", "s"},                        // long s
        {"\xE2\x84\xAA", "k"},                    // Kelvin sign
        {"\xC2\xAD", ""},                         // soft hyphen
        {"\xE2\x80\x8D", ""},                     // ZWJ
        {"\xE2\x80\x8B", ""},                     // zero width space
        {"\xEF\xB8\x8F", ""},                     // variation selector 16
        {"\xE2\x80\xA6", "..."},                  // ellipsis
        {"\xC2\xA0", " "},                        // no-break space
        {"\xE2\x80\x99", "'"},                    // right single quotation mark
        {"\xE2\x80\x9C", "\""},                   // left double quotation mark
        {"\xE2\x80\x94", "-"},                    // em dash
        {"\xE2\x80\x93", "-"},                    // en dash
        {"\xEF\xBC\xA1", "a"},                    // fullwidth A
        {"\xC4\xB1", "i"},                        // dotless i
        {"\xC4\xB0", "I"},                        // I with dot above
        {"\xC3\x9F", "ss"},                       // sharp s
        {"\xC3\xA5", "aa"},                       // å
        {"\xC3\xA6", "ae"},                       // æ
        {"\xC3\xB8", "o"},                        // ø
        {"\xC2\xB7", "."},                        // middle dot
        {"\xC2\xB2", "2"},                        // superscript two
        {"\xC4\xB3", "ij"},                       // ij ligature
        {"\xE3\x8E\x8F", "kg"},                   // square kg
        {"\xF0\x9F\x98\x80", ""},                 // 😀
        {"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", ""}, // waving hand, skin tone
        {"\xE4\xB8\xAD\xE6\x96\x87", ""},         // CJK
        {"\xED\x95\x9C", ""},                     // Hangul syllable
        {"\xE1\x84\x80", ""},                     // Hangul choseong
        {"\xD8\x80", ""},                         // Arabic number sign (Prepend)
        {"\xE0\xA4\x83", ""},                     // Devanagari visarga (spacing mark)
        {"\xE0\xA4\x95", ""},                     // Devanagari ka
        {"\xE0\xB9\x80", ""},                     // Thai sara e (prevowel)
        {"\xE0\xB8\x81", ""},                     // Thai ko kai
        {"\xEF\xBF\xBD", ""},                     // replacement character
        {"\xFF", ""},                             // invalid byte
        {"\xC3", ""},                             // truncated sequence
        {"\xC2\x85", ""},                         // next line (C1 control)
        {"\xE2\x80\xA8", ""},                     // line separator
        {"\xE3\x80\x80", " "},                    // ideographic space
    };
    // A fixed seed repeats the same texts from run to run with the same standard library, so a
    // disagreement can be reproduced.
    std::mt19937 random(20240611);
    // The distribution includes both ends, hence bound - 1. The bound must be at least 1, since 0
    // would wrap round to the largest size.
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    // Invisible, non-ASCII and invalid bytes are written as hexadecimal, so a failure message
    // shows exactly what was searched. An e-acute becomes \xC3\xA9, and the backslash itself \x5C,
    // which keeps it from being mistaken for the start of an escape.
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F && c != '\\') {
                out.push_back(c);
            } else {
                // Four characters and the closing NUL need five bytes.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                out += hex;
            }
        }
        return out;
    };
    constexpr int pairsPerLocale = 20000;
    for (const char* locale : {"en_US", "en_US_POSIX", "de", "fr", "tr", "da"}) {
        SCOPED_TRACE(locale);
        setLocale(icu::Locale(locale));
        std::vector<std::string> disagreements;
        int found = 0;
        for (int pair = 0; pair < pairsPerLocale; ++pair) {
            // Mostly ASCII words, as real text is, with a troublesome piece now and then.
            std::vector<std::size_t> chosen(1 + below(10));
            // About two draws in three take one of the 24 ASCII pieces, and the third picks from
            // the whole list, which may still turn out to be ASCII. A text has one to ten pieces.
            for (std::size_t& piece : chosen) {
                piece = below(3) == 0 ? below(pieces.size()) : below(24);
            }
            std::string haystack;
            for (const std::size_t piece : chosen) {
                haystack += pieces[piece].text;
            }
            // A run of the pieces, each as itself or its lookalike, sometimes trimmed or
            // followed by a random piece; or, now and then, unrelated pieces.
            std::string needle;
            // One needle in five is built from one to three unrelated pieces. It may come out
            // empty, because many lookalikes are, so the empty needle is tested along the way.
            if (below(5) == 0) {
                for (std::size_t k = 1 + below(3); k > 0; --k) {
                    needle += pieces[below(pieces.size())].lookalike;
                }
            } else {
                const std::size_t first = below(chosen.size());
                // The run covers at most three pieces and last is included. The limit keeps it
                // within the list: with five pieces and first = 4, min(3, 1) = 1 allows only an
                // addition of 0, so last is 4.
                const std::size_t last = first + below(std::min<std::size_t>(3, chosen.size() - first));
                for (std::size_t k = first; k <= last; ++k) {
                    const Piece& piece = pieces[chosen[k]];
                    // Decided anew for each piece, so a needle can mix original and swapped
                    // spellings.
                    needle += below(2) == 0 ? piece.lookalike : piece.text;
                }
                if (below(4) == 0 && needle.size() > 1) {
                    // Removes one byte, not one character, so it can leave half of a multi-byte
                    // sequence: an e-acute cut at the front leaves a lone A9. The size check keeps
                    // a needle from becoming empty here.
                    needle.erase(below(2) == 0 ? 0 : needle.size() - 1, 1);
                }
                // A piece added at the end often turns a match into a miss, or puts a mark right
                // where the match would end.
                if (below(6) == 0) {
                    needle += pieces[below(pieces.size())].lookalike;
                }
            }
            const bool fast = Unicode::localizedCaseInsensitiveContains(haystack, needle);
            const bool reference = Unicode::detail::localizedCaseInsensitiveContainsICU(haystack, needle);
            found += reference ? 1 : 0;
            // Keeps at most twenty disagreements for each locale, so that a broad break still
            // gives a readable report.
            if (fast != reference && disagreements.size() < 20) {
                disagreements.push_back("\"" + escaped(haystack) + "\" contains \"" + escaped(needle) +
                                        "\": ICU " + (reference ? "yes" : "no"));
            }
        }
        for (const std::string& disagreement : disagreements) {
            // These failures are not fatal, so the remaining locales are still examined.
            ADD_FAILURE() << disagreement;
        }
        // Both answers must be common, or the comparison proves little.
        EXPECT_GT(found, pairsPerLocale / 5);
        // With 20000 pairs, more than 4000 and fewer than 16000 must match. A change to the pieces
        // or to the odds above can push the count out of this range without any change in the
        // search.
        EXPECT_LT(found, pairsPerLocale * 4 / 5);
    }
}

// --- Folding and case mapping ------------------------------------------------------------------

TEST(UnicodeTests, FoldsDiacritics) {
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
        // Each direction starts from the original text, not from the other's result, because a
        // round trip would not restore it: STRASSE in lower case is "strasse", without the sharp
        // s.
        EXPECT_EQ(Unicode::lowercased(c.text), c.lower);
        EXPECT_EQ(Unicode::uppercased(c.text), c.upper);
    }
}

} // namespace
} // namespace morvane
