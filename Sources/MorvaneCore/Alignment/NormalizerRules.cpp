/*
 * Classifies, trims and rewrites single words, and turns contractions into finished tokens with a
 * salience. Word lists and the contraction table are consulted behind masks of known word lengths,
 * which are built on first use and are only read afterwards. Trimming, counting, case tests and
 * folding take a byte-wise path for ASCII and use the Unicode helpers otherwise, so a changed rule
 * has to be changed on both paths. normalizeContraction ties the parts together: table lookup or
 * suffix rules supply the aliases, deduplicate cleans them, and salience weighs the word by
 * stopword list, length and original spelling.
 */
#include "MorvaneCore/Alignment/detail/NormalizerRules.h"

#include "MorvaneCore/Alignment/detail/TextNormalizerTables.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Text/detail/UnicodeCategories.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace morvane::TextNormalizer {

namespace detail {

namespace {

// The lengths that members of a set of words have, as bits of a mask; longer words are never members.
class LengthMask {
public:
    template <class Words> explicit LengthMask(const Words& words) {
        for (const auto& word : words) {
            add(word.size());
        }
    }
    LengthMask() = default;

    // Lengths of 64 and more set no bit, because shifting a 64-bit value that far is undefined. A
    // word has to stay under 64 bytes to be found through a mask.
    void add(std::size_t length) noexcept { bits_ |= length < 64 ? std::uint64_t{1} << length : 0; }
    bool admits(std::size_t length) const noexcept { return length < 64 && ((bits_ >> length) & 1) != 0; }

private:
    std::uint64_t bits_ = 0;
};

// Lengths are bytes, not characters, on both sides. The mask can only rule a word out: for a set
// of just "um" and "uh" it holds bit 2 alone, so a five-byte word is turned away at once while
// "am" still needs the lookup.
bool isMember(const WordSet& set, const LengthMask& lengths, std::string_view word) {
    return lengths.admits(word.size()) && set.contains(word);
}

} // namespace

bool isStopword(std::string_view word) {
    // Built once, on the first call, with the initialization guarantee of static locals. It is not
    // refreshed later, so it holds only while the set keeps its content; the same goes for the
    // other static masks below.
    static const LengthMask lengths(stopwords());
    return isMember(stopwords(), lengths, word);
}

bool isPureFiller(std::string_view word) {
    static const LengthMask lengths(pureFillers());
    return isMember(pureFillers(), lengths, word);
}

bool isNonAcronymUppercaseWord(std::string_view word) {
    static const LengthMask lengths(nonAcronymUppercaseWords());
    return isMember(nonAcronymUppercaseWords(), lengths, word);
}

// Gives a pointer into the shared table, or null when the word is no key. The caller does not own
// the entry and must not keep the pointer beyond a change of the table.
const std::vector<std::vector<std::string>>* contractionEntry(std::string_view word) {
    // Two masks keep the filter sharp: a key such as "don't" admits length 5 only for words with
    // an apostrophe, so plain five-letter words are not sent to the lookup on its account.
    struct Lengths {
        LengthMask withApostrophe;
        LengthMask withoutApostrophe;
    };
    static const Lengths lengths = [] {
        Lengths made;
        for (const auto& entry : contractionsTable()) {
            const bool apostrophe = entry.first.find('\'') != std::string::npos;
            (apostrophe ? made.withApostrophe : made.withoutApostrophe).add(entry.first.size());
        }
        return made;
    }();
    const LengthMask& mask =
        word.find('\'') != std::string_view::npos ? lengths.withApostrophe : lengths.withoutApostrophe;
    if (!mask.admits(word.size())) {
        return nullptr;
    }
    const ContractionTable& table = contractionsTable();
    const auto entry = table.find(word);
    return entry == table.end() ? nullptr : &entry->second;
}

// --- Character sets ------------------------------------------------------------------------------

namespace {

constexpr bool isASCIIWhiteSpaceOrLineBreak(unsigned char c) noexcept {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

constexpr bool isASCIIPunctuationOrSymbol(unsigned char c) noexcept {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

constexpr bool isOuterTrimPunctuation(char32_t codePoint) noexcept {
    return std::find(outerTrimPunctuation.begin(), outerTrimPunctuation.end(), codePoint) !=
           outerTrimPunctuation.end();
}

// Each set needs a bit of its own, as one byte of asciiSets carries a character's membership in
// all three.
enum SetBit : std::uint8_t { outerBit = 1, punctuationBit = 2, numericOuterBit = 4 };

// Membership of every ASCII character in the three sets, one bit per set.
constexpr std::array<std::uint8_t, 128> asciiSets = [] {
    std::array<std::uint8_t, 128> sets{};
    for (unsigned c = 0; c < 128; ++c) {
        const bool space = isASCIIWhiteSpaceOrLineBreak(static_cast<unsigned char>(c));
        const bool outer = space || isOuterTrimPunctuation(c);
        std::uint8_t bits = 0;
        if (outer) {
            bits |= outerBit;
        }
        // The apostrophe stays outside this set although it is punctuation, so trimming "dogs',"
        // drops the comma and keeps "dogs'".
        if ((space || isASCIIPunctuationOrSymbol(static_cast<unsigned char>(c))) && c != '\'') {
            bits |= punctuationBit;
        }
        // These characters can belong to a number, so they stop the numeric trim: "-5%" keeps both
        // its sign and its percent mark.
        if (outer && c != '$' && c != '%' && c != '+' && c != '-' && c != '.' && c != ',') {
            bits |= numericOuterBit;
        }
        sets[c] = bits;
    }
    return sets;
}();

// The range check comes first because asciiSets has just 128 entries; higher code points are
// tested against the Unicode properties instead.
bool inSet(char32_t codePoint, SetBit bit) noexcept {
    if (codePoint < 0x80) {
        return (asciiSets[codePoint] & bit) != 0;
    }
    switch (bit) {
    case outerBit:
    case numericOuterBit: // none of "$€£¥%+-.," is among the non-ASCII members
        return Unicode::isWhiteSpaceOrLineBreak(codePoint) || isOuterTrimPunctuation(codePoint);
    case punctuationBit:
        return Unicode::isWhiteSpaceOrLineBreak(codePoint) || Unicode::isPunctuation(codePoint) ||
               Unicode::isSymbol(codePoint);
    }
    return false;
}

// Trims by code point: one forward pass, keeping the span from the first to the last code point
// outside the set.
std::string_view trimmedOfByCodePoint(std::string_view text, SetBit bit) noexcept {
    // These starting values mean "nothing kept yet". If every code point is in the set, or the
    // text is empty, start never drops below end and the result is an empty view.
    std::size_t start = text.size();
    std::size_t end = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t at = index;
        const auto byte = static_cast<unsigned char>(text[index]);
        const char32_t codePoint = byte < 0x80 ? (++index, byte) : Unicode::decodeNext(text, index);
        if (!inSet(codePoint, bit)) {
            start = std::min(start, at);
            // The end lies behind the whole code point, so a multi-byte one is not cut. For "«é»"
            // and the punctuation set, start becomes 2 and end 4, which leaves the two bytes of
            // "é".
            end = index;
        }
    }
    return start < end ? text.substr(start, end - start) : text.substr(0, 0);
}

// Byte by byte from both ends while the ends are ASCII; by code point once either end is not.
std::string_view trimmedOf(std::string_view text, SetBit bit) noexcept {
    std::size_t start = 0;
    for (; start < text.size(); ++start) {
        const auto byte = static_cast<unsigned char>(text[start]);
        if (byte >= 0x80) {
            return trimmedOfByCodePoint(text, bit);
        }
        if ((asciiSets[byte] & bit) == 0) {
            break;
        }
    }
    // Stopping at start keeps the length from going below zero: when the first loop has consumed
    // everything, end equals start and the view is empty.
    std::size_t end = text.size();
    for (; end > start; --end) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte >= 0x80) {
            return trimmedOfByCodePoint(text, bit);
        }
        if ((asciiSets[byte] & bit) == 0) {
            break;
        }
    }
    return text.substr(start, end - start);
}

} // namespace

