/*
 * Turns file names and raw bytes into titles and bodies and compares the results with tables of
 * expected text. The small steps are tested on their own first: splitting the name, reading front
 * matter, unifying line endings and choosing a decoder. importedText, which joins them, then runs
 * on literal bytes, on fixture files from disk and on random bytes. SCOPED_TRACE names the current
 * row, so a failure inside a loop says where it came from.
 */
#include "MorvaneCore/Import/detail/ScriptImport.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Text/TextDecoding.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace std::string_literals;

// Built from __FILE__, so the fixtures are read from the source tree and not from the build
// output; the tests need that tree at the path the compiler was given.
const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "ImportFixtures";

// The last dot splits the name, and only with text on both sides of it: "a.b." ends in its last
// dot, so it has no extension and the whole name is the title. The extension is lowercased beyond
// ASCII as well (ÄBC gives äbc), while the title keeps its case.
TEST(ScriptImportTests, ExtensionAndTitleFromTheFileName) {
    struct Case {
        const char* fileName;
        const char* extension;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"Notes.TXT", "txt", "Notes"},
        {"Q4 notes.final.md", "md", "Q4 notes.final"},
        {"Talk.RTF", "rtf", "Talk"},
        {"Plan.MarkDown", "markdown", "Plan"},
        {".md", "", ".md"},
        {"notes.", "", "notes."},
        {"a.b.", "", "a.b."},
        {".hidden.md", "md", ".hidden"},
        {"README", "", "README"},
        {"Café.TXT", "txt", "Café"},
        {"Ünterlagen.ÄBC", "äbc", "Ünterlagen"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(ScriptImport::pathExtension(c.fileName), c.extension);
        EXPECT_EQ(ScriptImport::titleFromFileName(c.fileName), c.title);
    }
}

// A later title replaces an earlier one unless it is empty, so A, B and an empty title give B.
// Carriage returns are not trimmed, so a first line of "---" and a CR opens no block, and line
// endings have to be unified before this step.
TEST(ScriptImportTests, FrontMatterNamesTheTitleOnlyWhenTheBlockCloses) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> title;
        std::string body; // "=" for the text unchanged
    };
    const std::vector<Case> cases = {
        {"double-quoted title", "---\ntitle: \"My Talk\"\n---\n\nHello", "My Talk", "Hello"},
        {"two single quotes are an empty title", "---\ntitle: ''\n---\n\nHello", std::nullopt, "Hello"},
        {"opening line with a trailing space", "--- \ntitle: X\n---\nBody", "X", "Body"},
        {"opening and closing lines with tabs", "\t---\t\ntitle: X\n\t---\nBody", "X", "Body"},
        {"a first heading is no front matter", "# Heading\n---\ntitle: X\n---\nBody", std::nullopt, "="},
        {"no closing line keeps everything", "---\ntitle: X\nbody", std::nullopt, "="},
        {"only the opening line", "---", std::nullopt, "="},
        {"the opening line and an empty one", "---\n", std::nullopt, "="},
        {"the last non-empty title wins", "---\ntitle: A\nTitle: B\ntitle:\n---\nx", "B", "x"},
        {"key in any case, no space needed", "---\nTITLE:x\n---\n", "x", ""},
        {"indented key", "---\n  title:  Spaced  \n---\n", "Spaced", ""},
        {"a longer key is another key", "---\ntitles: X\nsubtitle: Y\n---\nx", std::nullopt, "x"},
        {"three dots close", "---\ntitle: X\n...\nBody", "X", "Body"},
        {"escaped quotes", "---\ntitle: \"a \\\"b\\\" c\"\n---\n", "a \"b\" c", ""},
        {"escaped quotes unquoted", "---\ntitle: \\\"q\\\"\n---\n", "\"q\"", ""},
        {"single quotes", "---\ntitle: 'It is'\n---\n", "It is", ""},
        {"a lone quote stays", "---\ntitle: \"\n---\n", "\"", ""},
        {"mismatched quotes stay", "---\ntitle: \"abc'\n---\n", "\"abc'", ""},
        {"a quote with a combining mark is no quote", "---\ntitle: \"x\"\u0301\n---\n", "\"x\"\u0301", ""},
        {"blank lines after the block are dropped", "---\n---\n  \n\t\nText\n\n  More\n", std::nullopt,
         "Text\n\n  More\n"},
        {"everything after the block may be blank", "---\ntitle: T\n---\n\n \n", "T", ""},
        {"a second block is body", "---\n---\n---\ntitle: X\n---\n", std::nullopt, "---\ntitle: X\n---\n"},
        {"a CR is no space", "---\r\ntitle: X\r\n---\r\nBody", std::nullopt, "="},
        {"empty text", "", std::nullopt, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptImport::FrontMatter result = ScriptImport::stripYAMLFrontmatter(c.text);
        EXPECT_EQ(result.title, c.title);
        // A block that never closes must lose nothing, not even its opening line, so those rows
        // compare the body with the input itself.
        EXPECT_EQ(result.body, c.body == "=" ? c.text : c.body);
    }
}

