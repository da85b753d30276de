/*
 * Holds the fixed English word lists behind the normalizer's rules and hands each out by const
 * reference. Each accessor builds its container in a function-local static on the first call,
 * which C++ guards against concurrent first callers, and later calls return the same object.
 * Nothing changes a container after that, so lookups need no lock. The word sets are filled
 * directly from literals, while the contractions go through a compact array of phrases that are
 * split into word lists as the map is built.
 */
#include "MorvaneCore/Alignment/detail/TextNormalizerTables.h"

#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

namespace morvane::TextNormalizer {

namespace {

WordSet makeWordSet(std::initializer_list<std::string_view> words) {
    WordSet set;
    // Sized from the list, so filling the set causes no rehash; a repeated word would only leave
    // the set smaller than the list.
    set.reserve(words.size());
    for (const std::string_view word : words) {
        // The string constructor that takes a view is explicit, so emplace builds the owned copy
        // where insert(word) would not compile.
        set.emplace(word);
    }
    return set;
}

} // namespace

// Matching is byte for byte: "the" is found and "The" is not, so callers look up the lower-cased
// form. The longest member has four letters; isStopword skips the lookup by length, so a longer
// word added here has to fit that limit too.
const WordSet& stopwords() {
    static const WordSet set = makeWordSet({
        "the", "a",    "an", "and", "or", "to", "of",   "in", "is",  "it", "that", "for",
        "on",  "with", "as", "at",  "by", "be", "this", "so", "but", "we", "you",  "i",
    });
    return set;
}

// Spelling variants are separate members because lookup is exact: "um" and "umm" match, "ummm"
// does not. The longest has three letters, which bears on the length check in isPureFiller.
const WordSet& pureFillers() {
    static const WordSet set =
        makeWordSet({"um", "umm", "uh", "uhh", "uhm", "er", "erm", "ah", "ahh", "hmm", "hm", "mm"});
    return set;
}

namespace detail {

// Members are upper case, so the query must be the written form before lower-casing. "NEVER", at
// five letters, is the longest and sets the bound for isNonAcronymUppercaseWord.
const WordSet& nonAcronymUppercaseWords() {
    static const WordSet set = makeWordSet({
        "A",    "I",    "AM",   "AN",   "AS",   "AT",   "BE",   "BY",    "DO",   "GO",   "HE",
        "IF",   "IN",   "IS",   "IT",   "ME",   "MY",   "NO",   "OF",    "OH",   "OK",   "ON",
        "OR",   "SO",   "TO",   "UP",   "US",   "WE",   "ALL",  "AND",   "ARE",  "BUT",  "CAN",
        "FOR",  "HAS",  "HAD",  "HER",  "HIS",  "HOW",  "NEW",  "NOT",   "NOW",  "ONE",  "OUR",
        "OUT",  "THE",  "TOO",  "TOP",  "TWO",  "USE",  "WAY",  "WHO",   "WHY",  "YES",  "YET",
        "YOU",  "STOP", "SLOW", "FAST", "WAIT", "HERE", "THIS", "THAT",  "WITH", "FROM", "HAVE",
        "WILL", "JUST", "MORE", "VERY", "WHAT", "WHEN", "YOUR", "NEVER",
    });
    return set;
}

namespace {

// A key and its one or two expansions, each a phrase of words separated by spaces.
struct ContractionEntry {
    std::string_view key;
    std::string_view first;
    // Left empty when the contraction has a single reading.
    std::string_view second = {};
};

// Splits at each single space: "can not" yields "can", then "not". An empty phrase yields no
// words, but two spaces in a row would yield an empty word, so the table's phrases use exactly
// one.
std::vector<std::string> wordsOf(std::string_view phrase) {
    std::vector<std::string> words;
    while (!phrase.empty()) {
        const std::size_t space = phrase.find(' ');
        words.emplace_back(phrase.substr(0, space));
        // Without a further space the piece just taken was the last, and the empty view ends the
        // loop; npos + 1 would wrap to 0 and repeat the phrase forever.
        phrase = space == std::string_view::npos ? std::string_view() : phrase.substr(space + 1);
    }
    return words;
}

} // namespace

// Keys keep their apostrophe, so "dont" is not found here directly. The three keys without one,
// "gonna", "wanna" and "gotta", are all five letters long, which matters to the checks in
// contractionEntry that skip the lookup.
const ContractionTable& contractionsTable() {
    static const ContractionTable table = [] {
        static constexpr ContractionEntry entries[] = {
            // Negations
            {"don't", "do not"},
            {"doesn't", "does not"},
            {"didn't", "did not"},
            {"can't", "cannot", "can not"},
            {"won't", "will not"},
            {"wouldn't", "would not"},
            {"shouldn't", "should not"},
            {"couldn't", "could not"},
            {"isn't", "is not"},
            {"aren't", "are not"},
            {"wasn't", "was not"},
            {"weren't", "were not"},
            {"haven't", "have not"},
            {"hasn't", "has not"},
            {"hadn't", "had not"},
            {"mustn't", "must not"},
            {"needn't", "need not"},
            {"ain't", "is not", "am not"},
            // Forms of be
            {"i'm", "i am"},
            {"you're", "you are"},
            {"we're", "we are"},
            {"they're", "they are"},
            {"who're", "who are"},
            {"what're", "what are"},
            // Forms of have
            {"i've", "i have"},
            {"you've", "you have"},
            {"we've", "we have"},
            {"they've", "they have"},
            {"would've", "would have"},
            {"could've", "could have"},
            {"should've", "should have"},
            {"might've", "might have"},
            {"must've", "must have"},
            // Forms of will
            {"i'll", "i will"},
            {"you'll", "you will"},
            {"he'll", "he will"},
            {"she'll", "she will"},
            {"it'll", "it will"},
            {"we'll", "we will"},
            {"they'll", "they will"},
            {"that'll", "that will"},
            {"there'll", "there will"},
            {"who'll", "who will"},
            // Forms of would and had
            {"i'd", "i would", "i had"},
            {"you'd", "you would", "you had"},
            {"he'd", "he would", "he had"},
            {"she'd", "she would", "she had"},
            {"we'd", "we would", "we had"},
            {"they'd", "they would", "they had"},
            {"it'd", "it would"},
            {"that'd", "that would"},
            {"there'd", "there would"},
            // Forms of is and has
            {"it's", "it is", "it has"},
            {"that's", "that is", "that has"},
            {"there's", "there is", "there has"},
            {"here's", "here is"},
            {"what's", "what is", "what has"},
            {"who's", "who is", "who has"},
            {"where's", "where is"},
            {"when's", "when is"},
            {"why's", "why is"},
            {"how's", "how is"},
            {"he's", "he is", "he has"},
            {"she's", "she is", "she has"},
            {"let's", "let us"},
            {"everyone's", "everyone is"},
            {"something's", "something is"},
            {"nothing's", "nothing is"},
            // Others
            {"y'all", "you all"},
            {"o'clock", "o clock"},
            {"gonna", "going to"},
            {"wanna", "want to"},
            {"gotta", "got to"},
        };
        ContractionTable built;
        built.reserve(std::size(entries));
        for (const ContractionEntry& entry : entries) {
            // The outer list holds alternatives and the inner one words, so "can't" becomes
            // [["cannot"], ["can", "not"]]; alternatives may differ in length, and the preferred
            // one comes first.
            std::vector<std::vector<std::string>> expansions{wordsOf(entry.first)};
            // Without this test, a contraction with one reading would gain a second expansion of
            // no words.
            if (!entry.second.empty()) {
                expansions.push_back(wordsOf(entry.second));
            }
            // For a repeated key, emplace keeps the earlier entry and silently drops the later
            // one.
            built.emplace(entry.key, std::move(expansions));
        }
        return built;
    }();
    return table;
}

} // namespace detail

} // namespace morvane::TextNormalizer
