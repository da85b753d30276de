/*
 * Supplies two fixed lists for describing what can be read: resources with set addresses and one
 * address pattern for a single script. Each list is built on the first call and the same object is
 * returned by reference afterwards.
 */
#include "MorvaneMCP/Handler/detail/Resources.h"

namespace morvane::Resources {

namespace {

// Fits only JSON resources, since the MIME type is fixed here.
JSONValue resource(const char* uri, const char* name, const char* description) {
    return JSONValue::object({
        {"uri", uri},
        {"name", name},
        {"description", description},
        {"mimeType", "application/json"},
    });
}

} // namespace

const JSONValue::Array& staticResources() {
    static const JSONValue::Array list = {
        resource("morvane://library/summary", "Morvane Library Summary",
                 "Overview of Morvane script/folder counts and formatting syntax."),
        resource("morvane://folders", "Morvane Folders", "All script folders and counts."),
        resource("morvane://scripts", "Morvane Scripts", "Index of all active teleprompter scripts."),
    };
    return list;
}

const JSONValue::Array& resourceTemplates() {
    // Built without resource(), because a template has "uriTemplate" instead of "uri" and this one
    // is Markdown.
    static const JSONValue::Array list = {
        JSONValue::object({
            {"uriTemplate", "morvane://scripts/{id}"},
            {"name", "Morvane Script Document"},
            {"description", "Full Markdown content of a specific Morvane teleprompter script."},
            {"mimeType", "text/markdown"},
        }),
    };
    return list;
}

} // namespace morvane::Resources
