/*
 * Compares the JSON that ScriptViews builds for a script, in summary and detail form, with objects
 * written out by hand. One sample script feeds the three fixture tests: its expected summary is
 * stated once, and the detail test reshapes that object instead of starting afresh. Folder names
 * reach the views through a map from id to name, which the last test builds from a library. The
 * detail view also needs the repository, which supplies the path of the script's mirror file.
 */
#include "MorvaneMCP/Handler/ScriptViews.h"
#include "ReadToolsFixture.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace morvane {
namespace {

using testing::ReadToolsFixture;

class ScriptJSONTests : public ReadToolsFixture {
protected:
    static constexpr const char* body = "# Intro\nHello **world** [pause]\n\n## Details\nMore words here.";

    ScriptDocument sample() const {
        ScriptDocument value(id(1), " Launch ", body, id(11), true, at(0), at(3600), std::nullopt, 150);
        return value;
    }
    ScriptViews::FolderNameMap names{{id(11), "Talks"}};

    // Fits only variants of sample(), because the id, counts, dates and folder are literals. The
    // trashed flag and the preview are read from the script, so for those two the JSON is checked
    // for agreement with the script's own methods.
    JSONValue::Object expectedSummary(const ScriptDocument& script) const {
        return {
            {"id", idText(1)},
            {"title", "Launch"},
            {"is_pinned", true},
            {"is_trashed", script.isTrashed()},
            {"target_wpm", 150},
            {"spoken_word_count", 5},
            {"estimated_duration", "0:02"},
            {"section_count", 2},
            {"stage_cue_count", 1},
            {"preview", script.previewSnippet()},
            {"created_at", "2023-11-14T22:13:20Z"},
            {"updated_at", "2023-11-14T23:13:20Z"},
            {"folder_id", idText(11)},
            {"folder_name", "Talks"},
        };
    }
};

TEST_F(ScriptJSONTests, SummaryHoldsCountsDatesAndFolder) {
    const ScriptDocument script = sample();
    EXPECT_EQ(ScriptViews::scriptSummaryJSON(script, names), JSONValue(expectedSummary(script)));
}

TEST_F(ScriptJSONTests, FolderKeysDependOnTheFolderNameMap) {
    const ScriptDocument filed = sample();
    ScriptDocument unfiled = sample();
    unfiled.folderID.reset();
    ScriptDocument dangling = sample();
    dangling.folderID = id(99);
    struct Case {
        const char* name;
        const ScriptDocument& script;
        // Here std::nullopt means the key is missing, while JSONValue(nullptr) means it is present
        // and null. An unfiled script has both keys as null; a folder id that the map lacks keeps
        // its id but loses the name key.
        std::optional<JSONValue> folderID;
        std::optional<JSONValue> folderName;
    };
    const std::vector<Case> cases = {
        {"filed", filed, JSONValue(idText(11)), JSONValue("Talks")},
        {"unfiled", unfiled, JSONValue(nullptr), JSONValue(nullptr)},
        {"folder not in map", dangling, JSONValue(id(99).uuidString()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const JSONValue& object :
             {ScriptViews::scriptSummaryJSON(c.script, names),
              ScriptViews::scriptDetailJSON(c.script, names, handler.repository())}) {
            EXPECT_EQ(member(object, "folder_id"), c.folderID);
            EXPECT_EQ(member(object, "folder_name"), c.folderName);
        }
    }
}

TEST_F(ScriptJSONTests, DetailHoldsBodySectionsAndMirrorPath) {
    const ScriptDocument script = sample();
    JSONValue::Object expected = expectedSummary(script);
    // The detail form carries the full sections and body in place of the section count and the
    // preview.
    expected.erase("section_count");
    expected.erase("preview");
    expected.emplace("raw_title", " Launch ");
    expected.emplace("body", body);
    expected.emplace(
        "sections",
        JSONValue::array({
            JSONValue::object({{"title", "Intro"}, {"level", 1}, {"word_index", 0}, {"line_number", 1}}),
            JSONValue::object({{"title", "Details"}, {"level", 2}, {"word_index", 2}, {"line_number", 4}}),
        }));
    // The path is computed; the mirror file does not exist here.
    const std::filesystem::path mirror = handler.repository().mirrorFileURL(script);
    ASSERT_FALSE(std::filesystem::exists(mirror));
    EXPECT_EQ(mirror.parent_path(), directory.path() / "Scripts");
    expected.emplace("markdown_mirror_path", mirror.string());
    EXPECT_EQ(ScriptViews::scriptDetailJSON(script, names, handler.repository()), JSONValue(expected));

    ScriptDocument trashed = script;
    trashed.deletedAt = at(7200);
    JSONValue detail = ScriptViews::scriptDetailJSON(trashed, names, handler.repository());
    EXPECT_EQ(member(detail, "is_trashed"), JSONValue(true));
    // A null pointer means the key is absent, not that its value is null.
    EXPECT_EQ(detail.member("markdown_mirror_path"), nullptr);
}

// Ids a and b give two entries from three folders; the later folder that reuses a must not replace
// "First".
TEST(FolderNameMapTests, OneEntryPerFolderIdKeepingTheFirst) {
    PersistedLibrary library;
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const auto now = std::chrono::system_clock::now();
    library.folders.emplace_back(a, "First", "folder", "#D97706", 0, now);
    library.folders.emplace_back(b, "Other", "folder", "#D97706", 1, now);
    library.folders.emplace_back(a, "Duplicate", "folder", "#D97706", 2, now);
    const ScriptViews::FolderNameMap names = ScriptViews::folderNameMap(library);
    EXPECT_EQ(names, (ScriptViews::FolderNameMap{{a, "First"}, {b, "Other"}}));
}

} // namespace
} // namespace morvane
