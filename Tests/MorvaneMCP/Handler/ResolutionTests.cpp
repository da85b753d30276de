/*
 * Checks how tool arguments pick one script or folder out of a library, and which message comes
 * back when they pick none. Where a table expects errors as well as hits, outcomeOf turns a lookup
 * into either the fixture number of the id found or the error text, so both are compared in the
 * same way. The fixture's library holds the awkward entries: blank titles, a trashed script, and
 * folder names that differ in case alone. The optional folder lookup may add a folder to the
 * library it is given, so its tests pass a copy and compare that with the original.
 */
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Handler/MCPToolError.h"
#include "ReadToolsFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace morvane {
namespace {

using testing::ReadToolsFixture;

// What a lookup gives: the number of the fixture id it names, or the message it fails with.
using Outcome = std::variant<int, std::string>;

// Turns an MCPToolError into its message, so a table row can expect either a number or a text. An
// exception of another type passes through and fails the test instead of being taken for an
// expected message.
template <class Lookup> Outcome outcomeOf(Lookup lookup) {
    try {
        return lookup();
    } catch (const MCPToolError& error) {
        return std::string(error.message());
    }
}

// GoogleTest builds a new fixture object, and so a new library, for each test. numberOf reads the
// last group of a 36-character UUID, which starts at offset 24, as a decimal number: 000000000012
// gives 12.
class ResolutionTests : public ReadToolsFixture {
protected:
    // The text must parse to a JSON object, as objectValue() is dereferenced at once. The object
    // is returned by value, so it outlives the parsed temporary.
    static JSONValue::Object arguments(const std::string& json) {
        return *JSONValue::parse(json).objectValue();
    }

    // The fixture number of a script or folder id (ids are "...-0000000000NN").
    static int numberOf(const UUID& uuid) { return std::stoi(uuid.uuidString().substr(24)); }

