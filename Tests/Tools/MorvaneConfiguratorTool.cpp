// A stand-in for the host application's client settings: drives MCPClientConfigurator on a home
// folder from the command line, so that tests in other languages can install this server into
// real AI clients and remove it again.
//
//   MorvaneConfiguratorTool install|uninstall|state <kind> --home DIR [--applications DIR] [--binary PATH]
//   MorvaneConfiguratorTool locate --home DIR [--applications DIR] [--binary PATH]
//
// <kind> is a client's raw value ("claudeCode", "codex", ...). Prints one JSON object on standard
// output: for install and uninstall the action's result ("message", "configURL", "backupURL"),
// for state the entry's state ("state" and, where it has one, "value"), for locate the located
// executable ("binary", null when none). Exits with 1 when the operation fails (its message on
// standard error) and with 2 on bad arguments.

#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using morvane::JSONValue;
using Path = std::filesystem::path;

struct Options {
    std::string command;
    std::optional<morvane::AIProviderKind> kind;
    std::optional<Path> home;
    Path applications = "/nonexistent-applications";
    std::optional<Path> binary;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.command = argv[1];
    int index = 2;
    if (options.command != "locate") {
        if (argc < 3 || !(options.kind = morvane::aiProviderKindFromRawValue(argv[2]))) {
            return std::nullopt;
        }
        index = 3;
    }
    for (; index + 1 < argc; index += 2) {
        const std::string_view option = argv[index];
        const Path value = argv[index + 1];
        if (option == "--home") {
            options.home = value;
        } else if (option == "--applications") {
            options.applications = value;
        } else if (option == "--binary") {
            options.binary = value;
        } else {
            return std::nullopt;
        }
    }
    if (index != argc || !options.home) {
        return std::nullopt;
    }
    return options;
}

JSONValue optionalPath(const std::optional<Path>& path) {
    return path ? JSONValue(path->string()) : JSONValue(nullptr);
}

JSONValue stateJSON(const morvane::AIProviderConfigState& state) {
    using State = morvane::AIProviderConfigState;
    return std::visit(
        [](const auto& value) -> JSONValue {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, State::Configured>) {
                return JSONValue::object({{"state", "configured"}, {"value", value.commandOrURL}});
            } else if constexpr (std::is_same_v<T, State::NeedsUpdate>) {
                return JSONValue::object({{"state", "needsUpdate"}, {"value", value.existingCommand}});
            } else if constexpr (std::is_same_v<T, State::NotConfigured>) {
                return JSONValue::object({{"state", "notConfigured"}});
            } else {
                return JSONValue::object({{"state", "manualOnly"}});
            }
        },
        state.value);
}

JSONValue run(const Options& options) {
    const morvane::MCPClientConfigurator configurator(*options.home, options.applications, options.binary);
    if (options.command == "locate") {
        return JSONValue::object({{"binary", optionalPath(configurator.locateBundledHelperBinary())}});
    }
    if (options.command == "state") {
        return stateJSON(configurator.readConfigState(*options.kind, configurator.configURL(*options.kind)));
    }
    const morvane::MCPConfigActionResult result = options.command == "install"
                                                      ? configurator.installDirectConfig(*options.kind)
                                                      : configurator.uninstallDirectConfig(*options.kind);
    return JSONValue::object({{"message", result.message},
                              {"configURL", optionalPath(result.configURL)},
                              {"backupURL", optionalPath(result.backupURL)}});
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options || (options->command != "install" && options->command != "uninstall" &&
                     options->command != "state" && options->command != "locate")) {
        std::fputs(
            "usage: MorvaneConfiguratorTool install|uninstall|state <kind> --home DIR [--applications DIR] "
            "[--binary PATH]\n       MorvaneConfiguratorTool locate --home DIR [--applications DIR] "
            "[--binary PATH]\n",
            stderr);
        return 2;
    }
    try {
        const std::string output = run(*options).serialized() + "\n";
        std::fwrite(output.data(), 1, output.size(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
