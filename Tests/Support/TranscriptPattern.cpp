/*
 * Checks received JSON against an expected value whose strings may hold placeholders, and fills
 * the same placeholders into values to be sent. Both directions cut strings with the same
 * splitter: matching walks the two values side by side and hands strings to a backtracking
 * matcher, while substitution rebuilds the value with the known texts put in. They share
 * bindings_, which a successful match extends and substitution only reads, so the match that binds
 * a name must come before the substitution that uses it. Matching works on a copy of the bindings,
 * so a failed match leaves them as they were.
 */
#include "Support/TranscriptPattern.h"

#include <cctype>
#include <variant>
#include <vector>

namespace morvane::testing {

namespace {

constexpr std::string_view prettyKey = "${PRETTY}";

// A piece of an expected string: text that must appear as it stands, or a placeholder.
struct Literal {
    std::string text;
};
struct Placeholder {
    std::string kind; // "STORAGE", "UUID", "UUID8", "DATE", "LINE", or what the transcript wrote
    std::string name; // empty when unnamed
};
using Piece = std::variant<Literal, Placeholder>;

// Splits at each "${" that has a closing brace after it. "id ${UUID:a}!" gives the literal "id ",
// a placeholder with kind "UUID" and name "a", and the literal "!". Empty literals are not stored,
// so an empty text gives no pieces.
std::vector<Piece> pieces(std::string_view text) {
    std::vector<Piece> result;
    std::string literal;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("${", at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        // Reached when no "${" is left or when the last one is never closed; either way the rest
        // counts as plain text, "${" included.
        if (close == std::string_view::npos) {
            literal.append(text.substr(at));
            break;
        }
        literal.append(text.substr(at, open - at));
        if (!literal.empty()) {
            result.emplace_back(Literal{std::move(literal)});
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next literal.
            literal.clear();
        }
        const std::string_view inside = text.substr(open + 2, close - open - 2);
        // Only the first colon separates, so a name may itself contain colons.
        const std::size_t colon = inside.find(':');
        result.emplace_back(Placeholder{
            std::string(inside.substr(0, colon)),
            colon == std::string_view::npos ? std::string() : std::string(inside.substr(colon + 1))});
        at = close + 1;
    }
    if (!literal.empty()) {
        result.emplace_back(Literal{std::move(literal)});
    }
    return result;
}

// Whether `text` has the shape `shape`, where 'H' stands for an upper-case hexadecimal digit, 'D'
// for a decimal digit, and any other character for itself.
bool hasShape(std::string_view text, std::string_view shape) {
    // Callers pass a candidate that may have been cut short by the end of the string; this turns
    // it down and keeps the index below in range for both views.
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == 'H'
                              ? (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))
                          : shape[i] == 'D' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                            : c == shape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view uuidShape = "HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH";
constexpr std::string_view dateShape = "DDDD-DD-DDTDD:DD:DDZ";

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Long values are cut after 400 bytes to keep reports readable. The catch lets a mismatch still be
// reported when one of its values cannot be serialized.
std::string describe(const JSONValue& value) {
    try {
        std::string text = value.serialized();
        return text.size() > 400 ? text.substr(0, 400) + "..." : text;
    } catch (const JSONError&) {
        return "(a value that cannot be written)";
    }
}

} // namespace

std::optional<std::string> TranscriptPattern::mismatch(const JSONValue& expected, const JSONValue& actual) {
    Bindings bindings = bindings_;
    std::optional<std::string> difference = mismatch(expected, actual, "$", bindings);
    if (!difference) {
        bindings_ = std::move(bindings);
    }
    return difference;
}

// Stops at the first difference. `bindings` grows as strings match, so what an earlier element or
// member bound already holds for the later ones; after a failure it may keep some of these
// additions, and the caller must drop it.
std::optional<std::string> TranscriptPattern::mismatch(const JSONValue& expected, const JSONValue& actual,
                                                       const std::string& path, Bindings& bindings) const {
    // Shows only the two values at the current path, so a difference deep inside is reported with
    // the smallest values that differ, under a path such as "$.items[2].id".
    auto differs = [&](std::string_view what) {
        return path + ": " + std::string(what) + "\n  expected " + describe(expected) + "\n  received " +
               describe(actual);
    };
    // Must come before the comparison of kinds: here an object is expected where a string is
    // received, which would otherwise be reported as a different type.
    if (const JSONValue::Object* members = expected.objectValue();
        members != nullptr && members->size() == 1 && members->begin()->first == prettyKey) {
        const std::string* text = actual.stringValue();
        if (text == nullptr) {
            return differs("not a string holding pretty JSON");
        }
        JSONValue parsed;
        try {
            parsed = JSONValue::parse(*text);
        } catch (const JSONError& error) {
            return differs(std::string("not JSON: ") + error.what());
        }
        // Writing the parsed value again and comparing the texts catches differences in whitespace
        // or layout, which the structural match below cannot see.
        if (parsed.prettyJSONString() != *text) {
            return differs("JSON, but not in the writer's pretty form");
        }
        return mismatch(members->begin()->second, parsed, path + "(pretty)", bindings);
    }
    // The dereferences in the cases below rely on both values having the same kind.
    if (expected.kind() != actual.kind()) {
        return differs("a different type");
    }
    switch (expected.kind()) {
    case JSONValue::Kind::string:
        if (!stringMatches(*expected.stringValue(), *actual.stringValue(), bindings)) {
            return differs("a different string");
        }
        return std::nullopt;
    case JSONValue::Kind::array: {
        const JSONValue::Array& want = *expected.arrayValue();
        const JSONValue::Array& got = *actual.arrayValue();
        if (want.size() != got.size()) {
            return differs(std::to_string(got.size()) + " elements instead of " +
                           std::to_string(want.size()));
        }
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (auto difference = mismatch(want[i], got[i], path + "[" + std::to_string(i) + "]", bindings)) {
                return difference;
            }
        }
        return std::nullopt;
    }
    case JSONValue::Kind::object: {
        const JSONValue::Object& want = *expected.objectValue();
        const JSONValue::Object& got = *actual.objectValue();
        // This loop finds surplus keys and the next one missing keys; together they require equal
        // key sets. Keys are compared as written, so a placeholder in an expected key is not
        // expanded.
        for (const auto& [key, value] : got) {
            if (!want.contains(key)) {
                return differs("an unexpected member \"" + key + "\"");
            }
        }
        // Members in key order, so that a binding comes before its uses when the keys say so.
        for (const auto& [key, value] : want) {
            const auto member = got.find(key);
            if (member == got.end()) {
                return differs("no member \"" + key + "\"");
            }
            if (auto difference = mismatch(value, member->second, path + "." + key, bindings)) {
                return difference;
            }
        }
        return std::nullopt;
    }
    default:
        if (expected != actual) {
            return differs("a different value");
        }
        return std::nullopt;
    }
}

