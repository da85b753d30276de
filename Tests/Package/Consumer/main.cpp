// Parses a script, saves and reloads it through the library repository, and prints what it read.
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    // The exit status separates the outcomes: 2 for a wrong argument count, 1 for a library that
    // did not read back, and EXIT_SUCCESS once the round trip holds.
    if (argc != 2) {
        std::cerr << "usage: consumer <empty directory>\n";
        return 2;
    }
    const std::string body = "# Welcome\nHello there, [pause] **friend**.\n";
    const morvane::ParsedScript parsed = morvane::ScriptParser::parse(body);

    morvane::ScriptLibraryRepository repository{std::filesystem::path(argv[1])};
    morvane::PersistedLibrary library;
    const auto now = std::chrono::system_clock::now();
    // The script stores the same `body` that was parsed above, so the later comparison covers the
    // markup and line breaks too, not just the spoken words.
    library.scripts.emplace_back(morvane::UUID::random(), "Consumer", body, std::nullopt, false, now, now,
                                 std::nullopt, 145);
    repository.save(library);
    const auto loaded = repository.load();
    // The order of these tests matters: `loaded` must hold a value before it is dereferenced, and
    // the size must be 1 before front() is called, which is undefined on an empty vector.
    if (!loaded || loaded->scripts.size() != 1 || loaded->scripts.front().body != body) {
        std::cerr << "consumer: the library did not read back\n";
        return 1;
    }
    std::cout << "words " << parsed.spokenWordCount << " version "
              << morvane::MCPProtocolConstants::serverVersion << "\n";
    return EXIT_SUCCESS;
}
