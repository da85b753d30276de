#include "MorvaneCore/Text/LocalizedComparison.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace morvane {
namespace {

using namespace std::string_literals;

// Locale-aware tests set ICU's default locale and restore it.
class LocalizedUnicodeTests : public ::testing::Test {
protected:
    void SetUp() override { saved = icu::Locale::getDefault(); }
    void TearDown() override { setLocale(saved); }
    static void setLocale(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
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
    const std::string needles[] = {"Launch Date", "x", "zq", "ROADMAP 2025 q4"};
    // A control that collation ignores, a combining accent, a precomposed letter.
    const std::string spoilers[] = {"", "\x01", "\x7F", "\xCC\x81", "\xC3\xA9"};
    for (const std::string& needle : needles) {
        std::string upper = needle;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        for (const std::string& spoiler : spoilers) {
            for (std::size_t offset = 0; offset <= 40; ++offset) {
                const std::string& cased = offset % 2 == 0 ? upper : needle;
                const std::string inside = offset % 3 == 1 ? spoiler : "";
                const std::string after = offset % 3 == 0 ? spoiler : "";
                const std::string elsewhere = offset % 3 == 2 ? spoiler : "";
                const std::string text = filler.substr(0, offset) + cased.substr(0, 1) + inside +
                                         cased.substr(1) + after + filler.substr(offset) + elsewhere;
                SCOPED_TRACE(text + " | " + needle);
                EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(text, needle),
                          Unicode::detail::localizedCaseInsensitiveContainsICU(text, needle));
                const std::string atTheEnd = filler.substr(0, offset) + cased + spoiler;
                EXPECT_EQ(Unicode::localizedCaseInsensitiveContains(atTheEnd, needle),
                          Unicode::detail::localizedCaseInsensitiveContainsICU(atTheEnd, needle));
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
        EXPECT_EQ(Unicode::detail::localizedCaseInsensitiveContainsICU(c.haystack, c.needle), c.contains);
    }
}

// Random texts made of ASCII words and troublesome code points, searched for pieces of
// themselves with their lookalikes swapped in: every answer must be StringSearch's.
TEST_F(LocalizedUnicodeTests, ContainsAgreesWithStringSearchOnRandomText) {
    struct Piece {
        std::string text;
        std::string lookalike; // what a needle may put in its place
    };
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
    std::mt19937 random(20240611);
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F && c != '\\') {
                out.push_back(c);
            } else {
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
            if (below(5) == 0) {
                for (std::size_t k = 1 + below(3); k > 0; --k) {
                    needle += pieces[below(pieces.size())].lookalike;
                }
            } else {
                const std::size_t first = below(chosen.size());
                const std::size_t last = first + below(std::min<std::size_t>(3, chosen.size() - first));
                for (std::size_t k = first; k <= last; ++k) {
                    const Piece& piece = pieces[chosen[k]];
                    needle += below(2) == 0 ? piece.lookalike : piece.text;
                }
                if (below(4) == 0 && needle.size() > 1) {
                    needle.erase(below(2) == 0 ? 0 : needle.size() - 1, 1);
                }
                if (below(6) == 0) {
                    needle += pieces[below(pieces.size())].lookalike;
                }
            }
            const bool fast = Unicode::localizedCaseInsensitiveContains(haystack, needle);
            const bool reference = Unicode::detail::localizedCaseInsensitiveContainsICU(haystack, needle);
            found += reference ? 1 : 0;
            if (fast != reference && disagreements.size() < 20) {
                disagreements.push_back("\"" + escaped(haystack) + "\" contains \"" + escaped(needle) +
                                        "\": ICU " + (reference ? "yes" : "no"));
            }
        }
        for (const std::string& disagreement : disagreements) {
            ADD_FAILURE() << disagreement;
        }
        // Both answers must be common, or the comparison proves little.
        EXPECT_GT(found, pairsPerLocale / 5);
        EXPECT_LT(found, pairsPerLocale * 4 / 5);
    }
}

// Each thread keeps a collator of its own, and the collation's contractions are worked out once per
// process and locale and shared: threads that start searching at once, while that shared table is
// being made, answer as one thread alone does.
TEST_F(LocalizedUnicodeTests, ThreadsSearchingAtOnceAnswerAsOneThreadAlone) {
    setLocale(icu::Locale("en_US"));
    // ASCII needles in texts that are not all ASCII: the searches that use the shared table.
    const std::pair<std::string, std::string> pairs[] = {
        {"Cr\xC3\xA8me World", "e w"}, {"\xC3\x97 Aarhus", "AA"}, {"\xC3\x97 chata", "CH"},
        {"\xC3\x97 aaa", "aaaa"},      {"\xC3\x97 x\ty", "X\t"},  {"na\xC3\xAFve", "nai"},
    };
    constexpr int threadCount = 8;
    std::vector<std::vector<int>> answers(threadCount);
    std::latch start(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (const auto& [haystack, needle] : pairs) {
                    answers[t].push_back(Unicode::localizedCaseInsensitiveContains(haystack, needle));
                    answers[t].push_back(Unicode::localizedCaseInsensitiveCompare(haystack, needle));
                }
            });
        }
    }
    std::vector<int> alone;
    for (const auto& [haystack, needle] : pairs) {
        alone.push_back(Unicode::detail::localizedCaseInsensitiveContainsICU(haystack, needle));
        alone.push_back(Unicode::localizedCaseInsensitiveCompare(haystack, needle));
    }
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(answers[t], alone) << "thread " << t;
    }
}

// --- Folding and case mapping ------------------------------------------------------------------

} // namespace
} // namespace morvane
