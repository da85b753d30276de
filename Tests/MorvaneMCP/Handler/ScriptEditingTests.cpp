/*
 * Tests script editing on three levels: reading a line as a heading, changing a body as plain
 * text, and running edit_script against a stored script. The first tests work on strings alone and
 * fix the rules for headings, matching and separators. The edit_script tests build on those rules
 * and check argument handling, the order of the error checks, and what a successful edit leaves
 * behind: the saved script, a journal entry with a snapshot, and a notification.
 */
#include "MorvaneCore/Storage/MorvaneIPCNotification.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "MorvaneMCP/Handler/ScriptEditing.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "WriteToolsFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane::testing {
namespace {

using ScriptEditing::Heading;

// Lines joined with "\n", to write bodies as the lists of lines they are.
std::string joined(std::initializer_list<std::string_view> lines) {
    std::string text;
    // A flag is needed because testing for an empty text would lose a leading empty line: {"",
    // "x"} has to give "\nx".
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) {
            text += '\n';
        }
        text.append(line);
        first = false;
    }
    return text;
}

// --- headingInfo --------------------------------------------------------------------------------

TEST(HeadingInfoTests, RecognisesOnlyHashRunsFollowedByASpace) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<Heading> heading;
    };
    // A heading is one to six hash marks, a space and a title that is not blank. Blanks around the
    // line are ignored, tabs and no-break spaces included, but a carriage return stays in the
    // title. So "   ## Title #  " gives level 2 and "Title #". Marks at the end are kept, unlike
    // in common Markdown, so a client has to name them too.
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

// --- replaceSection -----------------------------------------------------------------------------

TEST(ReplaceSectionTests, ReplacesTheFirstMatchingSection) {
    // Section A runs up to the line before "# B" and contains A1, so replacing A removes A1 as
    // well, while replacing A1 leaves A's own text alone.
    const std::string body = joined({"# A", "old a", "## A1", "old a1", "# B", "b"});
    struct Case {
        const char* name;
        std::string body;
        std::string sectionTitle;
        std::string newContent;
        std::optional<std::string> newSectionTitle;
        std::string expected;
    };
    // A section ends at the next heading of the same or a higher level, or at the end of the body.
    // The result is the heading, the content and, if another heading follows, one empty line: "#
    // A\nx\n" with content "y" has nothing after it and becomes "# A\ny". Content loses the line
    // breaks at its ends but keeps its spaces. The heading is written anew from its level and
    // title, so "## Intro  " loses its trailing spaces.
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
        EXPECT_EQ(MorvaneMCPHandler::replaceSection(c.body, c.sectionTitle, c.newContent, c.newSectionTitle),
                  c.expected);
    }
}

TEST(ReplaceSectionTests, NoMatchingHeadingFails) {
    struct Case {
        const char* name;
        std::string body;
        std::string sectionTitle;
    };
    // Lines end at the line feed alone, so "# Intro\r\n" has the title "Intro\r", which does not
    // equal "Intro".
    const Case cases[] = {
        {"closing marks not named", "## Title ##\nx", "Title"},
        {"CR LF line ends leave a carriage return in every title", "# Intro\r\nx\r\n", "Intro"},
        {"no heading at all", "just text", "just text"},
        {"a hash run without space", "#Intro\nx", "Intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The call is expected to throw, so its result is dropped. Reaching the next line
            // records a failure, and the loop goes on with the next row.
            MorvaneMCPHandler::replaceSection(c.body, c.sectionTitle, "y", std::nullopt);
            ADD_FAILURE() << "no error";
        } catch (const MCPToolError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Section heading \"" + c.sectionTitle + "\" not found in script.");
        }
    }
}

// --- replace, append, prepend -----------------------------------------------------------------

