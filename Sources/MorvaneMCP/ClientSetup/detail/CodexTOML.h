#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::CodexTOML {

// Codex keeps its MCP servers in TOML tables "[mcp_servers.<name>]". This server's entry is read,
// removed and written line by line, leaving every other line of the file as it stands; no TOML
// document is built. A header line is a trimmed line in square brackets, with an optional
// trailing comment; its name is a dotted key of bare, "basic" or 'literal' parts with blanks
// around the dots, compared part by part. Multi-line strings and arrays are not tracked.

// The first "command" or "url" value of the table [mcp_servers.morvane] (sub-tables not seen),
// unquoted; absent when there is none.
std::optional<std::string> extractMorvaneCommand(std::string_view text);

// A value's text: a basic string with its escapes decoded (\" \\ \b \t \n \f \r \uXXXX
// \UXXXXXXXX; others kept as written) up to its closing quote, a literal string up to its
// closing quote, anything else trimmed of spaces and tabs. An unclosed string runs to the end.
std::string unquoteString(std::string_view value);

// The text without the table [mcp_servers.morvane] and its sub-tables, trailing blank lines
// dropped, ending with one line feed (or empty).
std::string removeMorvane(std::string_view text);

// The text with any earlier table of this server removed and a new one naming `command` last,
// after one blank line.
std::string upsertMorvane(std::string_view text, std::string_view command);

// True when the text defines mcp_servers.morvane other than by its own table: an inline table,
// dotted keys at the root or under [mcp_servers], an array of tables. Such a text cannot be
// edited line by line without leaving a file that Codex cannot load.
bool definesMorvaneOutsideItsTable(std::string_view text);

// True when the text defines mcp_servers itself so that no [mcp_servers.<name>] table can be added:
// a key line at the root whose whole key is mcp_servers (bare or quoted, whatever its value), or an
// array of tables [[mcp_servers]]. Dotted keys below it and tables do not count: TOML lets a table
// of this server stand beside them.
bool definesServersAsValueOrArray(std::string_view text);

// `text` as a TOML basic string, quotes included: backslash, double quote and control characters
// escaped, so that unquoteString gives `text` back.
std::string basicString(std::string_view text);

} // namespace morvane::CodexTOML
