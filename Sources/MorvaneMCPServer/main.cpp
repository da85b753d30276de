#include "MorvaneCore/Platform/detail/DescriptorIO.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"
#include "MorvaneMCP/Transport/StdioMCPServer.h"

#include <csignal>
#include <filesystem>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

using namespace morvane;

constexpr std::string_view helpText =
    "morvane-mcp \u2014 Local Model Context Protocol (MCP) stdio server for Morvane\n"
    "\n"
    "Usage:\n"
    "  morvane-mcp [--storage-dir <path>] [--no-notify]\n"
    "\n"
    "Options:\n"
    "  --storage-dir <path>  Override Morvane library directory (default: $XDG_DATA_HOME/Morvane, "
    "else ~/.local/share/Morvane)\n"
    "  --no-notify           Do not broadcast cross-process live-reload notifications\n"
    "  --version, -v         Print version and exit\n"
    "  --help, -h            Print this help message\n";

// Writes everything or gives up silently.
void writeAll(int fd, std::string_view text) noexcept {
    (void)DescriptorIO::writeAll(fd, text);
}

// A relative path is taken against the current directory; "~" is not expanded; an empty path
// names the current directory.
std::filesystem::path storageDirectoryPath(std::string_view argument) {
    std::filesystem::path path(argument);
    std::error_code error;
    std::filesystem::path absolute =
        path.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

void runMorvaneMCPServer(int argc, char** argv) {
    std::optional<std::filesystem::path> storageDirectory;
    bool postNotifications = true;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--version" || argument == "-v") {
            std::string line = std::string(MCPProtocolConstants::serverName) + "-mcp " +
                               std::string(MCPProtocolConstants::serverVersion) + "\n";
            writeAll(STDOUT_FILENO, line);
            return;
        }
        if (argument == "--help" || argument == "-h") {
            writeAll(STDERR_FILENO, helpText);
            return;
        }
        if (argument == "--storage-dir") {
            // The next argument is the path, even when it looks like an option.
            if (index + 1 < argc) {
                storageDirectory = storageDirectoryPath(argv[++index]);
            }
            continue;
        }
        if (argument == "--no-notify") {
            postNotifications = false;
            continue;
        }
        if (constexpr std::string_view attached = "--storage-dir="; argument.starts_with(attached)) {
            storageDirectory = storageDirectoryPath(argument.substr(attached.size()));
            continue;
        }
        // Anything else is ignored.
    }

    MorvaneMCPHandler handler(std::move(storageDirectory), postNotifications);
    StdioMCPServer server(handler, STDIN_FILENO, STDOUT_FILENO);
    server.run();
}

} // namespace

int main(int argc, char** argv) {
    // A client that closes its end of standard output must not end the process: replies that
    // cannot be written are dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Every request decodes the whole library into many small nodes next to every script body of
    // a few kilobytes. With glibc's fast bins each of those larger allocations first consolidates
    // all small chunks freed since the last one, which cost a sixth of a 10,000-script request;
    // without them freed chunks are merged as they are freed.
    mallopt(M_MXFAST, 0); // NOLINT(concurrency-mt-unsafe): no thread has started yet
    try {
        runMorvaneMCPServer(argc, argv);
    } catch (...) {
        // The exit status is 0 whatever happened.
    }
    return 0;
}
