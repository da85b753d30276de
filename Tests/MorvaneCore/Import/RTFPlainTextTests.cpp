/*
 * Runs RTF sources through the converter and compares the plain text that comes back. Most tests
 * are tables of name, source and expected text handed to one shared helper, grouped by the part of
 * the syntax they exercise. The others take their expectation from elsewhere: the text services'
 * segmentation, a word processor's own export, the same document with other line ends, or a second
 * run with a different restart setting. The fixture tests read files from a folder next to this
 * source file, so they need the source tree at run time.
 */
#include "MorvaneCore/Import/RTFPlainText.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Text/Unicode.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace std::string_literals;
using RTFPlainText::extractPlainTextFromRTF;

// The path comes from __FILE__ as the compiler saw it. If that was a relative path, the tests find
// the fixtures only when run from a matching working directory.
const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "ImportFixtures";

// Source and text are std::string so that they can hold a zero byte. A row with such a byte needs
// the s suffix, because a plain literal would be cut off at the zero.
struct Case {
    const char* name;
    std::string rtf;
    std::string text;
};

// A mismatch is reported under the case's name and the loop goes on, so one run shows all failing
// rows.
void expectConversions(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractPlainTextFromRTF(c.rtf), c.text);
    }
}

// Raw literals pass the backslashes through unchanged, and neighbouring literals join into one
// source, as in the row with the ignored destinations.
TEST(RTFPlainTextTests, GroupsDestinationsAndTextProducingWords) {
    expectConversions({
        {"font table, font selection, paragraph", R"({\rtf1{\fonttbl{\f0 Arial;}}\f0 Hello\par World})",
         "Hello\nWorld"},
        {"every ignored destination",
         R"({\fonttbl a}{\colortbl b}{\stylesheet c}{\info d}{\pict e}{\object f}{\header g}{\footer h})"
         R"({\headerl i}{\headerr j}{\headerf k}{\footerl l}{\footerr m}{\footerf n}{\expandedcolortbl o})"
         R"({\listtable p}{\listoverridetable q}{\rsidtbl r}{\generator s}{\themedata t})"
         R"({\colorschememapping u}{\datastore v}kept)",
         "kept"},
        {"destinations are case-sensitive", R"({\Fonttbl shown})", "shown"},
        {"a destination word ignores the rest of its group only", R"({\info{\title T} x}after)", "after"},
        {"nested groups inherit ignorable", R"({\*\unknown {a}{{b}}}c)", "c"},
        {"an unknown starred group is dropped, its closing restores",
         R"({\*\bkmkstart intro}Intro{\*\bkmkend intro})", "Intro"},
        {"text-producing words",
         R"(a\line b\tab c\emdash d\endash e\lquote f\rquote g\ldblquote h\rdblquote i\bullet j)",
         "a\nb\tc—d–e‘f’g“h”i•j"},
        {"a parameter does not stop a table word", R"(a\tab5 b\par0 c)", "a\tb\nc"},
        {"words outside the table produce nothing", R"(a\b bold\b0 \i\fs24 \ul x\ulnone)", "aboldx"},
        {"one space delimiter is consumed, the next is text", R"(a\b  b)", "a b"},
        {"unbalanced closing braces are ignored", "}}a}{b", "ab"},
        {"unclosed groups end with the text", R"({{{\*\x hidden)", ""},
        {"source line breaks carry no meaning", "{\\rtf1 Hel\nlo\r\nWor\rld}", "HelloWorld"},
    });
}

