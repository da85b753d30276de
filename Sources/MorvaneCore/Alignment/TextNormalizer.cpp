/*
 * Turns script words and spoken text into normalized tokens with aliases and a weight, using the
 * same rules for both so that their forms can be compared. Spoken text is split at white space, a
 * script word is taken as it is, and both go to appendScriptWord. That function tries its rules in
 * a fixed order and stops at the first that applies: lone symbols, joined words, numbers,
 * contractions, acronyms, plain words. The join rules call it again for each piece, and all tokens
 * go to one output vector. The lookup of contraction expansions stands apart from this path.
 */
#include "MorvaneCore/Alignment/TextNormalizer.h"

#include "MorvaneCore/Alignment/NumberWords.h"
#include "MorvaneCore/Alignment/detail/NormalizerRules.h"
#include "MorvaneCore/Alignment/detail/TextNormalizerTables.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace morvane::TextNormalizer {

using namespace detail;

namespace {

NormalizedToken makeToken(std::string normalized, std::vector<std::string> aliases, double weight) {
    NormalizedToken token;
    token.normalized = std::move(normalized);
    token.aliases = std::move(aliases);
    token.salience = weight;
    return token;
}

NormalizedToken ampersandToken() {
    return makeToken("and", {"&"}, 0.35);
}

// The pieces of `text` between the separators, without empty ones.
std::vector<std::string_view> piecesBetween(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The last piece sets start to size() + 1, which ends the loop. For "a/" one more turn finds
    // an empty piece at the end and drops it.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Declared ahead because the join rules and this function call each other. The recursion ends
// because a piece no longer holds the separator it was split at.
void appendScriptWord(std::string_view word, bool isSentenceStart, std::vector<NormalizedToken>& out);

// Which of the characters that join words a text holds (found in one pass).
struct JoinMarks {
    bool ampersand = false;
    bool slash = false;
    bool hyphen = false;
};

JoinMarks joinMarksOf(std::string_view text) noexcept {
    JoinMarks marks;
    for (const char c : text) {
        marks.ampersand |= c == '&';
        marks.slash |= c == '/';
        marks.hyphen |= c == '-';
    }
    return marks;
}

// "R&D": each piece, with "and" between them. `text` holds an ampersand.
bool appendAmpersandJoin(std::string_view text, bool isSentenceStart, std::vector<NormalizedToken>& out) {
    if (characterCount(text) < 2) {
        return false;
    }
    const std::vector<std::string_view> pieces = piecesBetween(text, '&');
    // With fewer than two pieces, as in "&c", nothing has been appended yet, so the caller can go
    // on to its next rule.
    if (pieces.size() < 2) {
        return false;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the first piece can stand at the start of a sentence; the others are passed as
        // inside it.
        appendScriptWord(pieces[i], isSentenceStart && i == 0, out);
        if (i + 1 < pieces.size()) {
            out.push_back(ampersandToken());
        }
    }
    return true;
}

bool isSlashAcronymPiece(std::string_view piece) {
    // A-Z only, so bytes are characters.
    return !piece.empty() && piece.size() <= 3 && isAllCapsAcronym(piece) &&
           (piece.size() == 1 || !isNonAcronymUppercaseWord(piece));
}

// "I/O", "TV/DVD": one token per letter; a piece's first letter carries the piece, and the word's
// first letter also the whole word without its slashes.
void appendSlashAcronym(const std::vector<std::string_view>& pieces, std::vector<NormalizedToken>& out) {
    std::vector<std::string> lowered;
    lowered.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        lowered.push_back(Unicode::lowercased(piece));
    }
    // For "TV/DVD" whole is "tvdvd": the letter "t" is offered the aliases "tv" and "tvdvd", the
    // first "d" gets "dvd", and the remaining letters get none.
    const std::string whole = joined(lowered, "");
    for (std::size_t p = 0; p < lowered.size(); ++p) {
        for (std::size_t k = 0; k < lowered[p].size(); ++k) {
            std::string letter(1, lowered[p][k]);
            std::vector<std::string> aliases;
            if (k == 0) {
                aliases.push_back(lowered[p]);
                if (p == 0) {
                    aliases.push_back(whole);
                }
            }
            // Has to run before the next line, which moves `letter` away.
            std::vector<std::string> kept = deduplicate(aliases, letter);
            out.push_back(makeToken(std::move(letter), std::move(kept), 0.65));
        }
    }
}

// "and/or" gives its words; "I/O" is spelled letter by letter. `text` holds a slash.
bool appendSlash(std::string_view text, bool isSentenceStart, std::vector<NormalizedToken>& out) {
    const std::vector<std::string_view> pieces = piecesBetween(text, '/');
    if (pieces.size() < 2) {
        return false;
    }
    // One piece that is not a short acronym is enough to treat the whole text as words; the slash
    // itself leaves no token.
    if (std::all_of(pieces.begin(), pieces.end(), isSlashAcronymPiece)) {
        appendSlashAcronym(pieces, out);
        return true;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        appendScriptWord(pieces[i], isSentenceStart && i == 0, out);
    }
    return true;
}

// "state-of-the-art": the tokens of the pieces; the first also answers to the compound written
// together and with spaces, the last to the compound written together. `text` holds a hyphen.
bool appendHyphenCompound(std::string_view text, bool isSentenceStart, std::vector<NormalizedToken>& out) {
    // A leading hyphen may belong to the text, as in "-5", so it is left whole for the later
    // rules.
    if (text.front() == '-') {
        return false;
    }
    const std::vector<std::string_view> pieces = piecesBetween(text, '-');
    if (pieces.size() < 2) {
        return false;
    }
    // `out` may already hold tokens of earlier words or pieces, so the compound covers only the
    // entries from here on.
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        appendScriptWord(pieces[i], isSentenceStart && i == 0, out);
    }
    // Pieces that gave no tokens leave `out` as it was, and the caller may try its other rules.
    if (out.size() == start) {
        return false;
    }
    std::vector<std::string> forms;
    forms.reserve(out.size() - start);
    for (std::size_t k = start; k < out.size(); ++k) {
        forms.push_back(out[k].normalized);
    }
    const std::string together = joined(forms, "");
    NormalizedToken& first = out[start];
    // If the pieces normalize to state, of, the and art, the first token gets "stateoftheart" and
    // "state of the art" ahead of its own aliases, and the last gets "stateoftheart".
    std::vector<std::string> firstAliases{together, joined(forms, " ")};
    firstAliases.insert(firstAliases.end(), first.aliases.begin(), first.aliases.end());
    first.aliases = deduplicate(firstAliases, first.normalized);
    // With a single token the last is also the first, which already has the compound forms.
    if (out.size() - start > 1) {
        NormalizedToken& last = out.back();
        std::vector<std::string> lastAliases{together};
        lastAliases.insert(lastAliases.end(), last.aliases.begin(), last.aliases.end());
        last.aliases = deduplicate(lastAliases, last.normalized);
    }
    return true;
}

