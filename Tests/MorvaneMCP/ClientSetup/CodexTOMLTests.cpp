/*
 * Checks how one server's table is found, decoded, replaced and removed in the text of a Codex
 * configuration, and how definitions elsewhere in that text are detected. The tests run lists of
 * cases from text to expected result; `SCOPED_TRACE` puts the case in the failure message, since
 * the assertions share one loop. The reading and writing halves meet in the round-trip test, where
 * a command put in by the upsert has to come out of the extraction unchanged. The last two tests
 * cover layouts in which the server, or the whole `mcp_servers` key, is defined in some way other
 * than a plain table.
 */
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"
#include "MorvaneMCP/ClientSetup/detail/CodexTOML.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace morvane {
namespace {

TEST(CodexTOMLTests, ReadsTheFirstCommandOrURLOfTheServersOwnTable) {
    struct Case {
        const char* name;
        std::string text;
        // `std::nullopt` stands for "no command found", which is not the same as finding an empty
        // one.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", "[mcp_servers.morvane]\ncommand = \"/a/b\"\nargs = []\n", "/a/b"},
        {"name in double quotes", "[mcp_servers.\"morvane\"]\ncommand = '/x'\n", "/x"},
        {"name in single quotes", "[mcp_servers.'morvane']\ncommand = \"/x\"\n", "/x"},
        {"blanks, padding and a comment on the header", "  [ mcp_servers . morvane ]  # ours\ncommand=\"/y\"",
         "/y"},
        {"other space separators inside the brackets",
         "[\u00A0mcp_servers.morvane\u3000]\ncommand = \"/x\"\n", "/x"},
        {"url before command", "[mcp_servers.morvane]\nurl = \"http://h/mcp\"\ncommand = \"/c\"\n",
         "http://h/mcp"},
        {"escaped quote in the value", "[mcp_servers.morvane]\ncommand = \"/a\\\"b\"\n", "/a\"b"},
        {"comment after a quoted value", "[mcp_servers.morvane]\ncommand = \"/c\" # note\n", "/c"},
        {"unquoted value keeps its comment", "[mcp_servers.morvane]\ncommand = /bin/x # c\n", "/bin/x # c"},
        {"carriage returns", "[mcp_servers.morvane]\r\ncommand = \"/c\"\r\n", "/c"},
        {"key only in a sub-table",
         "[mcp_servers.morvane]\nargs = []\n[mcp_servers.morvane.env]\ncommand = \"/z\"\n", std::nullopt},
        {"a commented header of another table ends ours",
         "[mcp_servers.morvane]\n[other] # note\ncommand = \"/o\"\n", std::nullopt},
        {"array of tables", "[[mcp_servers.morvane]]\ncommand = \"/q\"\n", std::nullopt},
        {"another server", "[mcp_servers.other]\ncommand = \"/o\"\n", std::nullopt},
        {"a similar name", "[mcp_servers.morvane2]\ncommand = \"/o\"\n", std::nullopt},
        {"key without value", "[mcp_servers.morvane]\ncommand =\n", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCPClientConfigurator::extractMorvaneCommandFromCodexTOML(c.text), c.expected);
    }
}

TEST(CodexTOMLTests, UnquotesValues) {
    struct Case {
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {R"("a\\b")", R"(a\b)"},
        {R"("a\\\"b")", R"(a\"b)"},
        {R"("tab\there")", "tab\there"},
        {R"("\b\f\n\r")", "\b\f\n\r"},
        {R"("caf\u00e9 \U0001F600")", "caf\u00e9 \U0001F600"},
        {R"("\q stays")", R"(\q stays)"},
        {R"("\uD800 is no scalar")", R"(\uD800 is no scalar)"},
        {R"('C:\path' # literal)", R"(C:\path)"},
        {R"("unclosed \" text)", R"(unclosed \" text)"},
        {"'unclosed", "unclosed"},
        {" \t plain \t", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MCPClientConfigurator::unquoteTOMLString(c.value), c.expected);
    }
}

TEST(CodexTOMLTests, AWrittenCommandReadsBackUnchanged) {
    // Each command holds something that would damage the file if written as it is. A trailing
    // backslash, for example, would escape the closing quote and leave the string open.
    const std::string commands[] = {
        "/home/u/.local/bin/morvane-mcp",
        R"(C:\Tools\morvane "beta".exe)",
        "/a\tb/new\nline",
        "/ctl\x01\x1f\x7f",
        "/caf\u00e9/\U0001F600",
        "/ends with backslash\\",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Starting from an empty text, the result is the header, `command` and `args` lines alone,
        // hence the 3 line ends counted below.
        const std::string text = MCPClientConfigurator::upsertMorvaneInCodexTOML("", command);
        EXPECT_EQ(MCPClientConfigurator::extractMorvaneCommandFromCodexTOML(text), command);
        // One line per key: a control character never splits the command's line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    }
    EXPECT_EQ(CodexTOML::basicString("a\"b\\c\td\x01"), R"("a\"b\\c\td\u0001")");
}

TEST(CodexTOMLTests, RemovingAndUpsertingTheServersTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string removed;
        std::string upserted; // with the command "/new"
    };
    const std::string table = "[mcp_servers.morvane]\ncommand = \"/new\"\nargs = []\n";
    // Removal drops the server's table with its sub-tables and trims blank lines at the end; what
    // remains ends in one line feed, so `y=2` becomes `y=2\n`, but an empty rest stays empty. The
    // upsert also trims the start, then appends the new table after one blank line, so a table
    // found in the middle moves to the end. The last case shows the difference: removal keeps
    // U+2028, U+0085 and U+2029 around `a = 1`, the upsert strips them.
    const Case cases[] = {
        {"only the server, with sub-tables",
         "[mcp_servers.morvane]\ncommand = \"/old\"\n\n[mcp_servers.\"morvane\".env]\nK = \"v\"\n", "",
         table},
        {"other tables stay, trailing blank lines go",
         "[a]\nx = 1\n\n[mcp_servers.morvane]\ncommand = \"/old\"\n\n[mcp_servers.morvane.env]\nK = "
         "\"v\"\n\n \t\n",
         "[a]\nx = 1\n", "[a]\nx = 1\n\n" + table},
        {"table in the middle", "model = \"o3\"\n[mcp_servers.morvane]\ncommand=\"/o\"\n[b]\ny=2",
         "model = \"o3\"\n[b]\ny=2\n", "model = \"o3\"\n[b]\ny=2\n\n" + table},
        {"commented headers", "[mcp_servers . 'morvane'] # mine\ncommand=\"/o\"\n[b] # keep\ny=2\n",
         "[b] # keep\ny=2\n", "[b] # keep\ny=2\n\n" + table},
        {"nothing of ours", "\n\n[mcp_servers.other]\ncommand = \"/o\"\n\n",
         "\n\n[mcp_servers.other]\ncommand = \"/o\"\n", "[mcp_servers.other]\ncommand = \"/o\"\n\n" + table},
        {"empty", "", "", table},
        {"other space separators inside the brackets",
         "[\u00A0mcp_servers.morvane\u3000]\ncommand=\"/o\"\n[b]\n", "[b]\n", "[b]\n\n" + table},
        {"other line breaks around the rest", "\u2028a = 1\u0085\u2029\r\n", "\u2028a = 1\u0085\u2029\r\n",
         "a = 1\n\n" + table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCPClientConfigurator::removeMorvaneFromCodexTOML(c.text), c.removed);
        // The upsert gets the original text, not the removed one: it has to get rid of the old
        // table by itself.
        EXPECT_EQ(MCPClientConfigurator::upsertMorvaneInCodexTOML(c.text, "/new"), c.upserted);
    }
}

TEST(CodexTOMLTests, TellsWhenTheServerIsDefinedOutsideItsOwnTable) {
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    // In these layouts an appended `[mcp_servers.morvane]` header would define the same table
    // twice, which TOML forbids. Finding the name inside an inline table takes real scanning: the
    // comma in `"a,b"` and the brace in `'}'` are string content, so `other` ends at its own brace
    // and `'morvane'` is still seen as the next member. Keys inside the server's own table, such
    // as `env.A`, do not count, nor does the name as a value.
    const Case cases[] = {
        {"inline table under [mcp_servers]", "[mcp_servers]\nmorvane = { command = \"/x\" }\n", true},
        {"dotted keys at the root", "model = \"o3\"\nmcp_servers.morvane.command = \"/x\"\n", true},
        {"dotted keys under a commented header", "[mcp_servers] # servers\n\"morvane\".command = \"/x\"\n",
         true},
        {"inline servers table at the root", "mcp_servers = { morvane = { command = \"/x\" } }\n", true},
        {"second member of an inline servers table",
         "mcp_servers = { other = { command = \"/o\", args = [\"a,b\", '}'] }, 'morvane' = {} }\n", true},
        {"array of tables", "[[mcp_servers.morvane]]\ncommand = \"/x\"\n", true},
        {"its own table and sub-table",
         "[mcp_servers.morvane]\ncommand = \"/x\"\nenv.A = \"1\"\n[mcp_servers.morvane.env]\nB = \"2\"\n",
         false},
        {"inline table naming it only in a value", "mcp_servers = { other = { command = \"morvane\" } }\n",
         false},
        {"another server inline", "[mcp_servers]\nother = { command = \"/o\" }\n", false},
        {"a table of the same name elsewhere", "[profiles.morvane]\nmodel = \"x\"\n[other]\nmorvane = 1\n",
         false},
        {"a comment", "# mcp_servers.morvane = 1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexTOML::definesMorvaneOutsideItsTable(c.text), c.expected);
    }
}

TEST(CodexTOMLTests, TellsWhenMCPServersIsGivenAValueOrMadeAnArray) {
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"inline table at the root", "model = \"o3\"\nmcp_servers = { other = { command = \"/o\" } }\n",
         true},
        {"any value at the root", "mcp_servers=1", true},
        {"key in double quotes, with an escape", "\"mcp\\u005Fservers\" = \"x\"\n", true},
        {"key in single quotes, blanks around", " \t'mcp_servers' \t= []\r\n", true},
        {"after comments and blank lines", "# servers\n\nmcp_servers = [\n  1,\n]\n", true},
        {"array of tables", "[[mcp_servers]]\nname = \"x\"\n", true},
        {"array of tables, quoted, blanks and a comment", "[a]\n[[ 'mcp_servers' ]] # c\n", true},
        {"dotted keys at the root", "mcp_servers.other.command = \"/o\"\nmcp_servers . 'x' = {}\n", false},
        {"a quoted key holding a dot", "\"mcp_servers.x\" = 1\n", false},
        {"the table itself", "[mcp_servers]\nother = { command = \"/o\" }\n", false},
        {"the key under another table", "[profiles.fast]\nmcp_servers = 1\n", false},
        {"the key under the servers table", "[mcp_servers]\nmcp_servers = 1\n", false},
        {"the key under a header not understood", "[a b]\nmcp_servers = 1\n", false},
        {"an array of tables below it", "[[mcp_servers.other]]\ncommand = \"/o\"\n", false},
        {"a similar name", "mcp_servers2 = 1\n[[mcp_servers_x]]\n", false},
        {"no equals sign", "mcp_servers\n", false},
        {"in a comment or a value", "# mcp_servers = 1\nmodel = \"mcp_servers = 1\"\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexTOML::definesServersAsValueOrArray(c.text), c.expected);
    }
}

} // namespace
} // namespace morvane
