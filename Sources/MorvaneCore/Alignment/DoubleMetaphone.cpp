#include "MorvaneCore/Alignment/DoubleMetaphone.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

namespace morvane::DoubleMetaphone {

namespace {

// Letters outside A-Z that the rules know, as one byte each in a prepared word.
constexpr char cCedilla = static_cast<char>(0xC7);
constexpr char nTilde = static_cast<char>(0xD1);

// One run of the algorithm over a prepared word. Positions outside the word hold no letter:
// they equal no letter and are no vowel, and a pattern matches only wholly inside the word. So
// the tests of the reference code for a space after the word ("VAN ", "SAN ", "IER ", " C")
// never apply here, and a test for a letter or a space after CH reads as the H of CH being the
// word's last letter.
// The word has W, K, CZ or WITZ (WITZ has a W: the test stands as published).
bool isSlavoGermanic(std::string_view word) noexcept {
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (word[k] == 'W' || word[k] == 'K' ||
            (word[k] == 'C' && k + 1 < word.size() && word[k + 1] == 'Z')) {
            return true;
        }
    }
    return false;
}

// A position in the word; those before its start and past its end are allowed and hold no letter.
using Position = std::ptrdiff_t;

class Encoder {
public:
    Encoder(std::string_view word, std::size_t maxLength)
        : word_(word), length_(static_cast<Position>(word.size())), last_(length_ - 1), maxLength_(maxLength),
          slavoGermanic_(isSlavoGermanic(word)) {}

    Code run() {
        if (length_ == 0) {
            return {};
        }
        start();
        while (primary_.size() < maxLength_ || secondary_.size() < maxLength_) {
            if (current_ >= length_) {
                break;
            }
            letter();
        }
        Code code;
        primary_.resize(std::min(primary_.size(), maxLength_));
        secondary_.resize(std::min(secondary_.size(), maxLength_));
        code.primary = std::move(primary_);
        if (secondary_ != code.primary) {
            code.secondary = std::move(secondary_);
        }
        return code;
    }

private:
    std::string_view word_;
    Position length_;
    Position last_;
    std::size_t maxLength_;
    bool slavoGermanic_; // the word has W, K, CZ or WITZ
    Position current_ = 0;
    std::string primary_;
    std::string secondary_;

    // --- Reading the word

    char at(Position position) const noexcept {
        return position >= 0 && position < length_ ? word_[static_cast<std::size_t>(position)] : '\0';
    }

    bool isVowel(Position position) const noexcept {
        switch (at(position)) {
        case 'A':
        case 'E':
        case 'I':
        case 'O':
        case 'U':
        case 'Y':
            return true;
        default:
            return false;
        }
    }

    // One of `patterns` lies at `position`, wholly inside the word. (Compared by hand: the
    // patterns are a few letters long, and most fail at their first.)
    bool stringAt(Position position, std::initializer_list<std::string_view> patterns) const noexcept {
        if (position < 0 || position >= length_) {
            return false;
        }
        const char* const at = word_.data() + position;
        const auto available = static_cast<std::size_t>(length_ - position);
        for (const std::string_view pattern : patterns) {
            if (pattern.size() > available || pattern[0] != at[0]) {
                continue;
            }
            std::size_t k = 1;
            while (k < pattern.size() && pattern[k] == at[k]) {
                ++k;
            }
            if (k == pattern.size()) {
                return true;
            }
        }
        return false;
    }

    // --- Building the codes; a piece is appended only while the code is shorter than the length

    void append(std::string& code, std::string_view piece) const {
        if (code.size() < maxLength_) {
            code.append(piece);
        }
    }
    void add(std::string_view both) {
        append(primary_, both);
        append(secondary_, both);
    }
    void add(std::string_view main, std::string_view alternate) {
        append(primary_, main);
        append(secondary_, alternate);
    }
    void addPrimaryOnly(std::string_view main) { append(primary_, main); }
    void addSecondaryOnly(std::string_view alternate) { append(secondary_, alternate); }