// "NASA": the lower-case word, answering to its letters spelled with spaces and with dots.
NormalizedToken acronymToken(std::string_view acronym) {
    std::string lower = Unicode::lowercased(acronym);
    std::string spaced;
    std::string dotted;
    // Walks byte by byte, so it expects letters of one byte each. "NASA" becomes "nasa" with the
    // aliases "n a s a" and "n.a.s.a".
    for (std::size_t k = 0; k < lower.size(); ++k) {
        if (k > 0) {
            spaced.push_back(' ');
            dotted.push_back('.');
        }
        spaced.push_back(lower[k]);
        dotted.push_back(lower[k]);
    }
    std::vector<std::string> aliases = deduplicate({std::move(spaced), std::move(dotted)}, lower);
    return makeToken(std::move(lower), std::move(aliases), 1.25);
}

void appendScriptWord(std::string_view word, bool isSentenceStart, std::vector<NormalizedToken>& out) {
    // ASCII has nothing to fold and is read in place.
    const bool ascii = Unicode::isASCII(word);
    // Kept in a named variable because `text` is a view into it until the function returns.
    const std::string folded = ascii ? std::string() : foldAndStandardizePunctuation(word);
    const std::string_view text = trimmedOfOuterTrimSet(ascii ? word : std::string_view(folded));
    if (text.empty()) {
        return;
    }
    if (text == "&") {
        out.push_back(ampersandToken());
        return;
    }
    if (text == "+") {
        out.push_back(makeToken("plus", {"+"}, 0.65));
        return;
    }
    const JoinMarks marks = joinMarksOf(text);
    // A join rule that returns false has left `out` unchanged, so the next one starts afresh. The
    // order settles mixed texts: "A&B/C" is split at the ampersand first, and "B/C" meets the
    // slash rule in the recursive call.
    if ((marks.ampersand && appendAmpersandJoin(text, isSentenceStart, out)) ||
        (marks.slash && appendSlash(text, isSentenceStart, out)) ||
        (marks.hyphen && appendHyphenCompound(text, isSentenceStart, out))) {
        return;
    }
    if (std::optional<std::vector<NormalizedToken>> spoken = expandNumericOrSymbolToken(text)) {
        out.insert(out.end(), std::make_move_iterator(spoken->begin()),
                   std::make_move_iterator(spoken->end()));
        return;
    }
    // `lower` is a view into this string, so the string has to outlive its uses below.
    const std::string lowered = Unicode::lowercased(text);
    const std::string_view lower = trimmedOfTrimPunctuationSet(lowered);
    if (std::optional<NormalizedToken> contraction = normalizeContraction(lower, text, isSentenceStart)) {
        out.push_back(std::move(*contraction));
        return;
    }
    // The acronym test and the weight work on the text before lower-casing, since `lower` has lost
    // its capitals.
    const std::string_view raw = trimmedOfTrimPunctuationSet(text);
    if (isAcronym(raw)) {
        out.push_back(acronymToken(raw));
        return;
    }
    std::string compact = lettersAndNumbers(lower);
    // A word without letters or numbers yields no token at all.
    if (compact.empty()) {
        return;
    }
    // Weight and filler flag are both read from compact before it is moved into the token.
    const double weight = salience(compact, raw, isSentenceStart);
    const bool filler = isPureFiller(compact);
    NormalizedToken token = makeToken(std::move(compact), {}, weight);
    token.isFiller = filler;
    out.push_back(std::move(token));
}