TEST(RTFPlainTextTests, ControlSymbolsAndHexadecimalEscapes) {
    // A bad hexadecimal escape takes four characters: in "a\'zqb" the backslash, the quote, "z"
    // and "q" go and "b" stays. In "ab\'e" the source ends before the fourth, so just the
    // backslash and quote go and "e" is text.
    expectConversions({
        {"escaped syntax characters", R"(\\ \{ \})", "\\ { }"},
        {"non-breaking space, optional hyphen, non-breaking hyphen", R"(a\~b\-c\_d)", "a bc-d"},
        {"escaped LF, CR and CR LF are one line feed each", "a\\\nb\\\rc\\\r\nd", "a\nb\nc\nd"},
        {"unknown symbols are dropped", R"(a\#b\:c\|d)", "abcd"},
        {"a trailing backslash is ignored", "ab\\", "ab"},
        {"Windows-1252 escape", R"(caf\'e9)", "café"},
        {"upper-case hexadecimal", R"(caf\'E9)", "café"},
        {"typographic quotes", R"(\'93word\'94)", "“word”"},
        {"the eight typographic bytes", R"(\'85\'91\'92\'93\'94\'95\'96\'97)", "…‘’“”•–—"},
        {"other bytes in 0x80-0x9F are their own code point", R"(\'80\'9f)", "\u0080\u009F"},
        {"an invalid escape consumes four characters", R"(a\'zqb)", "ab"},
        {"half an escape is invalid", R"(a\'e b)", "ab"},
        {"a quote with one character after it", R"(ab\'e)", "abe"},
        {"a quote at the end", R"(ab\')", "ab"},
        {"hex escapes in an ignorable group", R"({\*\x \'e9}e)", "e"},
    });
}

TEST(RTFPlainTextTests, UnicodeEscapesAndFallbackUnits) {
    expectConversions({
        {"fallback of one unit", R"(\u8212?x)", "—x"},
        {"after uc0 the fallback is text", R"(\uc0\u8212?x)", "—?x"},
        {"a negative value wraps", R"(\u-3?x)", "\uFFFDx"},
        {"a hexadecimal fallback is one unit", R"(\u233\'e9x)", "éx"},
        {"two units", R"(\uc2\u233\'e9?x)", "éx"},
        {"skipping stops before a brace", R"({\uc3\u8212?}x)", "—x"},
        {"skipping stops at the end", R"(\uc5\u8212)", "—"},
        {"a negative uc counts as zero", R"(\uc-5\u8212?x)", "—?x"},
        {"a group inherits uc and restores it on closing", R"({\uc0{\u8212?}}\u8212?x)", "—?—x"},
        {"a change inside a group does not leak out", R"({\uc0}\u8212?x{{\uc2}}\u8212?y)", "—x—y"},
        {"outer change, inner change, closing", R"(\uc0{\uc1}\u8212?)", "—?"},
        {"setting a group back to its parent's value", R"({\uc0{\uc1\uc0}\u8212?}\u8212?x)", "—?—x"},
        {"beyond U+10FFFF appends nothing", R"(\u1114112?x)", "x"},
        {"far below -65536 appends nothing", R"(\u-70000?x)", "x"},
        {"an unreadable value is no Unicode escape", R"(\u99999999999999999999 x)", "x"},
        {"a lone minus is unreadable", R"(a\u-?b)", "a?b"},
        {"non-ASCII digits are numeric but unreadable", R"(a\u١٢٣ b)", "ab"},
        {"an unreadable uc changes nothing", R"(\uc99999999999999999999 \u8212?x)", "—x"},
        {"an escape in an ignorable group", R"({\*\x \u8212?}x)", "x"},
        {"the backslash alone is the unit before a short escape", R"(\u8212\'e)", "—'e"},
    });
}

// A character beyond U+FFFF is written as two escapes, in signed or unsigned 16-bit values, each
// with its fallback; LibreOffice changes uc between the two halves.
TEST(RTFPlainTextTests, SurrogatePairsJoinAndLoneSurrogatesVanish) {
    expectConversions({
        {"negative pair with fallbacks", R"(\u-10179?\u-8704?)", "😀"},
        {"positive pair", R"(\u55357?\u56832?!)", "😀!"},
        {"pair with hexadecimal fallbacks", R"(\u-10179\'3f\u-8704\'3fx)", "😀x"},
        {"LibreOffice's form", R"(us \uc0 \u55357\uc1 \u56960\'3f x)", "us 🚀 x"},
        {"uc0 and no fallbacks", R"(\uc0\u55357 \u56960 x)", "🚀x"},
        {"uc before the low half applies to it", R"(\u55357?\uc2 \u56832??x)", "😀x"},
        {"the highest pair", R"(\u-9217?\u-8193?)", "\U0010FFFF"},
        {"a lone high surrogate", R"(a\u55357?b)", "ab"},
        {"a lone low surrogate", R"(a\u56832?b)", "ab"},
        {"text between the halves", R"(\u55357?a\u56832?b)", "ab"},
        {"a brace between the halves", R"(\u55357?{\u56832?}b)", "b"},
        {"another word between the halves", R"(\u55357?\b\u56832?b)", "b"},
        {"two high halves, then a low one", R"(\u55357?\u55357?\u56832?)", "😀"},
        {"high, then an ordinary escape", R"(\u55357?\u8212?x)", "—x"},
        {"a pair in an ignorable group", R"({\*\x \u55357?\u56832?}x)", "x"},
        {"the low half's word must be u alone", R"(\u55357?\ud56832?x)", "?x"},
    });
}