    // Past the current letter, and past its repetition ("BB", "FF") when it is doubled.
    void advancePastRepeat() noexcept { current_ += at(current_ + 1) == at(current_) ? 2 : 1; }

    // --- The rules

    void start() {
        // Silent first letter: "GN", "KN", "PN", "WR", "PS".
        if (stringAt(0, {"GN", "KN", "PN", "WR", "PS"})) {
            current_ += 1;
        }
        // An initial X sounds as Z ("Xavier"), which is coded S.
        if (at(0) == 'X') {
            add("S");
            current_ += 1;
        }
    }

    void letter() {
        switch (at(current_)) {
        case 'A':
        case 'E':
        case 'I':
        case 'O':
        case 'U':
        case 'Y':
            return vowel();
        case 'B':
            return letterB();
        case cCedilla:
            return letterCCedilla();
        case 'C':
            return letterC();
        case 'D':
            return letterD();
        case 'F':
            return letterF();
        case 'G':
            return letterG();
        case 'H':
            return letterH();
        case 'J':
            return letterJ();
        case 'K':
            return letterK();
        case 'L':
            return letterL();
        case 'M':
            return letterM();
        case 'N':
            return letterN();
        case nTilde:
            return letterNTilde();
        case 'P':
            return letterP();
        case 'Q':
            return letterQ();
        case 'R':
            return letterR();
        case 'S':
            return letterS();
        case 'T':
            return letterT();
        case 'V':
            return letterV();
        case 'W':
            return letterW();
        case 'X':
            return letterX();
        case 'Z':
            return letterZ();
        default:
            current_ += 1;
        }
    }

    void vowel() {
        // Every initial vowel is coded A; others are silent.
        if (current_ == 0) {
            add("A");
        }
        current_ += 1;
    }

    void letterB() {
        // "-mb" ("dumb") is taken care of by M.
        add("P");
        advancePastRepeat();
    }

    void letterCCedilla() {
        add("S");
        current_ += 1;
    }

    void letterC() {
        // Various Germanic: "bacher", "macher", but not "-achi-", "-ache-".
        if (current_ > 1 && !isVowel(current_ - 2) && stringAt(current_ - 1, {"ACH"}) &&
            (at(current_ + 2) != 'I' &&
             (at(current_ + 2) != 'E' || stringAt(current_ - 2, {"BACHER", "MACHER"})))) {
            add("K");
            current_ += 2;
            return;
        }
        // "caesar"
        if (current_ == 0 && stringAt(current_, {"CAESAR"})) {
            add("S");
            current_ += 2;
            return;
        }
        // Italian "chianti"
        if (stringAt(current_, {"CHIA"})) {
            add("K");
            current_ += 2;
            return;
        }
        if (stringAt(current_, {"CH"})) {
            letterCH();
            return;
        }
        // "czerny"
        if (stringAt(current_, {"CZ"}) && !stringAt(current_ - 2, {"WICZ"})) {
            add("S", "X");
            current_ += 2;
            return;
        }
        // "focaccia"
        if (stringAt(current_ + 1, {"CIA"})) {
            add("X");
            current_ += 3;
            return;
        }
        // Double C, but not as in "McClellan".
        if (stringAt(current_, {"CC"}) && !(current_ == 1 && at(0) == 'M')) {
            // "bellocchio", but not "bacchus"
            if (stringAt(current_ + 2, {"I", "E", "H"}) && !stringAt(current_ + 2, {"HU"})) {
                // "accident", "accede", "succeed"
                if ((current_ == 1 && at(current_ - 1) == 'A') ||
                    stringAt(current_ - 1, {"UCCEE", "UCCES"})) {
                    add("KS");
                } else {
                    // "bacci", "bertucci", other Italian
                    add("X");
                }
                current_ += 3;
                return;
            }
            // Pierce's rule
            add("K");
            current_ += 2;
            return;
        }
        if (stringAt(current_, {"CK", "CG", "CQ"})) {
            add("K");
            current_ += 2;
            return;
        }
        if (stringAt(current_, {"CI", "CE", "CY"})) {
            // Italian against English
            if (stringAt(current_, {"CIO", "CIE", "CIA"})) {
                add("S", "X");
            } else {
                add("S");
            }
            current_ += 2;
            return;
        }
        add("K");
        // ("mac caffrey", "mac gregor" are written apart only with a space, which a word lacks.)
        if (stringAt(current_ + 1, {"C", "K", "Q"}) && !stringAt(current_ + 1, {"CE", "CI"})) {
            current_ += 2;
        } else {
            current_ += 1;
        }
    }

