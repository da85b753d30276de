// Any Codex configuration text: this server's table, once removed, is gone; once written, it names
// the command written and stands in a text that gives mcp_servers no value of its own; and any
// command survives the basic-string quoting it is written in. What the installer refuses to edit
// is exempt. The tables and root keys are also recognised here by a plain reader of the common
// spellings only, independent of the scanner, so that a spelling the scanner misses shows up.
#include "FuzzSupport.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/ClientSetup/detail/CodexTOML.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    morvane::fuzz::fail("CodexTOMLFuzzer", what, detail);
}

void skipBlanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
    }
}

// A dotted key of bare parts, "basic" parts without escapes and 'literal' parts, blanks around
// the dots; absent for any other spelling.
std::optional<std::vector<std::string>> plainKey(std::string_view line, std::size_t& pos) {
    std::vector<std::string> key;
    for (;;) {
        skipBlanks(line, pos);
        const std::size_t start = pos;
        if (pos < line.size() && (line[pos] == '"' || line[pos] == '\'')) {
            const std::size_t close = line.find(line[pos], pos + 1);
            if (close == std::string_view::npos ||
                line.substr(pos, close - pos).find('\\') != std::string_view::npos) {
                return std::nullopt;
            }
            key.emplace_back(line.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            while (pos < line.size() && (std::isalnum(static_cast<unsigned char>(line[pos])) != 0 ||
                                         line[pos] == '_' || line[pos] == '-')) {
                ++pos;
            }
            if (pos == start) {
                return std::nullopt;
            }
            key.emplace_back(line.substr(start, pos - start));
        }
        skipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != '.') {
            return key;
        }
        ++pos;
    }
}

struct PlainLine {
    bool header = false;          // the trimmed line begins with "[": a header, or meant as one
    bool table = false;           // a header [name] or [[name]] followed by nothing but a comment
    bool array = false;           // [[name]]
    std::vector<std::string> key; // its name, or the key of a "key = value" line
};

PlainLine plainLine(std::string_view line) {
    PlainLine result;
    result.header = morvane::Unicode::trimmed(line).starts_with('[');
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    std::size_t pos = 0;
    skipBlanks(line, pos);
    if (result.header) {
        if (!line.substr(pos).starts_with('[')) {
            return result;
        }
        const std::size_t brackets = line.substr(pos).starts_with("[[") ? 2 : 1;
        pos += brackets;
        std::optional<std::vector<std::string>> key = plainKey(line, pos);
        if (!key || line.substr(pos, brackets) != std::string_view("]]").substr(0, brackets)) {
            return result;
        }
        pos += brackets;
        skipBlanks(line, pos);
        if (pos == line.size() || line[pos] == '#') {
            result.table = true;
            result.array = brackets == 2;
            result.key = std::move(*key);
        }
        return result;
    }
    std::optional<std::vector<std::string>> key = plainKey(line, pos);
    if (key && pos < line.size() && line[pos] == '=') {
        result.key = std::move(*key);
    }
    return result;
}

struct PlainReading {
    std::size_t serverTables = 0; // headers of [mcp_servers.morvane], its sub-tables and arrays
    bool serversGiven = false;    // a root line "mcp_servers = ..." or a header [[mcp_servers]]
};

PlainReading plainReading(std::string_view text) {
    const std::vector<std::string> servers{"mcp_servers"};
    PlainReading reading;
    bool root = true;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const PlainLine line = plainLine(text.substr(start, end - start));
        start = end + 1;
        if (line.header) {
            root = false;
            if (line.table && line.key.size() >= 2 && line.key[0] == "mcp_servers" &&
                line.key[1] == "morvane") {
                ++reading.serverTables;
            }
            reading.serversGiven |= line.array && line.key == servers;
        } else if (root && line.key == servers) {
            reading.serversGiven = true;
        }
    }
    return reading;
}

} // namespace

// The input up to its first NUL byte is the configuration text, the rest the command.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view text = input.substr(0, split);
    const std::string_view command =
        split < input.size() ? input.substr(split + 1) : std::string_view("/usr/bin/morvane-mcp");

    if (const std::string quoted = CodexTOML::basicString(command);
        CodexTOML::unquoteString(quoted) != command) {
        fail("the quoted command does not read back", quoted);
    }
    const std::string removed = CodexTOML::removeMorvane(text);
    if (const std::optional<std::string> left = CodexTOML::extractMorvaneCommand(removed)) {
        fail("a removed table still names a command", removed);
    }
    // Install and uninstall refuse the same texts.
    if (CodexTOML::definesMorvaneOutsideItsTable(text) || CodexTOML::definesServersAsValueOrArray(text)) {
        return 0;
    }
    if (plainReading(text).serversGiven) {
        fail("a root value or an array of tables mcp_servers is not refused", text);
    }
    if (plainReading(removed).serverTables != 0) {
        fail("a table of the server is left after removal", removed);
    }
    const std::string written = CodexTOML::upsertMorvane(text, command);
    if (CodexTOML::extractMorvaneCommand(written) != std::optional<std::string>(command)) {
        fail("the written table does not name the command", written);
    }
    const PlainReading reading = plainReading(written);
    if (reading.serversGiven || CodexTOML::definesServersAsValueOrArray(written)) {
        fail("the written text gives mcp_servers a root value", written);
    }
    if (reading.serverTables != 1) {
        fail("the written text holds another table of the server", written);
    }
    return 0;
}