TEST(RTFPlainTextTests, BinaryDataIsSkippedByteByByte) {
    // In the first row the space is the delimiter and the six bytes are "}}{{x\", so the next "}"
    // closes the group and "b" is text. Counting is by bytes, not characters: one byte of "é"
    // skipped leaves a lone continuation byte, which becomes U+FFFD. Some literals are split
    // before "b" because "\x81b" would read the "b" as another hexadecimal digit.
    expectConversions({
        {"braces and text inside binary data", R"(a{\*\blob\bin6 }}{{x\}b)", "ab"},
        {"binary data outside an ignorable group", "a\\bin3 \xFF\x00{b"s, "ab"},
        {"a count beyond the end", R"(a\bin100 xyz)", "a"},
        {"zero and negative counts skip nothing", R"(a\bin0 b\bin-1 c)", "abc"},
        {"no count skips nothing", R"(a\bin b)", "ab"},
        {"binary data that ends inside a character", "\\bin1 \xC3\xA9z", "\uFFFDz"},
        // The delimiter is the one space byte, even where the data's first bytes would join it
        // into one character (a combining mark).
        {"binary data that begins with a combining mark",
         "a\\bin2 \xCC\x81"
         "b"s,
         "ab"},
        {"a combining mark, then a brace, in binary data", "{\\*\\pict\\bin3 \xCC\x81{}visible"s, "visible"},
    });
}

TEST(RTFPlainTextTests, ReadsUTF8OneCharacterAtATime) {
    expectConversions({
        {"a leading byte-order mark", "\xEF\xBB\xBF{\\rtf1 Hi}", "Hi"},
        {"a later U+FEFF is text",
         "a\xEF\xBB\xBF"
         "b",
         "a\uFEFFb"},
        {"raw UTF-8 text", "{\\rtf1 Zoë 👩‍💻 日本}", "Zoë 👩‍💻 日本"},
        {"an invalid byte",
         "a\xFF"
         "b",
         "a\uFFFDb"},
        {"a truncated sequence is one replacement",
         "a\xE2\x82"
         "b",
         "a\uFFFDb"},
        {"an invalid sequence at the end", "a\xF0\x9F", "a\uFFFD"},
        // A brace or backslash with a combining mark is another character, and so is text.
        {"a brace with a combining mark", "a{\u0301b}c", "a{\u0301bc"},
        {"a backslash with a combining mark", "a\\\u0301b", "a\\\u0301b"},
        {"a symbol with a combining mark is dropped", "a\\~\u0301b", "ab"},
        {"a letter with a combining mark ends the word", "\\pa\u0301r x", "a\u0301r x"},
        {"a digit with a combining mark is numeric, unreadable", "a\\par5\u0301 b", "a\nb"},
        {"a hex digit with a combining mark", "\\'e\u03019x", "x"},
        {"a delimiter space with a combining mark is text", "a\\b \u0301c", "a \u0301c"},
    });
}

