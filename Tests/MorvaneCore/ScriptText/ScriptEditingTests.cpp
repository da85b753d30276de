/*
 * Pins down the rules for editing a script text by heading, by matching text or at its ends, as
 * tables of inputs and expected results. headingInfo settles what a heading is, and the section
 * tests come back to its finer points, such as closing marks and carriage returns, because they
 * decide which titles match. A search that finds nothing yields nullopt, which differs from an
 * unchanged text. CR LF is treated as one character and so is no line feed.
 */
#include "MorvaneCore/ScriptText/ScriptEditing.h"
#include "Support/TextLines.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace morvane::testing {
namespace {

using ScriptEditing::Heading;

// --- headingInfo --------------------------------------------------------------------------------

TEST(HeadingInfoTests, RecognisesOnlyHashRunsFollowedByASpace) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Heading> heading;
    };
    // Spaces and tabs at the ends of a line are dropped, but a carriage return is not. A line of
    // ## and blanks is therefore no heading, as nothing is left after the marks, while "   ##
    // Title #  " gives level 2 and the title "Title #".
    const Case cases[] = {
        {"level 1", "# Intro", Heading{1, "Intro"}},
        {"level 6", "###### Deep", Heading{6, "Deep"}},
        {"seven marks", "####### Deep", std::nullopt},
        {"no space", "#Title", std::nullopt},
        {"tab after the marks", "#\tTitle", std::nullopt},
        {"only marks", "###", std::nullopt},
        {"marks and blanks", "##  \t ", std::nullopt},
        {"empty", "", std::nullopt},
        {"plain text", "Intro # not", std::nullopt},
        {"padded, closing mark kept", "   ## Title #  ", Heading{2, "Title #"}},
        {"closing marks belong to the title", "## Title ##", Heading{2, "Title ##"}},
        {"several spaces after the marks", "#    Wide", Heading{1, "Wide"}},
        {"leading tab and no-break space", "\t\u00A0# Tabbed", Heading{1, "Tabbed"}},
        {"carriage return stays", "# Intro\r", Heading{1, "Intro\r"}},
        {"non-ASCII title", "## Café Déjà", Heading{2, "Café Déjà"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptEditing::headingInfo(c.line), c.heading);
    }
}

// --- replacingSection ---------------------------------------------------------------------------

TEST(ReplaceSectionTests, ReplacesTheFirstMatchingSection) {
    // A section runs from its heading to the next one of the same or a shallower level. Replacing
    // A therefore takes ## A1 and its text with it and stops at # B, while replacing A1 leaves
    // "old a" alone.
    const std::string body = joined({"# A", "old a", "## A1", "old a1", "# B", "b"});
    struct Case {
        const char* name;
        std::string body;
        std::string sectionTitle;
        std::string newContent;
        // Absent and empty both keep the heading's title; a non-empty value replaces it and leaves
        // the level as it was.
        std::optional<std::string> newSectionTitle;
        std::string expected;
    };
    // Line breaks around the new content are dropped, among them CR LF and U+2029, but spaces
    // stay. One empty line is put before a heading that follows, and none at the end of the text,
    // so "# A\nx\n" with y becomes "# A\ny". Titles match without regard to case, and the first
    // match wins.
    const Case cases[] = {
        {"a section with a sub-section, line breaks around the content dropped", body, "a", "\n\nnew\n",
         std::nullopt, joined({"# A", "new", "", "# B", "b"})},
        {"a sub-section emptied", body, "A1", "", std::nullopt,
         joined({"# A", "old a", "## A1", "", "# B", "b"})},
        {"the last section gets no trailing empty line", "# A\nx\n", "A", "y", std::nullopt, "# A\ny"},
        {"renamed, level kept", body, "B", "bee", "Bravo",
         joined({"# A", "old a", "## A1", "old a1", "# Bravo", "bee"})},
        {"empty new title keeps the heading's own title", body, "b", "z", "",
         joined({"# A", "old a", "## A1", "old a1", "# B", "z"})},
        {"the heading's form of the title, not the client's", "## Intro  \nx", "INTRO", "y", std::nullopt,
         "## Intro\ny"},
        {"only the first of two equal headings", "# X\n1\n# X\n2", "x", "one", std::nullopt,
         "# X\none\n\n# X\n2"},
        {"content lines kept, spaces kept", "# A\nold", "A", "\r\n  line one\n\nline two  \u2029",
         std::nullopt, "# A\n  line one\n\nline two  "},
        {"lines before the section kept, blank lines of the section dropped", "intro\n\n# A\nold\n\n\n# B",
         "A", "new", std::nullopt, "intro\n\n# A\nnew\n\n# B"},
        {"deeper headings belong to the section", "## S\n### T\nt\n## U", "S", "", std::nullopt,
         "## S\n\n## U"},
        {"a shallower heading ends a deeper section", "## S\ns\n# T", "s", "n", std::nullopt,
         "## S\nn\n\n# T"},
        {"closing marks must be named", "## Title ##\nx", "title ##", "y", std::nullopt, "## Title ##\ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptEditing::replacingSection(c.body, c.sectionTitle, c.newContent, c.newSectionTitle),
                  c.expected);
    }
}

