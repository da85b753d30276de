/*
 * Gives a block its identifier, equality and hash, each branching on which of the two payloads the
 * block holds. Equality and hash read the same fields, so a field added to one belongs in the
 * other too.
 */
#include "MorvaneCore/ScriptText/ScriptBlock.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

namespace morvane {

std::string ScriptBlock::id() const {
    if (const CueHeader* header = cueHeaderValue()) {
        return "cue-" + header->marker.id.uuidString();
    }
    return "para-" + std::to_string(paragraphValue()->id);
}

bool operator==(const ScriptBlock& a, const ScriptBlock& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    if (const ScriptBlock::CueHeader* header = a.cueHeaderValue()) {
        // The kinds are equal by now, so the other block's header pointer cannot be null.
        return header->marker == b.cueHeaderValue()->marker;
    }
    const ScriptBlock::Paragraph& x = *a.paragraphValue();
    const ScriptBlock::Paragraph& y = *b.paragraphValue();
    return x.id == y.id && x.firstWordIndex == y.firstWordIndex && x.lastWordIndex == y.lastWordIndex &&
           x.runs == y.runs;
}

std::size_t ScriptBlock::hash() const {
    // Starts from the payload's position in the variant, 0 for a heading and 1 for a paragraph;
    // the order of Kind's enumerators must match that of the Payload alternatives.
    std::size_t seed = static_cast<std::size_t>(kind());
    if (const CueHeader* header = cueHeaderValue()) {
        RecordHashing::combine(seed, header->marker.hash());
        return seed;
    }
    const Paragraph& paragraph = *paragraphValue();
    RecordHashing::combine(seed, static_cast<std::size_t>(paragraph.id));
    RecordHashing::combine(seed, static_cast<std::size_t>(paragraph.firstWordIndex));
    RecordHashing::combine(seed, static_cast<std::size_t>(paragraph.lastWordIndex));
    for (const ScriptTextRun& run : paragraph.runs) {
        RecordHashing::combine(seed, run.hash());
    }
    return seed;
}

} // namespace morvane