// CR LF counts as one break and a lone CR as one too: CR, CR LF, LF, CR is four breaks and gives
// four line feeds.
TEST(ScriptImportTests, LineEndingsBecomeLineFeeds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\r\nb\rc", "a\nb\nc"}, {"\r\r\n\n\r", "\n\n\n\n"}, {"\n\r", "\n\n"}, {"plain", "plain"}, {"", ""},
        {"x\r", "x\n"},
    };
    for (const auto& [text, normalized] : cases) {
        EXPECT_EQ(ScriptImport::normalizedLineEndings(text), normalized);
    }
}

TEST(ScriptImportTests, DecodersAreTriedInOrder) {
    std::vector<std::string_view> names;
    for (const ScriptImport::TextDecoder& decoder : ScriptImport::textDecoders()) {
        names.push_back(decoder.name);
    }
    // Order decides the result, since the first decoder that accepts the bytes wins. C3 A9 is é in
    // UTF-8 but would read as √© if Mac OS Roman were asked first.
    EXPECT_EQ(names, (std::vector<std::string_view>{"UTF-8", "UTF-16", "Mac OS Roman", "ISO Latin 1"}));

    struct Case {
        const char* name;
        // A std::string, because the UTF-16 row holds zero bytes that a C string would end at: FF
        // FE 23 00 20 00 is the mark, then # and a space.
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"UTF-8 first", "caf\xC3\xA9", "café"},
        {"a UTF-8 byte-order mark is dropped", "\xEF\xBB\xBF# Title", "# Title"},
        {"only one mark is dropped", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx"},
        {"UTF-16 with its mark", "\xFF\xFE#\0 \0"s, "# "},
        // An even number of Windows-1252 bytes, no mark: not taken for UTF-16 text.
        {"Windows-1252 reads as Mac OS Roman", "caf\xE9", "cafÈ"},
        {"an odd count that is not UTF-8",
         "\xFF\xFE"
         "a",
         "ˇ˛a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScriptImport::decodeText(c.bytes), c.text);
    }

    // When every decoder refuses, there is no text; the Mac OS Roman decoder never refuses, so
    // only fewer decoders show it.
    const std::array<ScriptImport::TextDecoder, 2> unicodeOnly = {{
        {"UTF-8", TextDecoding::utf8},
        {"UTF-16", TextDecoding::utf16WithByteOrderMark},
    }};
    // E9 opens a three-byte UTF-8 sequence whose other bytes never come, and without a mark the
    // UTF-16 decoder refuses too.
    EXPECT_EQ(ScriptImport::decodeText("caf\xE9", unicodeOnly), std::nullopt);
    try {
        ScriptImport::importedText("notes.txt", "caf\xE9", unicodeOnly);
        ADD_FAILURE() << "no error";
    } catch (const ScriptImport::InapplicableTextEncodingError& error) {
        EXPECT_STREQ(error.what(), "The file's text encoding is not supported.");
    }
    // RTF is never decoded as text, so it cannot fail that way.
    EXPECT_EQ(ScriptImport::importedText("notes.rtf", "caf\\'e9 \xE9", unicodeOnly).body, "café \uFFFD");
}

TEST(ScriptImportTests, ImportsByExtension) {
    struct Case {
        const char* fileName;
        std::string bytes;
        std::string title;
        std::string body;
    };
    // Rows crlf.md and bom.md fix the order of the steps: the mark must be gone and the line
    // endings unified before front matter is looked for, or the first line would not be "---".
    // Front matter is read for md and markdown only; ".md" has no extension and so stays plain
    // text. An empty title falls back to the one from the file name.
    const std::vector<Case> cases = {
        {"Notes.TXT", "a\r\nb\rc", "Notes", "a\nb\nc"},
        {"empty.txt", "", "empty", ""},
        {"Talk.RTF", "{\\rtf1 Hi\\par There}", "Talk", "Hi\nThere"},
        {"Talk.rtf", "{\\rtf1 \\'0d\\'0d\\'0aA\\'0dB\\'0d\\'0aC}", "Talk", "A\nB\nC"},
        {"RTF is not text.txt", "{\\rtf1 Hi}", "RTF is not text", "{\\rtf1 Hi}"},
        {"Q4 notes.final.md", "---\ntitle: \"My Talk\"\n---\n\nHello", "My Talk", "Hello"},
        {"quoted-empty.md", "---\ntitle: ''\n---\n\nHello", "quoted-empty", "Hello"},
        {"crlf.md", "---\r\ntitle: CR LF\r\n---\r\nBody\r\n", "CR LF", "Body\n"},
        {"Open.markdown", "---\ntitle: Never closed\n\nBody", "Open", "---\ntitle: Never closed\n\nBody"},
        {"heading.md", "# Heading\n\nText", "heading", "# Heading\n\nText"},
        {"not markdown.txt", "---\ntitle: X\n---\nBody", "not markdown", "---\ntitle: X\n---\nBody"},
        {"bom.md", "\xEF\xBB\xBF---\ntitle: Marked\n---\nBody", "Marked", "Body"},
        {".md", "---\ntitle: X\n---\n", ".md", "---\ntitle: X\n---\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const ScriptImport::ImportedText imported = ScriptImport::importedText(c.fileName, c.bytes);
        EXPECT_EQ(imported.title, c.title);
        EXPECT_EQ(imported.body, c.body);
    }
}

TEST(ScriptImportTests, ImportsTheFixtureFiles) {
    struct Case {
        const char* fileName;
        std::string title;
        std::string body;
    };
    const std::vector<Case> cases = {
        // Written as Windows-1252 ("Café notes — “quoted” … naïve"); no decoder tried reads it so.
        {"cafe-windows-1252.txt", "cafe-windows-1252", "CafÈ notes ó ìquotedî Ö naÔve\nSecond line\n"},
        {"greeting-utf-16-bom.txt", "greeting-utf-16-bom", "Hello 🌍\nSecond line — done\n"},
        // 21 bytes with CR line endings: not UTF-8, not UTF-16.
        {"resume-mac-os-roman.txt", "resume-mac-os-roman", "Café — “résumé”\nüber\n"},
        {"keynote-front-matter-bom.md", "Keynote \"Draft\"", "# Opening\n\nWelcome, everyone.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // The files must keep their exact bytes: an editor that saves them as UTF-8 or changes
        // their line endings would break the expectations. In the Windows-1252 file the dash is
        // byte 97, which Mac OS Roman reads as ó.
        const ScriptImport::ImportedText imported =
            ScriptImport::importedText(c.fileName, FileSystem::readFile(fixtures / c.fileName));
        EXPECT_EQ(imported.title, c.title);
        EXPECT_EQ(imported.body, c.body);
    }
}

TEST(ScriptImportTests, AnyBytesImportAsWellFormedText) {
    // A fixed seed keeps the bytes the same from run to run, so with the same standard library the
    // round number in a failure is enough to repeat it.
    std::mt19937 random(1803);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(std::uniform_int_distribution<std::size_t>(0, 400)(random), '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random());
        }
        // Pure noise would hardly ever start with a byte-order mark or a front matter opening, so
        // 50 of the 200 rounds get one: rounds 0, 8, 16 and so on the mark, rounds 4, 12, 20 and
        // so on the opening.
        if (round % 4 == 0) {
            bytes.insert(0, round % 8 == 0 ? "\xFF\xFE" : "---\ntitle: ");
        }
        for (const char* name : {"random.txt", "random.md", "random.rtf"}) {
            const ScriptImport::ImportedText imported = ScriptImport::importedText(name, bytes);
            // The UTF-8 decoder refuses malformed input, so its success is the test for
            // well-formed text.
            EXPECT_TRUE(TextDecoding::utf8(imported.body).has_value()) << name;
            EXPECT_EQ(imported.body.find('\r'), std::string::npos) << name;
        }
    }
}

} // namespace
} // namespace morvane
