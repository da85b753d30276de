/*
 * Turns one written word containing a number into the English words spoken for it, packed as
 * tokens. expandNumericOrSymbolToken tries the readings in a fixed order (currency, percent,
 * ordinal, year, plain number, letter-and-digit code) and takes the first that parses; a reading
 * that does not fit returns nothing and lets the next one try. The readings share the integer and
 * decimal spelling, which gets its words from the ICU formatter, and makeNumericTokens turns the
 * words into tokens whose first one carries the written form as an alias. The state kept between
 * calls is a cache of the integers below 1000, filled on demand and shared by all threads.
 */
#include "MorvaneCore/Alignment/NumberWords.h"

#include "MorvaneCore/Alignment/detail/NormalizerRules.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneCore/Text/detail/NumberSpellOut.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <utility>

namespace morvane::TextNormalizer::detail {

namespace {

// The characters of `text`; ASCII text is cut byte by byte without asking ICU.
std::vector<std::string_view> charactersOf(std::string_view text) {
    // A carriage return followed by a line feed is one character to ICU, so text with '\r' takes
    // the slow path; cutting it byte by byte would split that pair.
    if (Unicode::isASCII(text) && text.find('\r') == std::string_view::npos) {
        std::vector<std::string_view> characters;
        characters.reserve(text.size());
        for (std::size_t k = 0; k < text.size(); ++k) {
            characters.push_back(text.substr(k, 1));
        }
        return characters;
    }
    return Unicode::characters(text);
}

// Classifies a character by its first code point, so combining marks that follow the base are not
// looked at.
char32_t firstCodePoint(std::string_view character) noexcept {
    std::size_t index = 0;
    return Unicode::decodeNext(character, index);
}

bool isNumberCharacter(std::string_view character) noexcept {
    return Unicode::isNumber(firstCodePoint(character));
}

bool isLetterCharacter(std::string_view character) noexcept {
    return Unicode::isLetter(firstCodePoint(character));
}

// Every character of `text` is a number (true for the empty text).
bool allNumberCharacters(std::string_view text) {
    if (Unicode::isASCII(text)) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    const std::vector<std::string_view> characters = Unicode::characters(text);
    return std::all_of(characters.begin(), characters.end(), isNumberCharacter);
}

bool anyNumberCharacter(std::string_view text) {
    if (Unicode::isASCII(text)) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    const std::vector<std::string_view> characters = Unicode::characters(text);
    return std::any_of(characters.begin(), characters.end(), isNumberCharacter);
}

// A decimal 64-bit integer of ASCII digits, with no sign; absent on anything else or on overflow.
std::optional<std::int64_t> parseInteger(std::string_view text) noexcept {
    // The digit test comes first because std::from_chars would accept a leading minus sign.
    // Overflow is reported through `error`: 9223372036854775807 parses, one more gives an absent
    // value.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Commas are dropped wherever they stand and the grouping is not checked: "1,000" and "10,00" both
// become "1000".
std::string withoutCommas(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (c != ',') {
            kept.push_back(c);
        }
    }
    return kept;
}

bool endsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::string> concatenated(std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
    return head;
}

} // namespace

// The whole character is compared, so a sign with a combining mark attached does not match. The
// returned views point at string literals and stay valid for the life of the program.
std::optional<CurrencyUnits> currencyInfo(std::string_view character) noexcept {
    if (character == "$") {
        return CurrencyUnits{"dollar", "dollars"};
    }
    if (character == "\u20AC") {
        return CurrencyUnits{"euro", "euros"};
    }
    if (character == "\u00A3") {
        return CurrencyUnits{"pound", "pounds"};
    }
    if (character == "\u00A5") {
        return CurrencyUnits{"yen", "yen"};
    }
    return std::nullopt;
}

std::optional<std::string_view> magnitudeWord(std::string_view character) noexcept {
    // Only ASCII letters qualify: the one other letter whose lower-case form is one of the four,
    // the Kelvin sign, is K after the folding that every word has been through.
    if (character.size() != 1) {
        return std::nullopt;
    }
    switch (character[0]) {
    case 'k':
    case 'K':
        return "thousand";
    case 'm':
    case 'M':
        return "million";
    case 'b':
    case 'B':
        return "billion";
    case 't':
    case 'T':
        return "trillion";
    default:
        return std::nullopt;
    }
}

namespace {

// Asks the formatter for the phrase, then cuts it at white space. Hyphens and commas become spaces
// first, so "twenty-one" gives two words. If the formatter returns nothing, the decimal digits
// stand in for the phrase.
std::vector<std::string> spellIntegerWithFormatter(std::int64_t n) {
    std::string text = NumberSpellOut::cardinal(n);
    if (text.empty()) {
        text = std::to_string(n);
    }
    text = Unicode::lowercased(text);
    std::replace(text.begin(), text.end(), '-', ' ');
    std::replace(text.begin(), text.end(), ',', ' ');
    std::vector<std::string> words;
    std::size_t index = 0;
    std::size_t start = 0;
    // Adds the word from `start` up to `end`. Empty pieces, which arise where separators follow
    // each other, and the word "and" are skipped. For "twenty one" the loop flushes at 6 and sets
    // `start` to 7; the call after the loop adds "one", which has no space behind it.
    const auto flush = [&](std::size_t end) {
        const std::string_view word = std::string_view(text).substr(start, end - start);
        if (!word.empty() && word != "and") {
            words.emplace_back(word);
        }
    };
    while (index < text.size()) {
        const std::size_t at = index;
        if (Unicode::isWhiteSpace(Unicode::decodeNext(text, index))) {
            flush(at);
            start = index;
        }
    }
    flush(text.size());
    return words;
}

// The words of the numbers below 1000, which most spoken numbers are made of, are asked of the
// formatter once each and kept.
constexpr std::int64_t cachedIntegers = 1000;

// A std::once_flag can be neither copied nor moved, so the entries have to live in a fixed array
// and not in a container that relocates its elements.
struct CachedWords {
    std::once_flag made;
    std::vector<std::string> words;
};

} // namespace

std::vector<std::string> spellInteger(std::int64_t n) {
    if (n < 0 || n >= cachedIntegers) {
        return spellIntegerWithFormatter(n);
    }
    // Each number has its own flag, so threads spelling different numbers do not wait for each
    // other here. Once made, an entry is not changed again, which lets it be read without a lock;
    // callers get a copy they may modify. If spelling throws, the flag stays unset and the next
    // call tries again.
    static std::array<CachedWords, cachedIntegers> cache;
    CachedWords& entry = cache[static_cast<std::size_t>(n)];
    std::call_once(entry.made, [&] { entry.words = spellIntegerWithFormatter(n); });
    return entry.words;
}

// "1,234.5" loses its comma, splits at the dot into "1234" and "5", and becomes "one thousand two
// hundred thirty four point five". An integer part beyond 64 bits makes the result absent.
std::optional<std::vector<std::string>> spellNumberString(std::string_view text) {
    const std::string number = withoutCommas(text);
    if (number.empty()) {
        return std::nullopt;
    }
    const std::size_t dot = number.find('.');
    if (dot == std::string::npos) {
        if (!allNumberCharacters(number)) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> value = parseInteger(number);
        if (!value) {
            return std::nullopt;
        }
        return spellInteger(*value);
    }
    // Both views point into `number`, the copy without commas, and must not outlive it.
    const std::string_view integerPart = std::string_view(number).substr(0, dot);
    const std::string_view fractionPart = std::string_view(number).substr(dot + 1);
    // Rejects a second dot ("1.2.3") and a dot with nothing behind it ("5.").
    if (fractionPart.find('.') != std::string_view::npos || fractionPart.empty() ||
        !allNumberCharacters(fractionPart)) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    if (integerPart.empty()) {
        words.emplace_back("zero");
    } else {
        if (!allNumberCharacters(integerPart)) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> value = parseInteger(integerPart);
        if (!value) {
            return std::nullopt;
        }
        words = spellInteger(*value);
    }
    words.emplace_back("point");
    // The digits after the point are spoken one at a time, which keeps leading and trailing zeros:
    // ".05" is "zero point zero five". The fraction is therefore not limited by the range of a
    // 64-bit integer.
    for (const std::string_view digit : charactersOf(fractionPart)) {
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') {
            std::vector<std::string> digitWords = spellInteger(digit[0] - '0');
            if (!digitWords.empty()) {
                words.push_back(std::move(digitWords.front()));
            }
        }
    }
    return words;
}