    void letterCH() {
        // "michael"
        if (current_ > 0 && stringAt(current_, {"CHAE"})) {
            add("K", "X");
            current_ += 2;
            return;
        }
        // Greek roots: "chemistry", "chorus"
        if (current_ == 0 &&
            (stringAt(current_ + 1, {"HARAC", "HARIS"}) ||
             stringAt(current_ + 1, {"HOR", "HYM", "HIA", "HEM"})) &&
            !stringAt(0, {"CHORE"})) {
            add("K");
            current_ += 2;
            return;
        }
        // Germanic, Greek, or otherwise CH for the KH sound: "architect" but not "arch", "orchestra",
        // "orchid"; "wachtler", "wechsler", but not "tichner".
        const bool hardBefore = stringAt(current_ - 1, {"A", "O", "U", "E"}) || current_ == 0;
        const bool hardAfter =
            stringAt(current_ + 2, {"L", "R", "N", "M", "B", "H", "F", "V", "W"}) || current_ + 1 == last_;
        if (stringAt(0, {"SCH"}) || stringAt(current_ - 2, {"ORCHES", "ARCHIT", "ORCHID"}) ||
            stringAt(current_ + 2, {"T", "S"}) || (hardBefore && hardAfter)) {
            add("K");
        } else if (current_ > 0) {
            if (stringAt(0, {"MC"})) {
                add("K"); // "McHugh"
            } else {
                add("X", "K");
            }
        } else {
            add("X");
        }
        current_ += 2;
    }

    void letterD() {
        if (stringAt(current_, {"DG"})) {
            if (stringAt(current_ + 2, {"I", "E", "Y"})) {
                add("J"); // "edge"
                current_ += 3;
            } else {
                add("TK"); // "edgar"
                current_ += 2;
            }
            return;
        }
        if (stringAt(current_, {"DT", "DD"})) {
            add("T");
            current_ += 2;
            return;
        }
        add("T");
        current_ += 1;
    }

    void letterF() {
        advancePastRepeat();
        add("F");
    }