// Changes `bindings` only when the whole string matches.
bool TranscriptPattern::stringMatches(std::string_view expected, std::string_view actual,
                                      Bindings& bindings) const {
    const std::vector<Piece> expectedPieces = pieces(expected);
    // Matches the pieces from `index` on against `actual` from `at` on; `${LINE}` tries every
    // length, so bindings are tried on a copy and kept from the match that succeeds.
    auto match = [&](auto& self, std::size_t index, std::size_t at, Bindings& bound) -> bool {
        // Both sides must be used up together: "ab" does not match "abc", and an empty expected
        // string matches only an empty one.
        if (index == expectedPieces.size()) {
            return at == actual.size();
        }
        // `at` never passes the end, because each step first checks that the text it skips is
        // there; substr would throw otherwise.
        const std::string_view rest = actual.substr(at);
        if (const auto* literal = std::get_if<Literal>(&expectedPieces[index])) {
            return rest.starts_with(literal->text) && self(self, index + 1, at + literal->text.size(), bound);
        }
        const Placeholder& placeholder = std::get<Placeholder>(expectedPieces[index]);
        auto fixed = [&](std::string_view text) {
            return rest.starts_with(text) && self(self, index + 1, at + text.size(), bound);
        };
        if (placeholder.kind == "STORAGE" && placeholder.name.empty()) {
            return fixed(storage_);
        }
        // Looks up the binding made by the full UUID, so one bound as "3F2A91BC-..." must appear
        // here as "3f2a91bc". Without that binding the match fails.
        if (placeholder.kind == "UUID8") {
            const auto uuid = bound.find("UUID:" + placeholder.name);
            return uuid != bound.end() && fixed(lowered(uuid->second.substr(0, 8)));
        }
        if (placeholder.kind == "UUID" || placeholder.kind == "DATE") {
            const std::string_view shape = placeholder.kind == "UUID" ? uuidShape : dateShape;
            const std::string_view candidate = rest.substr(0, shape.size());
            if (!hasShape(candidate, shape)) {
                return false;
            }
            if (placeholder.name.empty()) {
                return self(self, index + 1, at + shape.size(), bound);
            }
            // The kind is part of the key, so a UUID and a date may share a name without clashing.
            const std::string key = placeholder.kind + ":" + placeholder.name;
            if (const auto known = bound.find(key); known != bound.end()) {
                return fixed(known->second);
            }
            // The pieces after this one may still fail, and an earlier `${LINE}` may then retry
            // with another length. A binding left over from the failed attempt would wrongly
            // restrict that retry.
            Bindings trial = bound;
            trial.emplace(key, std::string(candidate));
            if (self(self, index + 1, at + shape.size(), trial)) {
                bound = std::move(trial);
                return true;
            }
            return false;
        }
        if (placeholder.kind == "LINE" && placeholder.name.empty()) {
            // Tries the shortest text first and grows it until the rest fits. For "Saved ${LINE}."
            // against "Saved v1.2.", "v" fails at the full stop, "v1" leaves "2." over, "v1." is
            // not followed by a full stop, and "v1.2" succeeds.
            for (std::size_t length = 1; length <= rest.size(); ++length) {
                const char last = rest[length - 1];
                // Longer texts would contain this line break too, so no further length can match.
                if (last == '\n' || last == '\r') {
                    break;
                }
                Bindings trial = bound;
                if (self(self, index + 1, at + length, trial)) {
                    bound = std::move(trial);
                    return true;
                }
            }
            return false;
        }
        // `${STORAGE:x}` and `${LINE:x}` end here as well, since those kinds are accepted only
        // without a name.
        return false; // an unknown placeholder
    };
    return match(match, 0, 0, bindings);
}