bool inOuterTrimSet(char32_t codePoint) noexcept {
    return inSet(codePoint, outerBit);
}

bool inTrimPunctuationSet(char32_t codePoint) noexcept {
    return inSet(codePoint, punctuationBit);
}

bool inNumericOuterTrimSet(char32_t codePoint) noexcept {
    return inSet(codePoint, numericOuterBit);
}

// This and the two functions below return views into `text`, valid only as long as the caller's
// buffer.
std::string_view trimmedOfOuterTrimSet(std::string_view text) noexcept {
    return trimmedOf(text, outerBit);
}

std::string_view trimmedOfTrimPunctuationSet(std::string_view text) noexcept {
    return trimmedOf(text, punctuationBit);
}

std::string_view trimmedOfNumericOuterTrimSet(std::string_view text) noexcept {
    return trimmedOf(text, numericOuterBit);
}

// --- Characters ----------------------------------------------------------------------------------

std::size_t characterCount(std::string_view text) {
    // A carriage return needs the full count too, because CR followed by LF is one character:
    // "a\r\nb" has four bytes but three characters.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            return Unicode::characterCount(text);
        }
    }
    return text.size(); // one character per byte
}

// True for an empty text as well; isAcronym excludes that case by its length check.
bool isAllCapsAcronym(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "NASA" qualifies unless it is listed as an ordinary upper-case word. "I" is too short, and
// "NASA's" fails on the apostrophe and the lower-case letter.
bool isAcronym(std::string_view text) {
    // A-Z only means one byte per character, so the length in bytes is the character count.
    return text.size() >= 2 && text.size() <= 5 && isAllCapsAcronym(text) && !isNonAcronymUppercaseWord(text);
}

namespace {

constexpr bool isASCIIUpper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isASCIILower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}

// The first code point decides for the whole character, so a letter followed by combining marks
// counts as a letter.
bool isLetterOrNumberCharacter(std::string_view character) noexcept {
    std::size_t index = 0;
    const char32_t first = Unicode::decodeNext(character, index);
    return Unicode::isLetter(first) || Unicode::isNumber(first);
}

} // namespace

