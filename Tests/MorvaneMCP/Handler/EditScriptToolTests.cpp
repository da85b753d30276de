/*
 * Runs the edit_script tool against a small saved library and checks what it leaves behind: the
 * stored script, the JSON answer, the journal entry with its snapshot, and the posted
 * notifications. One table holds edits that succeed, the other requests that are refused with an
 * exact message. The fixture stores three scripts, and edit() wraps the arguments of a case
 * together with a script id. Rows compare whole bodies and messages, so a change of spacing or
 * wording in the tool fails here.
 */
#include "MorvaneCore/Notifications/MorvaneIPCNotification.h"
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "Support/TextLines.h"
#include "WriteToolsFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace morvane::testing {
namespace {

// --- edit_script ---------------------------------------------------------------------------------

class EditScriptTests : public WriteToolsFixture {
protected:
    // Also called by hand for each row of the first test, so it has to build and save the complete
    // library every time. Script 1 is the usual target, script 2 has CR LF line ends, and script 3
    // counts as deleted because deletedAt is set.
    void SetUp() override {
        PersistedLibrary library;
        ScriptDocument trashed = script(3, "Gone", "# Intro\nbye");
        trashed.deletedAt = at(8);
        // The "aa" holds the only letters a in this body, so replacing the first match gives "oa"
        // and replacing all gives "oo".
        library.scripts = {script(1, "Talk", joined({"# Intro", "Hello aa world.", "# Outro", "Bye."}), 4),
                           script(2, "Crlf", "# Intro\r\nHello\r\n"), trashed};
        save(library);
    }

    // Takes the inside of a JSON object without its braces. A comma follows the id, so an empty
    // argument would give invalid JSON.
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
    // A missing new_text deletes the match ("aa" becomes "a"), and a replace_all that is not a
    // boolean counts as unset. Added text is set off by one blank line, even when it ends in a
    // newline itself. Section titles match after trimming and without regard to case. A replaced
    // section gets a blank line after it only when another section follows.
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
        // Starts from the original body again, since each expected body assumes that no earlier
        // row has edited it.
        SetUp();
        const ScriptDocument before = storedScript(1);
        // The stamp must equal this new time in the "same text" row too, where the body does not
        // change.
        clock.advance(std::chrono::seconds(1));
        JSONValue result = call("edit_script", edit(c.arguments));

        ScriptDocument after = storedScript(1);
        EXPECT_EQ(after.body, c.body);
        EXPECT_EQ(after.updatedAt, clock.now());
        EXPECT_EQ(after.title, before.title);
        EXPECT_EQ(result, ScriptViews::scriptDetailJSON(after, ScriptViews::folderNameMap(stored()),
                                                        handler.repository()));

        MCPActivityEntry entry = latestEntry();
        EXPECT_EQ(entry.action, MCPActivityAction::editedScript);
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(entry.targetTitle, "Talk");
        // Stops the test before an empty optional is dereferenced below. The snapshot must hold
        // the whole document as it was before the edit.
        ASSERT_TRUE(entry.snapshotID.has_value());
        EXPECT_EQ(handler.activityStore().snapshot(*entry.snapshotID)->previousDocument, before);
        // Posts of earlier rows may still be in the center, so only the last one is compared.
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
    // The order of checks shows in the rows with the id "bad": a missing operation is reported
    // first, then the malformed id, and only then an unknown operation name. Those rows write
    // their JSON out because edit() always supplies a well-formed id.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused("edit_script", c.arguments, c.message);
    }
}

} // namespace
} // namespace morvane::testing
