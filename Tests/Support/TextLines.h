#pragma once

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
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

// Lines joined with "\n", to write texts as the lists of lines they are.
inline std::string joined(std::initializer_list<std::string_view> lines) {
    std::string text;
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) {
            text += '\n';
        }
        text.append(line);
        first = false;
    }
    return text;
}

} // namespace morvane::testing