    // The order of the entries matters: scripts[1] is read as script 2, and a folder name with two
    // matches gives the earlier folder.
    PersistedLibrary library = [] {
        PersistedLibrary value;
        value.scripts.push_back(script(1, "Launch", "Hello."));
        // With a blank title, the heading in the body acts as the title, so this script is found
        // as "Intro" without the hash mark.
        value.scripts.push_back(script(2, "", "# Intro\nWelcome to the show."));
        value.scripts.push_back(script(3, "  Keynote  ", "Body."));
        ScriptDocument trashed = script(4, "Weekly Update", "Old.");
        // Puts the script in Recently Deleted, which hides it from title lookups unless trashed
        // scripts are allowed.
        trashed.deletedAt = at(50);
        value.scripts.push_back(trashed);
        value.scripts.push_back(script(5, "Recap", "One."));
        // Takes "Recap" from the first line of its body and so clashes with the stored title of
        // script 5.
        value.scripts.push_back(script(6, "", "Recap\nTwo."));
        value.scripts.push_back(script(7, "Café", "Three."));
        value.folders.push_back(folder(10, "Ideas", 0));
        value.folders.push_back(folder(11, "Talks", 1));
        value.folders.push_back(folder(12, "ideas", 2));
        return value;
    }();
};

TEST_F(ResolutionTests, ResolveScriptByIdOrTitle) {
    const std::string lowerOne = id(1).lowercaseString();
    const std::string unknown = "0000000A-0000-4000-8000-000000000099";
    struct Case {
        std::string arguments;
        bool allowTrashed;
        Outcome expected;
    };
    // A string under script_id is used first, trimmed; "id" counts when the script_id key is
    // absent; the title comes last. A blank id counts as not given. Titles match whole, ignoring
    // case and outer spaces but not accents: "CAFÉ" finds script 7 and "cafe" finds nothing. Two
    // matches are an error that lists both ids. A trashed script that is not allowed gets its own
    // message when asked for by id, but by title it is just not found.
    const std::vector<Case> cases = {
        {R"({"script_id":")" + idText(1) + R"("})", false, 1},
        {R"({"script_id":"  )" + lowerOne + R"(\n"})", false, 1},
        {R"({"id":")" + idText(3) + R"("})", false, 3},
        {R"({"script_id":" not-a-uuid "})", false, std::string("Invalid script_id UUID: not-a-uuid")},
        {R"({"script_id":"{)" + idText(1) + R"(}"})", false, "Invalid script_id UUID: {" + idText(1) + "}"},
        {R"({"script_id":")" + unknown + R"("})", true, "No script found with id " + unknown + "."},
        // A script_id key of another type hides "id"; resolution goes on with the title.
        {R"({"script_id":5,"id":")" + idText(1) + R"(","title":"keynote"})", false, 3},
        {R"({"script_id":null,"id":")" + idText(1) + R"("})", false,
         std::string("Provide script_id (preferred) or an exact title to identify the script.")},
        {R"({"script_id":"   ","title":"Launch"})", false, 1},
        {R"({"title":"INTRO"})", false, 2},
        {R"({"title":" keynote "})", false, 3},
        {R"({"title":"  Keynote  "})", false, 3},
        {R"({"title":"recap"})", false,
         "Multiple scripts match title \"recap\". Specify script_id instead: " + idText(5) + ", " +
             idText(6)},
        {R"({"title":"Weekly Update"})", false, std::string("No script found with title \"Weekly Update\".")},
        {R"({"title":"weekly update"})", true, 4},
        {R"({"script_id":")" + idText(4) + R"("})", false,
         std::string("Script \"Weekly Update\" is in Recently Deleted. Call restore_script first.")},
        {R"({"script_id":")" + idText(4) + R"("})", true, 4},
        {R"({"title":"cafe"})", false, std::string("No script found with title \"cafe\".")},
        {R"({"title":"CAFÉ"})", false, 7},
        {R"({"title":"Laun"})", false, std::string("No script found with title \"Laun\".")},
        {R"({})", true,
         std::string("Provide script_id (preferred) or an exact title to identify the script.")},
        {R"({"title":42})", true,
         std::string("Provide script_id (preferred) or an exact title to identify the script.")},
        {R"({"title":" \n "})", true,
         std::string("Provide script_id (preferred) or an exact title to identify the script.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments + (c.allowTrashed ? " (trashed allowed)" : ""));
        Outcome outcome = outcomeOf([&] {
            return numberOf(
                MorvaneMCPHandler::resolveScript(arguments(c.arguments), library, c.allowTrashed).id);
        });
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST_F(ResolutionTests, ResolvedScriptIsAWholeCopy) {
    const ScriptDocument resolved =
        MorvaneMCPHandler::resolveScript(arguments(R"({"title":"Intro"})"), library, true);
    // Index 1 holds script 2. Comparing whole documents shows that its blank title comes back
    // blank and is not replaced by the "Intro" it was found by.
    EXPECT_EQ(resolved, library.scripts[1]);
}

TEST_F(ResolutionTests, ResolveFolderByIdOrName) {
    const std::string unknown = "0000000B-0000-4000-8000-000000000099";
    struct Case {
        std::string arguments;
        Outcome expected;
    };
    // A number or an empty string under folder_id gives way to the name. The name is read from
    // "name" when the folder_name key is absent, so folder_name 4 hides "name" and ends in the
    // message asking for an argument. The word "unfiled" has no special meaning here.
    const std::vector<Case> cases = {
        {R"({"folder_id":")" + idText(11) + R"("})", 11},
        {R"({"id":" )" + id(11).lowercaseString() + R"( "})", 11},
        {R"({"folder_id":" zzz "})", std::string("Invalid folder_id UUID: zzz")},
        {R"({"folder_id":")" + unknown + R"("})", "No folder found with id " + unknown + "."},
        {R"({"folder_id":3,"folder_name":"talks"})", 11},
        {R"({"folder_id":"","folder_name":"talks"})", 11},
        {R"({"folder_name":" IDEAS "})", 10}, // the first of two equal names
        {R"({"name":"talks"})", 11},
        {R"({"folder_name":4,"name":"talks"})", std::string("Provide folder_id or folder_name.")},
        {R"({"folder_name":"Nope "})", std::string("No folder found named \"Nope\".")},
        {R"({"folder_name":"unfiled"})", std::string("No folder found named \"unfiled\".")},
        {R"({})", std::string("Provide folder_id or folder_name.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(outcomeOf([&] {
                      return numberOf(MorvaneMCPHandler::resolveFolder(arguments(c.arguments), library).id);
                  }),
                  c.expected);
    }
}

TEST_F(ResolutionTests, FindFolderMatchesWholeNamesCaseInsensitively) {
    struct Case {
        const char* name;
        int expected; // 0: none
    };
    // Names are compared as given: " talks" finds nothing here, while resolveFolder accepts "
    // IDEAS " because it trims the argument before the comparison.
    const std::vector<Case> cases = {
        {"Ideas", 10}, {"IDEAS", 10}, {"talks", 11}, {" talks", 0}, {"Talk", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptFolder* found = MorvaneMCPHandler::findFolder(c.name, library);
        EXPECT_EQ(found != nullptr ? numberOf(found->id) : 0, c.expected);
    }
}

TEST_F(ResolutionTests, OptionalFolderIDOfExistingFoldersOrUnfiled) {
    const std::string unknown = "0000000C-0000-4000-8000-000000000099";
    struct Case {
        std::string arguments;
        Outcome expected; // 0: unfiled
    };
    // A string or null under folder_id settles the matter, even when empty: with "" the name
    // "Talks" is ignored and the result is unfiled, where resolveFolder would go on to the name. A
    // number is skipped, so 7 with "talks" gives 11. The words "none" and "unfiled" mean no folder
    // under either key, whatever their case.
    const std::vector<Case> cases = {
        {R"({})", 0},
        {R"({"folder_id":"","folder_name":"Talks"})", 0},
        {R"({"folder_id":"None"})", 0},
        {R"({"folder_id":" UNFILED "})", 0},
        {R"({"folder_id":null,"folder_name":"Talks"})", 0},
        {R"({"folder_id":7,"folder_name":"talks"})", 11},
        {R"({"folder_id":")" + idText(11) + R"("})", 11},
        {R"({"folder_id":" )" + id(10).lowercaseString() + R"( ","folder_name":"Talks"})", 10},
        {R"({"folder_id":" nope "})", std::string("Invalid folder_id UUID: nope")},
        {R"({"folder_id":")" + unknown + R"("})", "No folder found with id " + unknown + "."},
        {R"({"folder_name":"ideas"})", 10},
        {R"({"folder_name":"  "})", 0},
        {R"({"folder_name":"none"})", 0},
        {R"({"folder_name":" Unfiled"})", 0},
        {R"({"folder_name":null})", 0},
        {R"({"folder_name":5})", 0},
        {R"({"folder_name":" Drafts "})",
         std::string(
             "No folder named \"Drafts\". Pass create_folder_if_missing: true or call create_folder first.")},
        // No "id" or "name" aliases here.
        {R"({"id":")" + idText(11) + R"(","name":"Talks"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The call may change the library it is given, so each row gets a fresh copy and the
        // fixture's library stays as the reference.
        PersistedLibrary copy = library;
        Outcome outcome = outcomeOf([&] {
            std::optional<UUID> folderID =
                handler.resolveOptionalFolderID(arguments(c.arguments), copy, false);
            return folderID ? numberOf(*folderID) : 0;
        });
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(copy, library); // nothing is created without createIfMissing
    }
}

TEST_F(ResolutionTests, OptionalFolderIDCreatesAMissingFolderOnRequest) {
    PersistedLibrary copy = library;
    std::optional<UUID> created =
        handler.resolveOptionalFolderID(arguments(R"({"folder_name":" Drafts "})"), copy, true);
    ASSERT_TRUE(created.has_value());
    ASSERT_EQ(copy.folders.size(), 4u);
    // This reference points into copy.folders and may dangle once another folder is added, so it
    // must not be used after the second creation below.
    const ScriptFolder& folder = copy.folders.back();
    EXPECT_EQ(folder.id, *created);
    EXPECT_EQ(folder.name, "Drafts");
    EXPECT_EQ(folder.symbol, "folder");
    EXPECT_EQ(folder.accentHex, "#D97706");
    EXPECT_EQ(folder.sortOrder, 3);
    EXPECT_EQ(folder.createdAt, clock.now());
    EXPECT_EQ(folder.updatedAt, clock.now());
    // The size check above guarantees that the copy has at least the three folders read here. They
    // must be unchanged and still come before the new one.
    EXPECT_TRUE(std::equal(library.folders.begin(), library.folders.end(), copy.folders.begin()));

    // An existing folder is never duplicated, and unfiled words create nothing.
    for (const char* json :
         {R"({"folder_name":"IDEAS"})", R"({"folder_name":"unfiled"})", R"({"folder_id":"none"})"}) {
        SCOPED_TRACE(json);
        PersistedLibrary again = library;
        handler.resolveOptionalFolderID(arguments(json), again, true);
        EXPECT_EQ(again.folders.size(), 3u);
    }
    // Two creations give two distinct ids.
    std::optional<UUID> second =
        handler.resolveOptionalFolderID(arguments(R"({"folder_name":"Other"})"), copy, true);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *created);
    // "Drafts" took 3 in this same copy, so the next folder gets 4.
    EXPECT_EQ(copy.folders.back().sortOrder, 4);
}

} // namespace
} // namespace morvane
