#pragma once

#include "MorvaneCore/Models/ScriptCueMarker.h"
#include "MorvaneCore/ScriptText/ScriptTextRun.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvane {

// One block of a parsed script: a section heading or a paragraph line. Equality and hashing over
// the case and its payload.
class ScriptBlock {
public:
    struct CueHeader {
        ScriptCueMarker marker;
    };
    struct Paragraph {
        std::int64_t id = 0; // paragraphs numbered from 0 in text order
        std::vector<ScriptTextRun> runs;
        std::int64_t firstWordIndex = 0;
        // The larger of firstWordIndex and the index of the paragraph's last word: a paragraph
        // without words has equal first and last indices, the index the next word will get.
        std::int64_t lastWordIndex = 0;
    };

    enum class Kind { cueHeader, paragraph };
    using Payload = std::variant<CueHeader, Paragraph>;

    explicit ScriptBlock(Payload payload) noexcept : payload_(std::move(payload)) {}

    static ScriptBlock cueHeader(ScriptCueMarker marker) { return ScriptBlock(CueHeader{std::move(marker)}); }
    static ScriptBlock paragraph(std::int64_t id, std::vector<ScriptTextRun> runs,
                                 std::int64_t firstWordIndex, std::int64_t lastWordIndex) {
        return ScriptBlock(Paragraph{id, std::move(runs), firstWordIndex, lastWordIndex});
    }

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const noexcept { return payload_; }

    // The payload of the matching case, or nullptr.
    const CueHeader* cueHeaderValue() const noexcept { return std::get_if<CueHeader>(&payload_); }
    const Paragraph* paragraphValue() const noexcept { return std::get_if<Paragraph>(&payload_); }

    // "cue-" and the marker's canonical upper-case UUID, or "para-" and the paragraph number.
    std::string id() const;

    friend bool operator==(const ScriptBlock& a, const ScriptBlock& b);
    std::size_t hash() const;

private:
    Payload payload_;
};

} // namespace morvane

template <> struct std::hash<morvane::ScriptBlock> {
    std::size_t operator()(const morvane::ScriptBlock& block) const { return block.hash(); }
};