// The converter cuts ASCII itself and asks ICU only near other bytes; wherever characters join
// (combining marks, joiners, flags, Hangul, prepended marks), a brace or a line break must be
// found exactly where the text services' own segmentation of the whole text puts one.
TEST(RTFPlainTextTests, FindsSyntaxWhereTheTextServicesCutCharacters) {
    // No backslash is among the pieces, so no control word can form and the expected text depends
    // on braces and line breaks alone.
    const std::vector<std::string> pieces = {
        "a",      " ",      "{",      "}",      "\r",         "\n",         "\u0301",     "\u200D",
        "\uFE0F", "\u0600", "\u093F", "\u0E33", "\u1100",     "\u1161",     "\u11A8",     "\uAC00",
        "\u2028", "\u0085", "1",      "\uFEFF", "\U0001F469", "\U0001F3FD", "\U0001F1E6", "\U0001F1E8",
    };
    // Pieces are picked by remainder and not through a distribution, so the sequence is the same
    // with any standard library.
    std::mt19937 random(1818);
    for (int round = 0; round < 20000; ++round) {
        // The leading "x" also keeps a U+FEFF from standing first, where it would be taken as a
        // byte-order mark and dropped.
        std::string rtf = "x";
        for (std::size_t n = random() % 12; n > 0; --n) {
            rtf += pieces[random() % pieces.size()];
        }
        rtf += "x"; // no line break at either end, so nothing is trimmed
        std::string expected;
        for (const std::string_view c : Unicode::characters(rtf)) {
            // The comparison is with whole characters: a brace followed by a combining mark is a
            // different character and is expected in the output. CR LF is a single character and
            // needs its own test.
            if (c != "{" && c != "}" && c != "\r" && c != "\n" && c != "\r\n") {
                expected += c;
            }
        }
        // A fatal check, so the first mismatch ends the test instead of flooding the log with
        // thousands of rounds.
        ASSERT_EQ(extractPlainTextFromRTF(rtf), expected) << "round " << round;
    }
}

TEST(RTFPlainTextTests, OutputIsTrimmedOfLineBreaksOnly) {
    expectConversions({
        {"paragraph marks around", R"(\par\par\line Hello\par World\par\line)", "Hello\nWorld"},
        {"other line breaks", R"(\uc0\u8232\u133\'0dHi\u8233\u11\u12)", "Hi"},
        {"spaces and tabs stay", R"(\par \tab Hi \par)", "\tHi "},
        {"empty", "", ""},
        {"only breaks", R"(\par\par)", ""},
    });
}

TEST(RTFPlainTextTests, CRLFSourceGivesTheSameTextAsLFSource) {
    std::string lf = FileSystem::readFile(fixtures / "launch-talk.rtf");
    // The fixture must hold bare line feeds. If a checkout had rewritten them as CR LF, the loop
    // below would add a second CR and the comparison would no longer be LF against CR LF.
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    std::string crlf;
    for (const char c : lf) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    EXPECT_EQ(extractPlainTextFromRTF(crlf), extractPlainTextFromRTF(lf));
}

// launch-talk.rtf was written by LibreOffice Writer 7.4 (RTF export, a heading, bold text, a
// bulleted list, curly quotes, an em dash, accented letters, an emoji);
// launch-talk.libreoffice.txt is LibreOffice's own plain-text export of that RTF file.
TEST(RTFPlainTextTests, ConvertsAWordProcessorDocument) {
    const std::string text = extractPlainTextFromRTF(FileSystem::readFile(fixtures / "launch-talk.rtf"));
    EXPECT_EQ(text, "Launch Day Talk\n"
                    "Good morning, everyone. This is the most important slide of the day.\n"
                    "•\tCafé opening — next week \n"
                    "•\t“Ship it,” she said, ‘naïvely’ \n"
                    "•\tSeñor José and Zoë join us 🚀 \n"
                    "Thank you.");

    // Where the two differ, by the converter's rules:
    // - LibreOffice starts its export with a byte-order mark and ends it with a line feed; the
    //   converter writes no mark and trims line breaks from both ends.
    // - LibreOffice renders a list label as four spaces, the bullet and a space; the converter
    //   outputs the label group's text as the document holds it: "\u8226\'95\tab", a bullet and
    //   a tab.
    std::string export_ = FileSystem::readFile(fixtures / "launch-talk.libreoffice.txt");
    ASSERT_TRUE(export_.starts_with("\xEF\xBB\xBF"));
    ASSERT_TRUE(export_.ends_with("\n"));
    // Removes the three bytes of the mark at the front and the one line feed at the end, hence 3
    // and 4: an export of 104 bytes keeps the 100 in between.
    export_ = export_.substr(3, export_.size() - 4);
    // Searching from the start each time still ends, because the replacement has a tab after the
    // bullet and can't match again. The length replaced is in bytes, eight here, since the bullet
    // takes three in UTF-8.
    for (std::size_t at; (at = export_.find("    • ")) != std::string::npos;) {
        export_.replace(at, std::string("    • ").size(), "•\t");
    }
    // The literal above was already matched, so this ties it to the word processor's own reading
    // of the same document.
    EXPECT_EQ(text, export_);
}