// Accepts two spellings. Mixed case, a capital after the first character plus a lower-case one
// anywhere ("McCoy", "eBook"), counts at any position. A plain leading capital ("Paris") counts
// only away from a sentence start, where it would tell nothing. All capitals give false here and
// are left to isAcronym.
bool isDistinctiveProperNoun(std::string_view text, bool isSentenceStart) {
    if (Unicode::isASCII(text)) {
        // Also guards the begin() + 1 below, which would be out of range for an empty text.
        if (characterCount(text) < 2) {
            return false;
        }
        const bool anyLower = std::any_of(text.begin(), text.end(), isASCIILower);
        if (!anyLower) {
            return false; // both readings need a lowercase character
        }
        if (std::any_of(text.begin() + 1, text.end(), isASCIIUpper)) {
            return true;
        }
        return !isSentenceStart && isASCIIUpper(text[0]) &&
               std::any_of(text.begin() + 1, text.end(), isASCIILower);
    }
    const std::vector<std::string_view> characters = Unicode::characters(text);
    if (characters.size() < 2) {
        return false;
    }
    const auto rest = characters.begin() + 1;
    // Kept apart from anyLower because the leading-capital reading needs the lower-case character
    // after the first one, while mixed case accepts it in first place too.
    const bool laterLower = std::any_of(rest, characters.end(), Unicode::isLowercaseCharacter);
    const bool anyLower = laterLower || Unicode::isLowercaseCharacter(characters.front());
    if (anyLower && std::any_of(rest, characters.end(), Unicode::isUppercaseCharacter)) {
        return true;
    }
    return !isSentenceStart && laterLower && Unicode::isUppercaseCharacter(characters.front());
}

// Case and order are preserved, so "Rock-n-Roll" becomes "RocknRoll"; a text of punctuation alone
// gives an empty string. On the Unicode path characters are kept or dropped whole, together with
// their combining marks.
std::string lettersAndNumbers(std::string_view text) {
    std::string kept;
    if (Unicode::isASCII(text)) {
        kept.reserve(text.size());
        for (const char c : text) {
            if (isASCIIUpper(c) || isASCIILower(c) || (c >= '0' && c <= '9')) {
                kept.push_back(c);
            }
        }
        return kept;
    }
    for (const std::string_view character : Unicode::characters(text)) {
        if (isLetterOrNumberCharacter(character)) {
            kept.append(character);
        }
    }
    return kept;
}

// --- Helpers of the pipeline ----------------------------------------------------------------------

std::string foldAndStandardizePunctuation(std::string_view word) {
    if (Unicode::isASCII(word)) {
        return std::string(word); // nothing to standardize and no diacritic to fold
    }
    std::string standardized;
    standardized.reserve(word.size());
    std::size_t index = 0;
    while (index < word.size()) {
        // Remembers where the code point began, so that the default case can copy its original
        // bytes after decodeNext has moved the index on.
        const std::size_t at = index;
        const char32_t codePoint = Unicode::decodeNext(word, index);
        switch (codePoint) {
        case U'\u2019':
        case U'\u2018':
        case U'\u02BC':
        case U'\u02B9':
            standardized.push_back('\'');
            break;
        case U'\u2013':
        case U'\u2014':
        case U'\u2212':
        case U'\u2011':
            standardized.push_back('-');
            break;
        default:
            standardized.append(word.substr(at, index - at));
        }
    }
    return Unicode::foldDiacritics(standardized);
}

// Keeps the first of equal entries, so the order of preference survives, and establishes what
// NormalizedToken promises about its aliases. With "dont" excluded, the list " do not", "do not",
// "dont" shrinks to "do not": the second repeats the trimmed first, the third is the excluded
// word.
std::vector<std::string> deduplicate(const std::vector<std::string>& aliases, std::string_view excluding) {
    std::vector<std::string> kept;
    kept.reserve(aliases.size());
    for (const std::string& alias : aliases) {
        const std::string_view candidate = Unicode::trimmed(alias);
        if (candidate.empty() || candidate == excluding ||
            std::find(kept.begin(), kept.end(), candidate) != kept.end()) {
            continue;
        }
        kept.emplace_back(candidate);
    }
    return kept;
}