std::optional<NumberWithMagnitude> parseNumberWithOptionalMagnitude(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    NumberWithMagnitude result;
    std::string_view numberPart = text;
    const std::vector<std::string_view> characters = charactersOf(text);
    const std::string_view last = characters.back();
    // A trailing letter must be a magnitude letter, otherwise the text is no number: "5k" passes,
    // "5x" does not. A lone "k" leaves an empty number part, which spellNumberString rejects.
    if (isLetterCharacter(last)) {
        const std::optional<std::string_view> magnitude = magnitudeWord(last);
        if (!magnitude) {
            return std::nullopt;
        }
        result.magnitude = std::string(*magnitude);
        numberPart = text.substr(0, text.size() - last.size());
    }
    std::optional<std::vector<std::string>> words = spellNumberString(numberPart);
    if (!words) {
        return std::nullopt;
    }
    result.words = std::move(*words);
    const std::string plain = withoutCommas(numberPart);
    double value = 0;
    // The value is read from the copy without commas, since std::from_chars stops at the first
    // comma. "1" and "1.0" both count as singular. The magnitude is not considered, so "1k" is
    // singular as well and the caller has to check for that.
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    result.isSingular = error == std::errc() && end == plain.data() + plain.size() && value == 1.0;
    return result;
}

std::string cardinalToOrdinal(std::string_view word) {
    // The table is matched against a whole single word, so a compound must be passed by its last
    // word alone. It has to be searched before the general rule, which would turn "five" into
    // "fiveth".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> irregular{{
        {"one", "first"},
        {"two", "second"},
        {"three", "third"},
        {"five", "fifth"},
        {"eight", "eighth"},
        {"nine", "ninth"},
        {"twelve", "twelfth"},
    }};
    for (const auto& [cardinal, ordinal] : irregular) {
        if (word == cardinal) {
            return std::string(ordinal);
        }
    }
    // The final "y" gives way to "ieth": "twenty" is cut to "twent" and becomes "twentieth".
    if (endsWith(word, "y")) {
        return std::string(word.substr(0, word.size() - 1)).append("ieth");
    }
    return std::string(word).append("th");
}