TEST(ReplacingTextTests, ExactNonOverlappingAndCanonicallyEquivalent) {
    const std::string composed = "Caf\u00E9";    // é as one code point
    const std::string decomposed = "Cafe\u0301"; // e and a combining acute accent
    struct Case {
        const char* name;
        std::string body, oldText, newText;
        bool replaceAll;
        // Empty when the old text does not occur, which is not the same as a body that is
        // unchanged because a text was replaced by itself.
        std::optional<std::string> expected;
    };
    // Matching works on whole visible characters, not bytes: an accent, a skin-tone modifier or
    // the line feed of a CR LF can't be split off. In "a\r\n\nb" the first line feed belongs to
    // the CR LF, so just the second becomes X. When replacing all, the search goes on after each
    // match: in "aaa" the first two letters become "b" and the last one stays. Text outside a
    // match is copied without being normalised.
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
    // One line feed is added if the first part ends with a line feed, otherwise two. "Intro\n"
    // gets one and "Intro" gets two, so both end up with one blank line before "More". "Intro\n\n"
    // still gets one, which makes three in a row. An empty body takes no separator.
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
        // Here the text is the first part, so its ending sets the separator and the line feeds of
        // the body play no part.
        EXPECT_EQ(ScriptEditing::prependingText(c.body, c.text), c.prepended);
    }
}

// --- edit_script ---------------------------------------------------------------------------------

class EditScriptTests : public WriteToolsFixture {
protected:
    // A test loop also calls this directly, so it builds the library from nothing and saves it
    // over the stored one.
    void SetUp() override {
        PersistedLibrary library;
        ScriptDocument trashed = script(3, "Gone", "# Intro\nbye");
        trashed.deletedAt = at(8);
        library.scripts = {script(1, "Talk", joined({"# Intro", "Hello aa world.", "# Outro", "Bye."}), 4),
                           script(2, "Crlf", "# Intro\r\nHello\r\n"), trashed};
        save(library);
    }

    // The first parameter holds JSON members without braces and must not be empty, since a comma
    // is put in front of it.
    std::string edit(std::string_view more, int number = 1) {
        return R"({"script_id":")" + idText(number) + R"(",)" + std::string(more) + "}";
    }
};

TEST_F(EditScriptTests, OperationsEditTheBodyAndJournalTheirDetail) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string body;
        std::string detail;
    };
    // The operation's name is matched in any case. The string "true" does not count as
    // replace_all, so just the first match goes, and without new_text "aa" becomes "a". Without
    // new_content a section is emptied. The detail quotes the trimmed new title if one was sent,
    // otherwise the title asked for in the client's spelling: "OUTRO", while the heading stays "#
    // Outro". A blank new title keeps the heading but is still quoted, as an empty string.
    const Case cases[] = {
        {"replace first", R"("operation":"replace_text","old_text":"a","new_text":"o")",
         joined({"# Intro", "Hello oa world.", "# Outro", "Bye."}), "replaced text"},
        {"replace all", R"("operation":"replace_text","old_text":"a","new_text":"o","replace_all":true)",
         joined({"# Intro", "Hello oo world.", "# Outro", "Bye."}), "replaced all occurrences"},
        {"replace_all of another type", R"("operation":"replace_text","old_text":"a","replace_all":"true")",
         joined({"# Intro", "Hello a world.", "# Outro", "Bye."}), "replaced text"},
        {"same text", R"("operation":"replace_text","old_text":"Bye.","new_text":"Bye.")",
         joined({"# Intro", "Hello aa world.", "# Outro", "Bye."}), "replaced text"},
        {"mixed-case append", R"("operation":"Append_Text","text":"More")",
         joined({"# Intro", "Hello aa world.", "# Outro", "Bye.", "", "More"}), "appended text"},
        {"prepend", R"("operation":"PREPEND_TEXT","text":"Hi\n")",
         joined({"Hi", "", "# Intro", "Hello aa world.", "# Outro", "Bye."}), "prepended text"},
        {"section renamed", R"("operation":"replace_section","section_title":" intro\n","new_content":"New.",
            "new_section_title":" Opening ")",
         joined({"# Opening", "New.", "", "# Outro", "Bye."}), "updated section \"Opening\""},
        {"section kept under its title", R"("operation":"replace_section","section_title":"OUTRO")",
         joined({"# Intro", "Hello aa world.", "# Outro"}), "updated section \"OUTRO\""},
        {"blank new section title",
         R"("operation":"replace_section","section_title":"Outro","new_content":"x",
            "new_section_title":"  ")",
         joined({"# Intro", "Hello aa world.", "# Outro", "x"}), "updated section \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects an edit of the original body, so the library is stored anew; otherwise
        // the second row would search the text that the first had changed.
        SetUp();
        const ScriptDocument before = storedScript(1);
        clock.advance(std::chrono::seconds(1));
        JSONValue result = call("edit_script", edit(c.arguments));

        ScriptDocument after = storedScript(1);
        EXPECT_EQ(after.body, c.body);
        EXPECT_EQ(after.updatedAt, clock.now());
        // The title is stored apart from the body, so it stays "Talk" even when a heading in the
        // body is renamed.
        EXPECT_EQ(after.title, before.title);
        // The answer is compared with a view of the script read back from storage, so it has to
        // describe what was saved.
        EXPECT_EQ(result, ScriptViews::scriptDetailJSON(after, ScriptViews::folderNameMap(stored()),
                                                        handler.repository()));

        MCPActivityEntry entry = latestEntry();
        EXPECT_EQ(entry.action, MCPActivityAction::editedScript);
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(entry.targetTitle, "Talk");
        // An ASSERT, because the id is dereferenced next. It leaves the whole test, so later rows
        // do not run after such a failure.
        ASSERT_TRUE(entry.snapshotID.has_value());
        EXPECT_EQ(handler.activityStore().snapshot(*entry.snapshotID)->previousDocument, before);
        // SetUp does not clear the notification center, so posts pile up over the rows and the
        // last one is the one to check.
        const auto posts = center.posts(MorvaneIPCNotification::libraryDidChange);
        ASSERT_FALSE(posts.empty());
        EXPECT_EQ(posts.back().userInfo.at("action"), NotificationValue(std::string("editedScript")));
        EXPECT_TRUE(center.posts(MorvaneIPCNotification::selectScriptRequest).empty());
    }
}