// Deep nesting, large inputs and arbitrary bytes: the converter never recurses on depth, never
// reads outside its input, and always returns well-formed UTF-8 without surrounding line breaks.
TEST(RTFPlainTextTests, SurvivesHostileInput) {
    // Deep enough that one stack frame per open group would risk overflowing the stack.
    constexpr std::size_t depth = 100000;
    EXPECT_EQ(extractPlainTextFromRTF(std::string(depth, '{') + "deep" + std::string(depth, '}') + "!"),
              "deep!");
    EXPECT_EQ(extractPlainTextFromRTF(std::string(depth, '{') + "\\*\\x hidden"), "");
    std::string alternating;
    // Neighbouring groups set different values, so each closing brace has a setting to restore.
    // The last index, 49999, is odd, which makes the innermost value 1: the first "?" is skipped
    // as a fallback, and after all groups close the default skips the second.
    for (std::size_t i = 0; i < depth / 2; ++i) {
        alternating += i % 2 == 0 ? "{\\uc0" : "{\\uc1";
    }
    alternating += " \\u8212?" + std::string(depth / 2, '}') + "\\u8212?x";
    EXPECT_EQ(extractPlainTextFromRTF(alternating), "——x"); // innermost uc1; outside, the default 1

    std::mt19937 random(18);
    // Made of syntax characters, the letters of words such as "par", "bin" and "uc", and pieces of
    // multi-byte characters, so random picks often form real control words and broken UTF-8.
    const std::string alphabet = "{}\\'*u-0123456789abcdefinpr ?\r\n\xC3\xA9\x80\xFF\xF0\x9F\x98\xE2\xCC\x81";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(std::uniform_int_distribution<std::size_t>(0, 600)(random), '\0');
        // One round in three uses arbitrary bytes; the others draw from the alphabet, which gets
        // much further into the parser.
        const bool anyByte = round % 3 == 0;
        for (char& b : bytes) {
            b = anyByte
                    ? static_cast<char>(random())
                    : alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        }
        const std::string text = extractPlainTextFromRTF(bytes);
        ASSERT_TRUE(Unicode::isValidUTF8(text));
        // Empty output is a valid result, and front() and back() are undefined on an empty string.
        if (!text.empty()) {
            EXPECT_NE(text.front(), '\n');
            EXPECT_NE(text.back(), '\n');
        }
        // Restarting the character segmentation at boundaries changes nothing.
        EXPECT_EQ(RTFPlainText::detail::extractPlainTextFromRTF(bytes, 7), text);
    }
}

TEST(RTFPlainTextTests, ConvertsFiftyMegabytes) {
    // Each paragraph is a closed group and mixes a hexadecimal escape, a Unicode escape with
    // fallback, raw UTF-8, an emoji joined from several code points and a dropped group. Of the
    // two spaces after "\b0" the first is the delimiter and the second is text.
    const std::string paragraph =
        R"({\pard\plain \b Caf\'e9\b0  \u8212? naïve 👩‍💻 {\*\bkmk x}\par})";
    const std::string expectedParagraph = "Café — naïve 👩‍💻 \n";
    std::string rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}";
    std::string expected;
    // Whole paragraphs are added until the size is reached, so the source never ends inside a
    // group or an escape.
    while (rtf.size() < 50'000'000) {
        rtf += paragraph;
        expected += expectedParagraph;
    }
    // Closes the outer group opened before the loop.
    rtf += "}";
    // The converter trims the line break after the last paragraph, so the expected text loses its
    // final one; those between paragraphs stay.
    expected.pop_back();
    EXPECT_EQ(extractPlainTextFromRTF(rtf), expected);
}

} // namespace
} // namespace morvane
