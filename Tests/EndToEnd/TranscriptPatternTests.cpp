/*
 * Compares pairs of expected and actual JSON through `TranscriptPattern`, whose `mismatch` returns
 * nothing for a match and a description of the difference otherwise. The first test is a table of
 * independent comparisons, each with a new matcher. The second keeps one matcher through several
 * replies, because a successful match binds names such as `${UUID:new}` that later comparisons and
 * `substituted` then use.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "Support/TranscriptPattern.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The transcripts' matcher decides whether a reply is right: a match it grants wrongly hides a
// fault of the server.
namespace morvane {
namespace {

using morvane::testing::TranscriptPattern;

// The text that `${STORAGE}` stands for. It is only compared and inserted; no such directory is
// needed.
const std::string storage = "/tmp/x/Morvane";

TEST(TranscriptPatternTests, MatchesOnlyWhatThePatternAllows) {
    struct Case {
        const char* name;
        const char* expected;
        const char* actual;
        bool matches;
    };
    // Refusals matter as much as matches here, so most placeholders appear with a near miss.
    // `${LINE}` needs at least one character and no line break; the `\n` in its case is a JSON
    // escape that parsing turns into a real one. `${UUID8:a}` is the first eight digits of the id
    // bound to `a`, in lower case: `A1B2C3D4-...` gives `a1b2c3d4`, and without a bound `a` it
    // matches nothing. An object whose single key is `${PRETTY}` matches a string holding that
    // value as indented JSON.
    const Case cases[] = {
        {"equal objects", R"({"a": [1, "x", null], "b": {"c": true}})",
         R"({"b": {"c": true}, "a": [1, "x", null]})", true},
        {"a member more", R"({"a": 1})", R"({"a": 1, "b": 2})", false},
        {"a member less", R"({"a": 1, "b": 2})", R"({"a": 1})", false},
        {"an integer is no double", R"({"a": 1})", R"({"a": 1.0})", false},
        {"a shorter array", "[1, 2]", "[1]", false},
        {"a different string", R"("abc")", R"("abd")", false},
        {"the storage path", R"("${STORAGE}/Scripts/a.md")", R"("/tmp/x/Morvane/Scripts/a.md")", true},
        {"another storage path", R"("${STORAGE}/a.md")", R"("/tmp/y/Morvane/a.md")", false},
        {"an upper-case UUID", R"("${UUID}")", R"("F1000000-0000-4000-8000-00000000001A")", true},
        {"a lower-case UUID", R"("${UUID}")", R"("f1000000-0000-4000-8000-00000000001a")", false},
        {"a UUID with more after it", R"("${UUID}")", R"("F1000000-0000-4000-8000-000000000010 ")", false},
        {"a date", R"("${DATE}")", R"("2025-01-01T09:00:00Z")", true},
        {"a date with a fraction", R"("${DATE}")", R"("2025-01-01T09:00:00.5Z")", false},
        {"one line of text", R"("Invalid JSON: ${LINE}.")", R"("Invalid JSON: it ends early.")", true},
        {"no text for the line", R"("Invalid JSON: ${LINE}")", R"("Invalid JSON: ")", false},
        {"two lines for the line", R"("Invalid JSON: ${LINE}")", R"("Invalid JSON: a\nb")", false},
        {"an unknown placeholder", R"("${SOMETHING}")", R"("${SOMETHING}")", false},
        {"the same UUID twice", R"(["${UUID:a}", "${UUID:a}"])",
         R"(["A1000000-0000-4000-8000-000000000001", "A1000000-0000-4000-8000-000000000001"])", true},
        {"two UUIDs for one name", R"(["${UUID:a}", "${UUID:a}"])",
         R"(["A1000000-0000-4000-8000-000000000001", "B2000000-0000-4000-8000-000000000002"])", false},
        {"a mirror name of a bound id", R"({"id": "${UUID:a}", "path": "Talk-${UUID8:a}.md"})",
         R"({"id": "A1B2C3D4-0000-4000-8000-000000000001", "path": "Talk-a1b2c3d4.md"})", true},
        {"a mirror name of another id", R"({"id": "${UUID:a}", "path": "Talk-${UUID8:a}.md"})",
         R"({"id": "A1B2C3D4-0000-4000-8000-000000000001", "path": "Talk-a1b2c3d5.md"})", false},
        {"a mirror name of no bound id", R"("Talk-${UUID8:a}.md")", R"("Talk-a1b2c3d4.md")", false},
        {"pretty JSON text", R"({"${PRETTY}": {"a": [1]}})", R"("{\n  \"a\" : [\n    1\n  ]\n}")", true},
        {"compact JSON text", R"({"${PRETTY}": {"a": [1]}})", R"("{\"a\":[1]}")", false},
        {"pretty JSON of another value", R"({"${PRETTY}": {"a": [2]}})", R"("{\n  \"a\" : [\n    1\n  ]\n}")",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new matcher for each case, since several cases bind the name `a`. A binding carried
        // over would decide the later ones, above all the case that needs `a` to be unbound.
        TranscriptPattern pattern(storage);
        const std::optional<std::string> difference =
            pattern.mismatch(JSONValue::parse(c.expected), JSONValue::parse(c.actual));
        // Both directions are checked. The message gives the difference if a match was wrongly
        // refused, and "(matched)" if one was wrongly granted.
        EXPECT_EQ(!difference.has_value(), c.matches) << difference.value_or("(matched)");
    }
}

TEST(TranscriptPatternTests, NamesStayBoundFromOneReplyToTheNextOnlyAfterAMatch) {
    TranscriptPattern pattern(storage);
    // The plain "ok" member lets the first reply fail although its id and date fit their
    // placeholders.
    const JSONValue named = JSONValue::parse(R"({"id": "${UUID:new}", "at": "${DATE:made}", "ok": true})");
    // A reply that does not match binds nothing.
    EXPECT_TRUE(
        pattern
            .mismatch(named, JSONValue::parse(R"({"id": "B2000000-0000-4000-8000-000000000002", "at": )"
                                              R"("2025-01-01T09:00:00Z", "ok": false})"))
            .has_value());
    // This reply has another id and another date than the refused one, so it can match only if
    // that reply left no binding behind. It binds `new` to the A1 id and `made` to January 2.
    EXPECT_EQ(
        pattern.mismatch(named, JSONValue::parse(R"({"id": "A1000000-0000-4000-8000-000000000001", "at": )"
                                                 R"("2025-01-02T09:00:00Z", "ok": true})")),
        std::nullopt);
    // The date equals the bound one, so the id alone causes this refusal.
    EXPECT_TRUE(
        pattern
            .mismatch(named, JSONValue::parse(R"({"id": "B2000000-0000-4000-8000-000000000002", "at": )"
                                              R"("2025-01-02T09:00:00Z", "ok": true})"))
            .has_value());
    // The date is still bound after the refused reply in between, and a name bound inside an
    // object also applies to a bare string.
    EXPECT_EQ(pattern.mismatch(JSONValue("${DATE:made}"), JSONValue("2025-01-02T09:00:00Z")), std::nullopt);

    // A request names what the replies bound; what is not bound stays as written.
    EXPECT_EQ(
        pattern.substituted(JSONValue::parse(
            R"({"script_id": "${UUID:new}", "path": "${STORAGE}/${UUID8:new}", "other": "${UUID:old}"})")),
        JSONValue::parse(R"({"script_id": "A1000000-0000-4000-8000-000000000001", )"
                         R"("path": "/tmp/x/Morvane/a1000000", "other": "${UUID:old}"})"));
}

} // namespace
} // namespace morvane