    void letterG() {
        if (at(current_ + 1) == 'H') {
            letterGH();
            return;
        }
        if (at(current_ + 1) == 'N') {
            if (current_ == 1 && isVowel(0) && !slavoGermanic_) {
                add("KN", "N");
            } else if (!stringAt(current_ + 2, {"EY"}) && at(current_ + 1) != 'Y' && !slavoGermanic_) {
                // not "cagney"
                add("N", "KN");
            } else {
                add("KN");
            }
            current_ += 2;
            return;
        }
        // "tagliaro"
        if (stringAt(current_ + 1, {"LI"}) && !slavoGermanic_) {
            add("KL", "L");
            current_ += 2;
            return;
        }
        // -ges-, -gep-, -gel-, -gie- at the beginning
        if (current_ == 0 &&
            (at(current_ + 1) == 'Y' ||
             stringAt(current_ + 1, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
            add("K", "J");
            current_ += 2;
            return;
        }
        // -ger-, -gy-
        if ((stringAt(current_ + 1, {"ER"}) || at(current_ + 1) == 'Y') &&
            !stringAt(0, {"DANGER", "RANGER", "MANGER"}) && !stringAt(current_ - 1, {"E", "I"}) &&
            !stringAt(current_ - 1, {"RGY", "OGY"})) {
            add("K", "J");
            current_ += 2;
            return;
        }
        // Italian: "biaggi"
        if (stringAt(current_ + 1, {"E", "I", "Y"}) || stringAt(current_ - 1, {"AGGI", "OGGI"})) {
            // Obviously Germanic. (The soft French ending "-ier" is told by a space after it, which a
            // word lacks, so it keeps both readings.)
            if (stringAt(0, {"SCH"}) || stringAt(current_ + 1, {"ET"})) {
                add("K");
            } else {
                add("J", "K");
            }
            current_ += 2;
            return;
        }
        advancePastRepeat();
        add("K");
    }

    void letterGH() {
        if (current_ > 0 && !isVowel(current_ - 1)) {
            add("K");
            current_ += 2;
            return;
        }
        // "ghislane", "ghiradelli"
        if (current_ == 0) {
            add(at(current_ + 2) == 'I' ? "J" : "K");
            current_ += 2;
            return;
        }
        // Parker's rule (with some further refinements): "hugh", "bough", "broughton"
        if ((current_ > 1 && stringAt(current_ - 2, {"B", "H", "D"})) ||
            (current_ > 2 && stringAt(current_ - 3, {"B", "H", "D"})) ||
            (current_ > 3 && stringAt(current_ - 4, {"B", "H"}))) {
            current_ += 2;
            return;
        }
        // "through": silent
        if (stringAt(0, {"THROUGH"})) {
            current_ += 2;
            return;
        }
        // "laugh", "McLaughlin", "cough", "gough", "rough", "tough"
        if (current_ > 2 && at(current_ - 1) == 'U' && stringAt(current_ - 3, {"C", "G", "L", "R", "T"})) {
            add("F");
        } else if (current_ > 0 && at(current_ - 1) != 'I') {
            add("K");
        }
        current_ += 2;
    }

    void letterH() {
        // Kept only when first and before a vowel, or between two vowels; also skips HH.
        if ((current_ == 0 || isVowel(current_ - 1)) && isVowel(current_ + 1)) {
            add("H");
            current_ += 2;
        } else {
            current_ += 1;
        }
    }

    void letterJ() {
        // Obviously Spanish: "jose". (A lone "Jose" and "San Jacinto" are told by a space, which a
        // word lacks, so a J that begins JOSE keeps both readings.)
        if (stringAt(current_, {"JOSE"})) {
            add("J", "H");
            current_ += 1;
            return;
        }
        if (current_ == 0) {
            add("J", "A"); // "Yankelovich", "Jankelowicz"
        } else if (isVowel(current_ - 1) && !slavoGermanic_ &&
                   (at(current_ + 1) == 'A' || at(current_ + 1) == 'O')) {
            add("J", "H"); // Spanish pronunciation of "bajador"
        } else if (current_ == last_) {
            addPrimaryOnly("J");
        } else if (!stringAt(current_ + 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) &&
                   !stringAt(current_ - 1, {"S", "K", "L"})) {
            add("J");
        }
        advancePastRepeat();
    }

    void letterK() {
        advancePastRepeat();
        add("K");
    }

    void letterL() {
        if (at(current_ + 1) == 'L') {
            // Spanish: "cabrillo", "gallegos"
            if ((current_ == length_ - 3 && stringAt(current_ - 1, {"ILLO", "ILLA", "ALLE"})) ||
                ((stringAt(last_ - 1, {"AS", "OS"}) || stringAt(last_, {"A", "O"})) &&
                 stringAt(current_ - 1, {"ALLE"}))) {
                addPrimaryOnly("L");
                current_ += 2;
                return;
            }
            current_ += 2;
        } else {
            current_ += 1;
        }
        add("L");
    }

    void letterM() {
        // "dumb", "thumb"
        if ((stringAt(current_ - 1, {"UMB"}) && (current_ + 1 == last_ || stringAt(current_ + 2, {"ER"}))) ||
            at(current_ + 1) == 'M') {
            current_ += 2;
        } else {
            current_ += 1;
        }
        add("M");
    }

    void letterN() {
        advancePastRepeat();
        add("N");
    }

    void letterNTilde() {
        current_ += 1;
        add("N");
    }

    void letterP() {
        if (at(current_ + 1) == 'H') {
            add("F");
            current_ += 2;
            return;
        }
        // also "campbell", "raspberry"
        current_ += stringAt(current_ + 1, {"P", "B"}) ? 2 : 1;
        add("P");
    }

    void letterQ() {
        advancePastRepeat();
        add("K");
    }

    void letterR() {
        // French: "rogier", but not "hochmeier"
        if (current_ == last_ && !slavoGermanic_ && stringAt(current_ - 2, {"IE"}) &&
            !stringAt(current_ - 4, {"ME", "MA"})) {
            addSecondaryOnly("R");
        } else {
            add("R");
        }
        advancePastRepeat();
    }

    void letterS() {
        // "island", "isle", "carlisle", "carlysle"
        if (stringAt(current_ - 1, {"ISL", "YSL"})) {
            current_ += 1;
            return;
        }
        // "sugar-"
        if (current_ == 0 && stringAt(current_, {"SUGAR"})) {
            add("X", "S");
            current_ += 1;
            return;
        }
        if (stringAt(current_, {"SH"})) {
            // Germanic
            add(stringAt(current_ + 1, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X");
            current_ += 2;
            return;
        }
        // Italian and Armenian
        if (stringAt(current_, {"SIO", "SIA"}) || stringAt(current_, {"SIAN"})) {
            if (!slavoGermanic_) {
                add("S", "X");
            } else {
                add("S");
            }
            current_ += 3;
            return;
        }
        // German and anglicisations: "smith" matches "schmidt", "snider" matches "schneider"; also
        // -sz- in Slavic languages, although Hungarian says S.
        if ((current_ == 0 && stringAt(current_ + 1, {"M", "N", "L", "W"})) ||
            stringAt(current_ + 1, {"Z"})) {
            add("S", "X");
            current_ += stringAt(current_ + 1, {"Z"}) ? 2 : 1;
            return;
        }
        if (stringAt(current_, {"SC"})) {
            letterSC();
            return;
        }
        // French: "resnais", "artois"
        if (current_ == last_ && stringAt(current_ - 2, {"AI", "OI"})) {
            addSecondaryOnly("S");
        } else {
            add("S");
        }
        current_ += stringAt(current_ + 1, {"S", "Z"}) ? 2 : 1;
    }

    void letterSC() {
        // Schlesinger's rule
        if (at(current_ + 2) == 'H') {
            // Dutch origin: "school", "schooner"
            if (stringAt(current_ + 3, {"OO", "ER", "EN", "UY", "ED", "EM"})) {
                // "schermerhorn", "schenker"
                if (stringAt(current_ + 3, {"ER", "EN"})) {
                    add("X", "SK");
                } else {
                    add("SK");
                }
                current_ += 3;
                return;
            }
            if (current_ == 0 && !isVowel(3) && at(3) != 'W') {
                add("X", "S");
            } else {
                add("X");
            }
            current_ += 3;
            return;
        }
        if (stringAt(current_ + 2, {"I", "E", "Y"})) {
            add("S");
            current_ += 3;
            return;
        }
        add("SK");
        current_ += 3;
    }

    void letterT() {
        if (stringAt(current_, {"TION"})) {
            add("X");
            current_ += 3;
            return;
        }
        if (stringAt(current_, {"TIA", "TCH"})) {
            add("X");
            current_ += 3;
            return;
        }
        if (stringAt(current_, {"TH"}) || stringAt(current_, {"TTH"})) {
            // "thomas", "thames", or Germanic
            if (stringAt(current_ + 2, {"OM", "AM"}) || stringAt(0, {"SCH"})) {
                add("T");
            } else {
                add("0", "T");
            }
            current_ += 2;
            return;
        }
        current_ += stringAt(current_ + 1, {"T", "D"}) ? 2 : 1;
        add("T");
    }

    void letterV() {
        advancePastRepeat();
        add("F");
    }

    void letterW() {
        // also in the middle of a word
        if (stringAt(current_, {"WR"})) {
            add("R");
            current_ += 2;
            return;
        }
        if (current_ == 0 && (isVowel(current_ + 1) || stringAt(current_, {"WH"}))) {
            if (isVowel(current_ + 1)) {
                add("A", "F"); // "Wasserman" matches "Vasserman"
            } else {
                add("A"); // "Uomo" matches "Womo"
            }
        }
        // "Arnow" matches "Arnoff"
        if ((current_ == last_ && isVowel(current_ - 1)) ||
            stringAt(current_ - 1, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) || stringAt(0, {"SCH"})) {
            addSecondaryOnly("F");
            current_ += 1;
            return;
        }
        // Polish: "filipowicz"
        if (stringAt(current_, {"WICZ", "WITZ"})) {
            add("TS", "FX");
            current_ += 4;
            return;
        }
        current_ += 1;
    }

    void letterX() {
        // French: "breaux"
        if (!(current_ == last_ &&
              (stringAt(current_ - 3, {"IAU", "EAU"}) || stringAt(current_ - 2, {"AU", "OU"})))) {
            add("KS");
        }
        current_ += stringAt(current_ + 1, {"C", "X"}) ? 2 : 1;
    }

    void letterZ() {
        // Chinese pinyin: "zhao"
        if (at(current_ + 1) == 'H') {
            add("J");
            current_ += 2;
            return;
        }
        if (stringAt(current_ + 1, {"ZO", "ZI", "ZA"}) ||
            (slavoGermanic_ && (current_ > 0 && at(current_ - 1) != 'T'))) {
            add("S", "TS");
        } else {
            add("S");
        }
        advancePastRepeat();
    }
};

// Appends the letters of `word` that the rules read: A-Z after folding case and diacritics and
// upper-casing, and the C cedilla and N tilde as single bytes.
void prepare(std::string_view word, std::string& prepared) {
    if (Unicode::isASCII(word)) {
        for (const char c : word) {
            if (c >= 'A' && c <= 'Z') {
                prepared.push_back(c);
            } else if (c >= 'a' && c <= 'z') {
                prepared.push_back(static_cast<char>(c - 'a' + 'A'));
            }
        }
        return;
    }
    const std::string folded = Unicode::uppercased(Unicode::lowercased(Unicode::foldDiacritics(word)));
    std::size_t index = 0;
    while (index < folded.size()) {
        const char32_t codePoint = Unicode::decodeNext(folded, index);
        if (codePoint >= U'A' && codePoint <= U'Z') {
            prepared.push_back(static_cast<char>(codePoint));
        } else if (codePoint == U'\u00C7') {
            prepared.push_back(cCedilla);
        } else if (codePoint == U'\u00D1') {
            prepared.push_back(nTilde);
        }
    }
}

} // namespace

std::size_t Code::hash() const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(primary);
    RecordHashing::combine(seed, secondary ? std::hash<std::string_view>{}(*secondary) : 0x5bd1e995U);
    return seed;
}

Code encode(std::string_view word, std::int64_t maxLength) {
    std::string prepared;
    prepared.reserve(word.size());
    prepare(word, prepared);
    return detail::encodePrepared(prepared, maxLength);
}

namespace detail {

Code encodePrepared(std::string_view prepared, std::int64_t maxLength) {
    // No upper bound: the codes never grow past what the word gives, whatever the length.
    const auto length = static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 1));
    return Encoder(prepared, length).run();
}

} // namespace detail

} // namespace morvane::DoubleMetaphone