TEST(ReplaceSectionTests, NoMatchingHeadingGivesNothing) {
    struct Case {
        const char* name;
        std::string body;
        std::string sectionTitle;
    };
    // Titles are compared whole. With CR LF line ends, # Intro has the title Intro plus a carriage
    // return, so Intro does not match it, just as Title does not match "Title ##".
    const Case cases[] = {
        {"closing marks not named", "## Title ##\nx", "Title"},
        {"CR LF line ends leave a carriage return in every title", "# Intro\r\nx\r\n", "Intro"},
        {"no heading at all", "just text", "just text"},
        {"a hash run without space", "#Intro\nx", "Intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptEditing::replacingSection(c.body, c.sectionTitle, "y", std::nullopt), std::nullopt);
    }
}

// --- replace, append, prepend -----------------------------------------------------------------

TEST(ReplacingTextTests, ExactNonOverlappingAndCanonicallyEquivalent) {
    // The two spellings look the same but differ in their UTF-8 bytes: C3 A9 against 65 CC 81 for
    // the last letter. Each must find the other.
    const std::string composed = "Caf\u00E9";    // é as one code point
    const std::string decomposed = "Cafe\u0301"; // e and a combining acute accent
    struct Case {
        const char* name;
        std::string body, oldText, newText;
        bool replaceAll;
        std::optional<std::string> expected;
    };
    // Matches start and end on whole characters as a reader sees them, so a plain e, half of a CR
    // LF or an emoji without its skin tone is not found inside the longer one. With replaceAll the
    // search goes on behind each match: in aaa, aa matches at 0, the last a is left over, and the
    // result is ba.
    const Case cases[] = {
        {"first only", "a-a-a", "a", "b", false, "b-a-a"},
        {"all, left to right without overlap", "aaa", "aa", "b", true, "ba"},
        {"case-sensitive", "Hello hello", "hello", "bye", true, "Hello bye"},
        {"absent", "Hello", "hullo", "x", false, std::nullopt},
        {"a single space is a text", "a b c", " ", "_", true, "a_b_c"},
        {"same text replaced by itself", "keep", "keep", "keep", false, "keep"},
        {"replacement may be empty", "one two", " two", "", false, "one"},
        {"composed finds decomposed", "At the " + decomposed + " now", composed, "bar", false,
         "At the bar now"},
        {"decomposed finds composed", "At the " + composed + " now", decomposed, "bar", true,
         "At the bar now"},
        {"text outside the match kept byte for byte", decomposed + " / " + composed, "/", "|", false,
         decomposed + " | " + composed},
        {"a base letter never matches without its accent", decomposed, "Cafe", "X", false, std::nullopt},
        {"a line feed never matches half of CR LF", "a\r\nb", "\n", "X", false, std::nullopt},
        {"nor does a carriage return", "a\r\nb", "a\r", "X", false, std::nullopt},
        {"a whole CR LF matches", "a\r\nb", "\r\n", " ", false, "a b"},
        {"a half CR LF in non-ASCII text", "\u00E9\r\n", "\n", "X", false, std::nullopt},
        {"lone line feeds still match next to CR LF", "a\r\n\nb", "\n", "X", true, "a\r\nXb"},
        {"all occurrences in non-ASCII text", "\u00E9\u00E9\u00E9", "\u00E9\u00E9", "e", true, "e\u00E9"},
        {"emoji", "go 👍🏽 go", "👍🏽", "ok", false, "go ok go"},
        {"an emoji base never matches without its modifier", "go 👍🏽 go", "👍", "ok", false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptEditing::replacingText(c.body, c.oldText, c.newText, c.replaceAll), c.expected);
    }
}

TEST(AppendPrependTests, SeparatorsFollowTheLineFeeds) {
    struct Case {
        const char* name;
        std::string body, text, appended, prepended;
    };
    // The separator depends on the last character of whichever text comes first: after a line feed
    // one more is added, otherwise two. A body ending in two line feeds still gets one, making
    // three in a row. CR LF does not count, so two follow it. If the body is empty there is no
    // separator at all.
    const Case cases[] = {
        {"body without line feed", "Intro", "More", "Intro\n\nMore", "More\n\nIntro"},
        {"body with one line feed", "Intro\n", "More", "Intro\n\nMore", "More\n\nIntro\n"},
        {"body with two line feeds", "Intro\n\n", "More", "Intro\n\n\nMore", "More\n\nIntro\n\n"},
        {"text with a line feed", "World", "Hello\n", "World\n\nHello\n", "Hello\n\nWorld"},
        // CR LF is one character, which is no line feed.
        {"body with CR LF", "Intro\r\n", "More", "Intro\r\n\n\nMore", "More\n\nIntro\r\n"},
        {"text with CR LF", "World", "Hello\r\n", "World\n\nHello\r\n", "Hello\r\n\n\nWorld"},
        {"empty body", "", "More", "More", "More"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptEditing::appendingText(c.body, c.text), c.appended);
        EXPECT_EQ(ScriptEditing::prependingText(c.body, c.text), c.prepended);
    }
}

} // namespace
} // namespace morvane::testing