JSONValue TranscriptPattern::substituted(const JSONValue& value) const {
    if (const std::string* text = value.stringValue()) {
        return JSONValue(substitutedText(*text));
    }
    if (const JSONValue::Array* elements = value.arrayValue()) {
        JSONValue::Array result;
        for (const JSONValue& element : *elements) {
            result.push_back(substituted(element));
        }
        return JSONValue(std::move(result));
    }
    if (const JSONValue::Object* members = value.objectValue()) {
        JSONValue::Object result;
        for (const auto& [key, member] : *members) {
            // Should two keys become equal once their placeholders are replaced, the member
            // visited later replaces the earlier one.
            result.insert_or_assign(substitutedText(key), substituted(member));
        }
        return JSONValue(std::move(result));
    }
    return value;
}

std::string TranscriptPattern::substitutedText(std::string_view text) const {
    std::string result;
    for (const Piece& piece : pieces(text)) {
        if (const auto* literal = std::get_if<Literal>(&piece)) {
            result += literal->text;
            continue;
        }
        const Placeholder& placeholder = std::get<Placeholder>(piece);
        // The short form has no binding of its own and is looked up under the full UUID's key, as
        // in stringMatches.
        const auto bound = bindings_.find(
            (placeholder.kind == "UUID8" ? std::string("UUID") : placeholder.kind) + ":" + placeholder.name);
        if (placeholder.kind == "STORAGE" && placeholder.name.empty()) {
            result += storage_;
        } else if (!placeholder.name.empty() && bound != bindings_.end()) {
            result += placeholder.kind == "UUID8" ? lowered(bound->second.substr(0, 8)) : bound->second;
        } else {
            // Writes an unresolved placeholder back from its parts, so `${LINE}`, the "${PRETTY}"
            // key or a name not yet bound passes through as text instead of causing an error.
            result +=
                "${" + placeholder.kind + (placeholder.name.empty() ? "" : ":" + placeholder.name) + "}";
        }
    }
    return result;
}

} // namespace morvane::testing