constexpr bool isASCIIWhiteSpace(char c) noexcept {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

} // namespace

std::vector<NormalizedToken> normalizeScriptWord(std::string_view word, bool isSentenceStart) {
    std::vector<NormalizedToken> tokens;
    appendScriptWord(word, isSentenceStart, tokens);
    return tokens;
}

std::vector<NormalizedToken> normalizeSpoken(std::string_view text) {
    std::vector<NormalizedToken> tokens;
    // About one token per piece; numbers spelled out add some more.
    const auto pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
    tokens.reserve(pieces + pieces / 4);
    if (Unicode::isASCII(text)) {
        std::size_t k = 0;
        while (k < text.size()) {
            while (k < text.size() && isASCIIWhiteSpace(text[k])) {
                ++k;
            }
            const std::size_t start = k;
            while (k < text.size() && !isASCIIWhiteSpace(text[k])) {
                ++k;
            }
            if (k > start) {
                // Spoken text is passed as never starting a sentence.
                appendScriptWord(text.substr(start, k - start), false, tokens);
            }
        }
        return tokens;
    }
    // start to end spans the word being read, in bytes. In "é b" the space at byte 2 closes bytes
    // 0 to 2 and moves start to 3, and the "b" is closed after the loop.
    std::size_t start = 0;
    std::size_t end = 0;
    for (const std::string_view character : Unicode::characters(text)) {
        std::size_t index = 0;
        const auto at = static_cast<std::size_t>(character.data() - text.data());
        if (Unicode::isWhiteSpace(Unicode::decodeNext(character, index))) {
            if (end > start) {
                appendScriptWord(text.substr(start, end - start), false, tokens);
            }
            start = at + character.size();
        }
        // Runs for white space too, which makes end equal to start, so a run of spaces produces no
        // empty words.
        end = at + character.size();
    }
    // The last word has no white space after it to close it.
    if (end > start) {
        appendScriptWord(text.substr(start, end - start), false, tokens);
    }
    return tokens;
}

std::vector<std::vector<std::string>> contractionExpansions(std::string_view word) {
    const std::string lowered = Unicode::lowercased(foldAndStandardizePunctuation(word));
    const std::string_view key = trimmedOfTrimPunctuationSet(lowered);
    if (const std::vector<std::vector<std::string>>* const expansions = contractionEntry(key)) {
        return *expansions;
    }
    // Keys without their apostrophes: no two keys of the table collapse to the same form.
    static const ContractionTable collapsed = [] {
        ContractionTable byCompactKey;
        for (const auto& [fullKey, expansions] : contractionsTable()) {
            std::string compact;
            for (const char c : fullKey) {
                if (c != '\'') {
                    compact.push_back(c);
                }
            }
            byCompactKey.emplace(std::move(compact), expansions);
        }
        return byCompactKey;
    }();
    // Lets a word written without its apostrophe, such as "dont", find the entry of "don't" if the
    // table has one. A key that still holds an apostrophe cannot match here, and an unknown word
    // gives an empty list.
    if (const auto entry = collapsed.find(key); entry != collapsed.end()) {
        return entry->second;
    }
    return {};
}

} // namespace morvane::TextNormalizer
