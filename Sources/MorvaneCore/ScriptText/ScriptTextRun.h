#pragma once

#include "MorvaneCore/ScriptText/UTF16Range.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace morvane {

// One piece of a paragraph line: a spoken word, white space, punctuation, or a stage direction
// that is shown but not spoken. Equality and hashing over the case and its payload; texts
// compare by canonical equivalence.
class ScriptTextRun {
public:
    // Each case can be built in place, its text straight from a std::string or a string_view.
    struct Word {
        std::int64_t index = 0; // spoken-word index across the whole script, from 0
        std::string text;       // the token as written, punctuation attached
        bool isEmphasized = false;
        UTF16Range utf16Range; // of the token in the whole text

        Word() = default;
        template <typename Text>
        Word(std::int64_t index, Text&& text, bool isEmphasized, UTF16Range utf16Range)
            : index(index), text(std::forward<Text>(text)), isEmphasized(isEmphasized),
              utf16Range(utf16Range) {}
    };
    struct Whitespace {
        std::string text; // as written

        Whitespace() = default;
        // The constraint leaves copies and moves of a Whitespace to its own constructors (clang-tidy
        // 14 does not read constraints).
        template <typename Text>
        requires std::constructible_from<std::string, Text&&>
        explicit Whitespace(Text&& text) // NOLINT(bugprone-forwarding-reference-overload)
            : text(std::forward<Text>(text)) {}
    };
    struct Punctuation {
        std::string text;
        bool isEmphasized = false;

        Punctuation() = default;
        template <typename Text>
        Punctuation(Text&& text, bool isEmphasized)
            : text(std::forward<Text>(text)), isEmphasized(isEmphasized) {}
    };
    struct StageCue {
        std::string text; // trimmed, in its written case

        StageCue() = default;
        // The constraint leaves copies and moves of a StageCue to its own constructors (clang-tidy
        // 14 does not read constraints).
        template <typename Text>
        requires std::constructible_from<std::string, Text&&>
        explicit StageCue(Text&& text) // NOLINT(bugprone-forwarding-reference-overload)
            : text(std::forward<Text>(text)) {}
    };

    enum class Kind { word, whitespace, punctuation, stageCue };
    using Payload = std::variant<Word, Whitespace, Punctuation, StageCue>;

    explicit ScriptTextRun(Payload payload) noexcept : payload_(std::move(payload)) {}
    // Builds the case in place: ScriptTextRun(std::in_place_type<Whitespace>, " ").
    template <typename Case, typename... Fields>
    explicit ScriptTextRun(std::in_place_type_t<Case> kind, Fields&&... fields)
        : payload_(kind, std::forward<Fields>(fields)...) {}

    static ScriptTextRun word(std::int64_t index, std::string text, bool isEmphasized,
                              UTF16Range utf16Range) {
        return ScriptTextRun(Word{index, std::move(text), isEmphasized, utf16Range});
    }
    static ScriptTextRun whitespace(std::string text) { return ScriptTextRun(Whitespace{std::move(text)}); }
    static ScriptTextRun punctuation(std::string text, bool isEmphasized) {
        return ScriptTextRun(Punctuation{std::move(text), isEmphasized});
    }
    static ScriptTextRun stageCue(std::string text) { return ScriptTextRun(StageCue{std::move(text)}); }

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const noexcept { return payload_; }

    // The payload of the matching case, or nullptr.
    const Word* wordValue() const noexcept { return std::get_if<Word>(&payload_); }
    const Whitespace* whitespaceValue() const noexcept { return std::get_if<Whitespace>(&payload_); }
    const Punctuation* punctuationValue() const noexcept { return std::get_if<Punctuation>(&payload_); }
    const StageCue* stageCueValue() const noexcept { return std::get_if<StageCue>(&payload_); }

    // The run's text, whatever its case.
    const std::string& text() const noexcept; // NOLINT(bugprone-exception-escape): see its definition

    friend bool operator==(const ScriptTextRun& a, const ScriptTextRun& b);
    std::size_t hash() const;

private:
    Payload payload_;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptTextRun> {
    std::size_t operator()(const morvane::ScriptTextRun& run) const { return run.hash(); }
};