// Works on a lower-case copy, so "21ST" is accepted too. The suffix is split off, the rest must be
// a whole number, and the suffix must be the one that number takes. A word such as "north" ends in
// "th" but fails at the number test.
std::optional<std::vector<std::string>> parseOrdinal(std::string_view text) {
    const std::string lower = Unicode::lowercased(text);
    static constexpr std::array<std::string_view, 4> suffixes{"st", "nd", "rd", "th"};
    const auto suffix = std::find_if(suffixes.begin(), suffixes.end(),
                                     [&](std::string_view candidate) { return endsWith(lower, candidate); });
    if (suffix == suffixes.end()) {
        return std::nullopt;
    }
    const std::string number =
        withoutCommas(std::string_view(lower).substr(0, lower.size() - suffix->size()));
    if (number.empty() || !allNumberCharacters(number)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = parseInteger(number);
    if (!value) {
        return std::nullopt;
    }
    const std::int64_t lastTwo = *value % 100;
    const std::int64_t lastDigit = *value % 10;
    std::string_view expected = "th";
    // 11, 12 and 13 take "th" in spite of their last digit, in every hundred: 111 leaves 11 and
    // expects "th", while 121 leaves 21 and expects "st".
    if (lastTwo < 11 || lastTwo > 13) {
        expected = lastDigit == 1 ? "st" : lastDigit == 2 ? "nd" : lastDigit == 3 ? "rd" : "th";
    }
    if (*suffix != expected) {
        return std::nullopt;
    }
    std::vector<std::string> words = spellInteger(*value);
    if (words.empty()) {
        return std::nullopt;
    }
    // Only the last word changes form: 21 is spelled "twenty", "one" and becomes "twenty",
    // "first".
    words.back() = cardinalToOrdinal(words.back());
    return words;
}

SpelledYear spellYear(std::int64_t year) {
    SpelledYear spelled;
    std::vector<std::string> asNumber = spellInteger(year);
    // These years are said as plain numbers ("two thousand five"), so they have no alternate
    // phrase. The check must precede the split into century and rest, which would make 2005
    // "twenty oh five".
    if (year >= 2000 && year <= 2009) {
        spelled.primary = std::move(asNumber);
        return spelled;
    }
    spelled.alternatePhrase = joined(asNumber, " ");
    // 1999 splits into 19 and 99, "nineteen ninety nine". 1905 has a rest of 5 and gets an "oh" in
    // between, and 1900 has no rest and ends in "hundred".
    const std::int64_t century = year / 100;
    const std::int64_t rest = year % 100;
    if (rest == 0) {
        spelled.primary = concatenated(spellInteger(century), {"hundred"});
    } else if (rest < 10) {
        spelled.primary = concatenated(concatenated(spellInteger(century), {"oh"}), spellInteger(rest));
    } else {
        spelled.primary = concatenated(spellInteger(century), spellInteger(rest));
    }
    return spelled;
}

std::vector<NormalizedToken> makeNumericTokens(const std::vector<std::string>& words,
                                               std::string_view rawAlias,
                                               std::optional<double> firstWeightOverride) {
    std::vector<NormalizedToken> tokens;
    tokens.reserve(words.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
        NormalizedToken token;
        token.normalized = words[k];
        if (k == 0) {
            std::vector<std::string> aliases{std::string(rawAlias)};
            // For a single word the phrase would merely repeat the token's own text.
            if (words.size() >= 2) {
                aliases.push_back(joined(words, " "));
            }
            token.aliases = deduplicate(aliases, token.normalized);
        }
        token.salience = k == 0 && firstWeightOverride ? *firstWeightOverride
                                                       : salience(token.normalized, std::nullopt, false);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::optional<std::vector<NormalizedToken>> expandAlphanumericCode(std::string_view text) {
    const std::vector<std::string_view> characters = charactersOf(text);
    const std::string lowerText = Unicode::lowercased(text);

    // Letters first: "B12", "AB123".
    const auto lettersEnd = std::find_if_not(characters.begin(), characters.end(), isLetterCharacter);
    const auto letterCount = static_cast<std::size_t>(lettersEnd - characters.begin());
    if (letterCount >= 1 && letterCount <= 2 && lettersEnd != characters.end()) {
        // The characters are views into `text`, so the distance between the data pointers is the
        // byte offset of the first non-letter. The letter count would be wrong here for letters
        // longer than one byte.
        const std::size_t restStart = static_cast<std::size_t>(lettersEnd->data() - text.data());
        const std::string_view rest = text.substr(restStart);
        if (allNumberCharacters(rest)) {
            if (const std::optional<std::int64_t> value = parseInteger(rest)) {
                // Each letter becomes a word of its own: "AB12" gives "a", "b", "twelve". The
                // first letter gets the fixed weight 1.0 in place of the computed salience.
                std::vector<std::string> words;
                for (auto letter = characters.begin(); letter != lettersEnd; ++letter) {
                    words.push_back(Unicode::lowercased(*letter));
                }
                return makeNumericTokens(concatenated(std::move(words), spellInteger(*value)), lowerText,
                                         1.0);
            }
        }
    }

    // Digits first: "3D", "5G".
    const auto digitsEnd = std::find_if_not(characters.begin(), characters.end(), isNumberCharacter);
    // Exactly one character may follow the digits and it must be a letter, so "3D" gives "three",
    // "d" while "3DS" is absent.
    if (digitsEnd != characters.begin() && digitsEnd + 1 == characters.end() &&
        isLetterCharacter(*digitsEnd)) {
        const std::string_view digits =
            text.substr(0, static_cast<std::size_t>(digitsEnd->data() - text.data()));
        if (const std::optional<std::int64_t> value = parseInteger(digits)) {
            return makeNumericTokens(concatenated(spellInteger(*value), {Unicode::lowercased(*digitsEnd)}),
                                     lowerText);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<NormalizedToken>> expandNumericOrSymbolToken(std::string_view word) {
    const std::string_view text = trimmedOfNumericOuterTrimSet(word);
    // Words without a number character leave here, which also covers a lone "$" or "%".
    if (text.empty() || !anyNumberCharacter(text)) {
        return std::nullopt;
    }
    const std::string lowerText = Unicode::lowercased(text);

    // Currency: "$5", "€2.5m".
    const std::string_view first = Unicode::characterPrefix(text, 1);
    // If the part behind the sign is not a number, the word is not given up but handed on to the
    // readings below.
    if (const std::optional<CurrencyUnits> units = currencyInfo(first)) {
        if (std::optional<NumberWithMagnitude> number =
                parseNumberWithOptionalMagnitude(text.substr(first.size()))) {
            std::vector<std::string> words = std::move(number->words);
            if (number->magnitude) {
                words.push_back(*number->magnitude);
            }
            // "$1" is "one dollar", but "$1m" is "one million dollars": with a magnitude the unit
            // is plural even when the number is 1.
            const bool singular = !number->magnitude && number->isSingular;
            words.emplace_back(singular ? units->singular : units->plural);
            return makeNumericTokens(words, lowerText);
        }
    }

    // Percent: "50%".
    if (endsWith(text, "%")) {
        if (std::optional<std::vector<std::string>> words =
                spellNumberString(text.substr(0, text.size() - 1))) {
            words->emplace_back("percent");
            return makeNumericTokens(*words, lowerText);
        }
    }

    // Ordinal: "21st".
    if (std::optional<std::vector<std::string>> words = parseOrdinal(text)) {
        return makeNumericTokens(*words, lowerText);
    }

    // Year: "1999".
    if (text.size() == 4 && allNumberCharacters(text)) {
        // The year reading has to come before the plain number, which would accept the same four
        // digits. "1,999" is five bytes long and "1899" is out of range, so both are spelled as
        // ordinary numbers.
        if (const std::optional<std::int64_t> year = parseInteger(text);
            year && *year >= 1900 && *year <= 2099) {
            SpelledYear spelled = spellYear(*year);
            std::vector<NormalizedToken> tokens = makeNumericTokens(spelled.primary, text);
            if (spelled.alternatePhrase && !tokens.empty()) {
                std::vector<std::string> aliases{*spelled.alternatePhrase};
                // The number phrase goes in front of the aliases the token already has. For "1999"
                // the list starts with "one thousand nine hundred ninety nine", followed by the
                // written form and the spoken year.
                aliases.insert(aliases.end(), tokens.front().aliases.begin(), tokens.front().aliases.end());
                tokens.front().aliases = deduplicate(aliases, tokens.front().normalized);
            }
            return tokens;
        }
    }

    // Plain number, with a magnitude letter or without: "1,000", "3.14", "5k".
    if (std::optional<NumberWithMagnitude> number = parseNumberWithOptionalMagnitude(text)) {
        if (number->magnitude) {
            number->words.push_back(*number->magnitude);
        }
        return makeNumericTokens(number->words, lowerText);
    }

    // Digits followed by k, m, b or t were taken as magnitudes above, so "5b" is "five billion".
    // "3D" and "5G" arrive here because their letters are no magnitudes.
    return expandAlphanumericCode(text);
}

} // namespace morvane::TextNormalizer::detail
