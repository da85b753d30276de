#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace morvane::testing {

// The lines of `text`, each without its line feed; a last line without one is kept.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

} // namespace morvane::testing
