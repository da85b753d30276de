/*
 * Times the phonetic encoder over a fixed table of English words. The benchmark library calls the
 * timed function for each registered length limit, which reaches it through the state object, and
 * one iteration encodes the whole table once. The reported time is therefore that of a full pass,
 * while the item rate gives words per second. The table is made of constant string views, so the
 * loop needs no set-up and shares no mutable state between runs.
 */
#include "MorvaneCore/Alignment/DoubleMetaphone.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

// Dictionary words of every common shape, in lower case as the normalizer hands them over.
constexpr std::string_view dictionaryWords[] = {
    "about",        "above",       "accident",   "account",    "across",     "action",        "actually",
    "address",      "afternoon",   "again",      "against",    "agreement",  "almost",        "already",
    "although",     "always",      "america",    "among",      "amount",     "analysis",      "animal",
    "another",      "answer",      "anything",   "appear",     "approach",   "architect",     "argument",
    "around",       "article",     "attention",  "audience",   "autumn",     "average",       "balance",
    "beautiful",    "because",     "become",     "before",     "beginning",  "behaviour",     "believe",
    "between",      "beyond",      "bicycle",    "biology",    "birthday",   "bottle",        "bough",
    "breakfast",    "bridge",      "brother",    "budget",     "building",   "business",      "camera",
    "campbell",     "capital",     "caesar",     "character",  "charge",     "chemistry",     "chianti",
    "children",     "choice",      "chorus",     "church",     "citizen",    "climate",       "clothing",
    "coffee",       "collection",  "college",    "community",  "company",    "computer",      "condition",
    "conference",   "consider",    "continue",   "control",    "cough",      "council",       "country",
    "courage",      "culture",     "customer",   "daughter",   "decision",   "definitely",    "democracy",
    "describe",     "design",      "develop",    "difference", "difficult",  "dinner",        "direction",
    "discover",     "distance",    "doctor",     "dollar",     "dream",      "during",        "economy",
    "edge",         "education",   "effect",     "eight",      "election",   "electric",      "element",
    "emergency",    "employee",    "energy",     "engine",     "enough",     "environment",   "equipment",
    "especially",   "evening",     "everybody",  "evidence",   "exactly",    "example",       "exchange",
    "exercise",     "experience",  "explain",    "factory",    "family",     "father",        "feeling",
    "festival",     "finally",     "financial",  "flight",     "flower",     "focaccia",      "follow",
    "football",     "footpath",    "foreign",    "forget",     "fortune",    "forward",       "freedom",
    "friend",       "future",      "garden",     "general",    "generation", "gentle",        "ghost",
    "giraffe",      "government",  "ground",     "growth",     "guess",      "guitar",        "happen",
    "health",       "heavy",       "history",    "holiday",    "hospital",   "hotel",         "however",
    "hundred",      "husband",     "identify",   "imagine",    "important",  "increase",      "indeed",
    "industry",     "information", "inside",     "instead",    "interest",   "international", "island",
    "journey",      "judge",       "kitchen",    "knight",     "knowledge",  "language",      "laugh",
    "leader",       "learning",    "letter",     "library",    "light",      "listen",        "little",
    "machine",      "magazine",    "management", "market",     "material",   "matthew",       "measure",
    "medicine",     "meeting",     "member",     "memory",     "message",    "michael",       "middle",
    "million",      "minute",      "mission",    "moment",     "morning",    "mountain",      "movement",
    "music",        "nation",      "natural",    "necessary",  "neighbour",  "network",       "newspaper",
    "night",        "nothing",     "number",     "office",     "official",   "opportunity",   "orchestra",
    "organisation", "outside",     "painting",   "parent",     "particular", "partner",       "patient",
    "people",       "perhaps",     "period",     "person",     "phone",      "photograph",    "physical",
    "picture",      "pizza",       "planet",     "player",     "pleasure",   "police",        "political",
    "popular",      "position",    "possible",   "potato",     "practice",   "prepare",       "president",
    "pressure",     "pretty",      "problem",    "process",    "produce",    "professor",     "program",
    "project",      "promise",     "property",   "protect",    "question",   "quickly",       "quiet",
    "radio",        "raspberry",   "reason",     "receive",    "recognise",  "record",        "region",
    "remember",     "report",      "research",   "resource",   "response",   "restaurant",    "result",
    "return",       "river",       "rough",      "school",     "science",    "season",        "second",
    "section",      "security",    "sentence",   "service",    "several",    "shoulder",      "signal",
    "similar",      "simple",      "situation",  "society",    "soldier",    "something",     "special",
    "station",      "strategy",    "street",     "strength",   "student",    "success",       "sugar",
    "summer",       "support",     "surface",    "system",     "teacher",    "technology",    "television",
    "thank",        "theatre",     "themselves", "theory",     "thing",      "thomas",        "thought",
    "thousand",     "through",     "together",   "tomorrow",   "tonight",    "tough",         "toward",
    "tradition",    "training",    "travel",     "treatment",  "trouble",    "university",    "until",
    "usually",      "vacation",    "village",    "violence",   "visitor",    "washington",    "water",
    "weather",      "wednesday",   "weight",     "welcome",    "whatever",   "whether",       "window",
    "winter",       "without",     "woman",      "wonderful",  "worker",     "writer",        "xavier",
    "yesterday",    "young",       "yourself",   "zebra",      "zhao",       "zone",
};

// Encodes the table from first to last word in each iteration. The mix of words stays the same
// however many iterations the library chooses, so times for different limits can be compared.
// Adding or removing words changes the time of a pass, and results from before and after such a
// change compare only roughly, even by item rate.
void encode(benchmark::State& state) {
    // The limit is read once, ahead of the loop, which keeps the argument lookup out of the timed
    // part. It is the value given to Arg() at the registration below.
    const std::int64_t maxLength = state.range(0);
    for (auto _ : state) {
        for (const std::string_view word : dictionaryWords) {
            // The view is passed straight from the table, so no input string is built here. The
            // result gets a name because the next line takes a pointer into it, which must stay
            // valid for that statement. Making and destroying the result both fall inside the
            // measured time.
            auto code = morvane::DoubleMetaphone::encode(word, maxLength);
            // Without this use of the result the compiler could drop the encoding as dead work.
            // Handing over the pointer makes the characters behind it count as read, because the
            // library's barrier also covers memory that the pointer can reach.
            benchmark::DoNotOptimize(code.primary.data());
        }
    }
    // Items are words, not passes: 1,000 iterations over a table of ten words would count as
    // 10,000 items. The count is set after the loop, when the number of iterations is final. The
    // cast keeps the product in signed 64-bit arithmetic, since std::size yields an unsigned type.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(dictionaryWords)));
}

} // namespace

// Two runs are registered, limit 6 and then limit 4. The argument name goes into the label, so
// they are listed as encode/maxLength:6 and encode/maxLength:4; renaming it breaks filters that
// match those labels.
BENCHMARK(encode)->ArgName("maxLength")->Arg(6)->Arg(4);

// Expands to main(), so it has to stand outside the unnamed namespace. It also handles the
// library's command line options, such as a filter on benchmark names.
BENCHMARK_MAIN();