TEST_F(EditScriptTests, FailuresChangeNothing) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    const std::string missingOperation =
        "Missing required parameter: operation (replace_text | append_text | prepend_text | replace_section)";
    // The rows fix the order of the checks: an operation must be given as a string, then the
    // script must resolve, then the operation's name must be known. So a bad id together with
    // "shout" reports the id. Messages show cleaned input: "Shout_Text" appears in lower case and
    // " Middle " without its spaces.
    const Case cases[] = {
        {"no operation", edit(R"("text":"x")"), missingOperation},
        {"operation of another type", edit(R"("operation":3)"), missingOperation},
        {"operation checked before the script", R"({"script_id":"bad"})", missingOperation},
        {"script checked before the operation's name", R"({"script_id":"bad","operation":"shout"})",
         "Invalid script_id UUID: bad"},
        {"unsupported, lower-cased", edit(R"("operation":"Shout_Text")"),
         "Unsupported edit operation: shout_text. Use replace_text, append_text, prepend_text, or "
         "replace_section."},
        {"empty old_text", edit(R"("operation":"replace_text","old_text":"")"),
         "replace_text requires non-empty old_text"},
        {"old_text not found", edit(R"("operation":"replace_text","old_text":"zzz")"),
         "Could not find old_text in script \"Talk\"."},
        {"append without text", edit(R"("operation":"append_text","text":5)"),
         "append_text requires non-empty text"},
        {"prepend with empty text", edit(R"("operation":"prepend_text","text":"")"),
         "prepend_text requires non-empty text"},
        {"blank section title", edit(R"("operation":"replace_section","section_title":" \n ")"),
         "replace_section requires non-empty section_title"},
        {"unknown section, trimmed in the message",
         edit(R"("operation":"replace_section","section_title":" Middle ")"),
         "Section heading \"Middle\" not found in script."},
        {"CR LF headings match nothing", edit(R"("operation":"replace_section","section_title":"Intro")", 2),
         "Section heading \"Intro\" not found in script."},
        {"script in Recently Deleted", edit(R"("operation":"append_text","text":"x")", 3),
         "Script \"Gone\" is in Recently Deleted. Call restore_script first."},
    };
    // The library is stored once for all rows, which works because a refused edit leaves the
    // scripts as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused("edit_script", c.arguments, c.message);
    }
}

} // namespace
} // namespace morvane::testing