namespace {

bool endsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The expansion of a contraction that is not in the table, by its ending; empty when no ending fits.
void appendSuffixExpansions(std::string_view lower, std::vector<std::string>& aliases) {
    struct SuffixRule {
        std::string_view suffix;
        std::size_t minimumCharacters; // the contraction must have at least this many characters
        std::string_view first;
        std::string_view second;
    };
    // The minimum is one more than the suffix length, so a bare "'s" or "n't" is not expanded to a
    // phrase without a stem. No word can end in two of these suffixes, so their order does not
    // affect the result.
    static constexpr std::array<SuffixRule, 6> rules{{
        {"n't", 4, " not", {}},
        {"'re", 4, " are", {}},
        {"'ve", 4, " have", {}},
        {"'ll", 4, " will", {}},
        {"'d", 3, " would", " had"},
        {"'s", 3, " is", {}},
    }};
    for (const SuffixRule& rule : rules) {
        if (!endsWith(lower, rule.suffix) || characterCount(lower) < rule.minimumCharacters) {
            continue;
        }
        // The replacements bring their own leading space: "mustn't" leaves "must" and gives "must
        // not", while "she'd" leaves "she" and gives both "she would" and "she had".
        const std::string_view stem = lower.substr(0, lower.size() - rule.suffix.size());
        aliases.push_back(std::string(stem).append(rule.first));
        if (!rule.second.empty()) {
            aliases.push_back(std::string(stem).append(rule.second));
        }
        return;
    }
}

} // namespace

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string phrase;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0) {
            phrase.append(separator);
        }
        phrase += words[k];
    }
    return phrase;
}

// Expects `lower` in lower case with ASCII apostrophes, and `rawWord` in its original case, which
// salience needs. Returns nothing when the word has neither an apostrophe nor a table entry, so
// the caller can treat it as an ordinary word. Without a table entry, "mustn't" becomes "mustnt"
// with the aliases "mustn't" and "must not".
std::optional<NormalizedToken> normalizeContraction(std::string_view lower, std::string_view rawWord,
                                                    bool isSentenceStart) {
    const bool hasApostrophe = lower.find('\'') != std::string_view::npos;
    const std::vector<std::vector<std::string>>* const expansions = contractionEntry(lower);
    if (!hasApostrophe && expansions == nullptr) {
        return std::nullopt;
    }
    std::string withoutApostrophes;
    withoutApostrophes.reserve(lower.size());
    for (const char c : lower) {
        if (c != '\'') {
            withoutApostrophes.push_back(c);
        }
    }
    std::string compact = lettersAndNumbers(withoutApostrophes);
    // A lone apostrophe or similar punctuation ends here, so no token gets an empty normalized
    // form.
    if (compact.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> aliases;
    // The spelling with its apostrophe goes first, ahead of the expansions. A table key written
    // without one equals compact and adds no alias of itself.
    if (lower != compact) {
        aliases.emplace_back(lower);
    }
    if (expansions != nullptr) {
        for (const std::vector<std::string>& expansion : *expansions) {
            aliases.push_back(joined(expansion, " "));
        }
    } else {
        // Reached only for words with an apostrophe, as the early return has dropped the others. A
        // table entry replaces the suffix rules rather than adding to them.
        appendSuffixExpansions(lower, aliases);
    }
    NormalizedToken token;
    // Both deduplicate and salience read compact, so moving it into the token has to come last.
    token.aliases = deduplicate(aliases, compact);
    token.salience = salience(compact, rawWord, isSentenceStart);
    token.normalized = std::move(compact);
    return token;
}

} // namespace detail

// --- Salience ------------------------------------------------------------------------------------

using namespace detail;

// The stopword test comes first, so a stopword stays at 0.35 however it is capitalized. For words
// that are not stopwords, "cat" gives 0.65, "house" 1.0 and "mountain", with eight characters,
// 1.25; "nasa" with the raw text "NASA" also reaches 1.25, through the acronym test.
double salience(std::string_view word, std::optional<std::string_view> rawText, bool isSentenceStart) {
    if (isStopword(word)) {
        return 0.35;
    }
    // Adjoining punctuation has to go before the spelling tests, since "NASA," would fail the A to
    // Z check of isAcronym. Without a raw text the word itself is tested.
    const std::string_view raw = trimmedOfTrimPunctuationSet(rawText.value_or(word));
    const std::size_t length = characterCount(word);
    if (length >= 8 || isAcronym(raw) || isDistinctiveProperNoun(raw, isSentenceStart)) {
        return 1.25;
    }
    return length < 4 ? 0.65 : 1.0;
}

} // namespace morvane::TextNormalizer
