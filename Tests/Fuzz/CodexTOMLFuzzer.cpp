// Any Codex configuration text: this server's table, once removed, is gone; once written, it names
// the command written; and any command survives the basic-string quoting it is written in.
#include "FuzzSupport.h"
#include "MorvaneMCP/ClientSetup/detail/CodexTOML.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    morvane::fuzz::fail("CodexTOMLFuzzer", what, detail);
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
    if (!CodexTOML::definesMorvaneOutsideItsTable(text)) {
        const std::string written = CodexTOML::upsertMorvane(text, command);
        if (CodexTOML::extractMorvaneCommand(written) != std::optional<std::string>(command)) {
            fail("the written table does not name the command", written);
        }
    }
    return 0;
}
