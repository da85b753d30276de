#include "MorvaneCore/ScriptText/ScriptTextRun.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

namespace morvane {

// std::visit throws only for a variant left valueless by a throwing assignment. The payload never is:
// every case moves without throwing, so a copy assignment builds its copy before it replaces the case.
const std::string& ScriptTextRun::text() const noexcept { // NOLINT(bugprone-exception-escape)
    return std::visit([](const auto& payload) -> const std::string& { return payload.text; }, payload_);
}

bool operator==(const ScriptTextRun& a, const ScriptTextRun& b) {
    if (a.kind() != b.kind() || !RecordHashing::textEqual(a.text(), b.text())) {
        return false;
    }
    switch (a.kind()) {
    case ScriptTextRun::Kind::word: {
        const auto& x = *a.wordValue();
        const auto& y = *b.wordValue();
        return x.index == y.index && x.isEmphasized == y.isEmphasized && x.utf16Range == y.utf16Range;
    }
    case ScriptTextRun::Kind::punctuation:
        return a.punctuationValue()->isEmphasized == b.punctuationValue()->isEmphasized;
    case ScriptTextRun::Kind::whitespace:
    case ScriptTextRun::Kind::stageCue:
        return true;
    }
    return false;
}

std::size_t ScriptTextRun::hash() const {
    std::size_t seed = static_cast<std::size_t>(kind());
    RecordHashing::combine(seed, RecordHashing::textHash(text()));
    if (const Word* word = wordValue()) {
        RecordHashing::combine(seed, static_cast<std::size_t>(word->index));
        RecordHashing::combine(seed, word->isEmphasized ? 1 : 0);
        RecordHashing::combine(seed, word->utf16Range.hash());
    } else if (const Punctuation* punctuation = punctuationValue()) {
        RecordHashing::combine(seed, punctuation->isEmphasized ? 1 : 0);
    }
    return seed;
}

} // namespace morvane
