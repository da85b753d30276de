/*
 * Holds the tool table and its listing as function-local statics, each filled on first use; find()
 * scans the table linearly, and its pointers stay valid because the vector is const once built.
 */
#include "MorvaneMCP/Handler/ToolCatalogue.h"

namespace morvane::ToolCatalogue {

const std::vector<Tool>& tools() {
    static const std::vector<Tool> table = detail::buildTools();
    return table;
}

const Tool* find(std::string_view name) noexcept {
    for (const Tool& tool : tools()) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

const JSONValue::Array& toolDefinitions() {
    static const JSONValue::Array definitions = [] {
        JSONValue::Array list;
        for (const Tool& tool : tools()) {
            list.push_back(tool.definition);
        }
        return list;
    }();
    return definitions;
}

} // namespace morvane::ToolCatalogue
