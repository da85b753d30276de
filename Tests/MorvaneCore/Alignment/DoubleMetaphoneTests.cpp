/*
 * Checks the phonetic encoder against tables of words with their expected primary and secondary
 * codes, run row by row through one shared helper. Further tests call the encoder's inner step
 * directly for letters that the public entry folds away, and compare and hash the resulting codes.
 * The last test feeds pseudo-random words and checks only rules that hold for any input: length,
 * alphabet, and a secondary code that differs from the primary.
 */
#include "MorvaneCore/Alignment/DoubleMetaphone.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvane {
namespace {

// One row of a table: the word, the length limit, and both codes. A secondary of nullopt means
// that the word has a single code, which is not the same as an empty one.
struct Case {
    const char* word;
    std::int64_t maxLength;
    const char* primary;
    std::optional<std::string> secondary;
};

void expectCodes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the word and the limit in a failure, since every row is checked by the same two
        // lines and some words appear at several limits.
        SCOPED_TRACE(std::string(c.word) + " at " + std::to_string(c.maxLength));
        const DoubleMetaphone::Code code = DoubleMetaphone::encode(c.word, c.maxLength);
        EXPECT_EQ(code.primary, c.primary);
        EXPECT_EQ(code.secondary, c.secondary);
    }
}

// Words that together reach every letter rule and its branches, at the classic length of four.
TEST(DoubleMetaphoneTests, EncodesEveryLetterRule) {
    // Many rows differ in one condition of a rule. DG is J in "Edge" (AJ) but TK in "Edgar"
    // (ATKR), because the letter after it decides. In the codes the digit 0 stands for the TH
    // sound, as in "Smith", SM0. Codes stop at four letters, so a long word such as "Accident"
    // shows only its beginning, AKST.
    expectCodes({
        // Initial letters and vowels
        {"Gnome", 4, "NM", std::nullopt},
        {"Knight", 4, "NT", std::nullopt},
        {"Pneumonia", 4, "NMN", std::nullopt},
        {"Wright", 4, "RT", std::nullopt},
        {"Xavier", 4, "SF", "SFR"},
        {"Island", 4, "ALNT", std::nullopt},
        {"Uomo", 4, "AM", std::nullopt},
        // B, C cedilla (prepared elsewhere), D, F
        {"Hobbs", 4, "HPS", std::nullopt},
        {"Edge", 4, "AJ", std::nullopt},
        {"Edgar", 4, "ATKR", std::nullopt},
        {"Midtown", 4, "MTN", std::nullopt},
        {"Judd", 4, "JT", "AT"},
        {"Effect", 4, "AFKT", std::nullopt},
        // C
        {"Bacher", 4, "PKR", std::nullopt},
        {"Macher", 4, "MKR", std::nullopt},
        {"Caesar", 4, "SSR", std::nullopt},
        {"Chianti", 4, "KNT", std::nullopt},
        {"Michael", 4, "MKL", "MXL"},
        {"Chemistry", 4, "KMST", std::nullopt},
        {"Chorus", 4, "KRS", std::nullopt},
        {"Character", 4, "KRKT", std::nullopt},
        {"Chore", 4, "XR", std::nullopt},
        {"Architect", 4, "ARKT", std::nullopt},
        {"Orchestra", 4, "ARKS", std::nullopt},
        {"Orchid", 4, "ARKT", std::nullopt},
        {"Wachtler", 4, "AKTL", "FKTL"},
        {"Wechsler", 4, "AKSL", "FKSL"},
        {"Tichner", 4, "TXNR", "TKNR"},
        {"McHugh", 4, "MK", std::nullopt},
        {"Charles", 4, "XRLS", std::nullopt},
        {"Schocher", 4, "XKR", std::nullopt},
        {"Czerny", 4, "SRN", "XRN"},
        {"Focaccia", 4, "FKX", std::nullopt},
        {"Bellocchio", 4, "PLX", std::nullopt},
        {"Bacchus", 4, "PKS", std::nullopt},
        {"Accident", 4, "AKST", std::nullopt},
        {"Succeed", 4, "SKST", std::nullopt},
        {"Bertucci", 4, "PRTX", std::nullopt},
        {"McClellan", 4, "MKLL", std::nullopt},
        {"Jack", 4, "JK", "AK"},
        {"Acquire", 4, "AKR", std::nullopt},
        {"Ciao", 4, "S", "X"},
        {"Cynthia", 4, "SN0", "SNT"},
        {"Mac", 4, "MK", std::nullopt},
        // G
        {"Afghan", 4, "AFKN", std::nullopt},
        {"Ghost", 4, "KST", std::nullopt},
        {"Ghislane", 4, "JLN", std::nullopt},
        {"Hugh", 4, "H", std::nullopt},
        {"Bough", 4, "P", std::nullopt},
        {"Broughton", 4, "PRTN", std::nullopt},
        {"Laugh", 4, "LF", std::nullopt},
        {"McLaughlin", 4, "MKLF", std::nullopt},
        {"Night", 4, "NT", std::nullopt},
        {"Yogh", 4, "AK", std::nullopt},
        {"Agnes", 4, "AKNS", "ANS"},
        {"Signal", 4, "SNL", "SKNL"},
        {"Cagney", 4, "KKN", std::nullopt},
        {"Tagliaro", 4, "TKLR", "TLR"},
        {"Gerber", 4, "KRPR", "JRPR"},
        {"Berger", 4, "PRKR", "PRJR"},
        {"Danger", 4, "TNJR", "TNKR"},
        {"Biaggi", 4, "PJ", "PK"},
        {"Getty", 4, "KT", std::nullopt},
        {"Egg", 4, "AK", std::nullopt},
        {"Dog", 4, "TK", std::nullopt},
        // H, J, K
        {"Ahab", 4, "AHP", std::nullopt},
        {"Hello", 4, "HL", std::nullopt},
        {"Jankelowicz", 4, "JNKL", "ANKL"},
        {"Bajador", 4, "PJTR", "PHTR"},
        {"Raj", 4, "RJ", "R"},
        {"Hajnal", 4, "HNL", std::nullopt},
        {"Hajj", 4, "HJ", std::nullopt},
        {"Kirk", 4, "KRK", std::nullopt},
        // L, M, N, P, Q
        {"Cabrillo", 4, "KPRL", "KPR"},
        {"Gallegos", 4, "KLKS", "KKS"},
        {"Dumb", 4, "TM", std::nullopt},
        {"Plumber", 4, "PLMR", std::nullopt},
        {"Emma", 4, "AM", std::nullopt},
        {"Anne", 4, "AN", std::nullopt},
        {"Phone", 4, "FN", std::nullopt},
        {"Campbell", 4, "KMPL", std::nullopt},
        {"Raspberry", 4, "RSPR", std::nullopt},
        {"Queen", 4, "KN", std::nullopt},
        // R
        {"Rogier", 4, "RJ", "RKR"},
        {"Hochmeier", 4, "HKMR", std::nullopt},
        {"Barry", 4, "PR", std::nullopt},
        // S
        {"Carlysle", 4, "KRLL", std::nullopt},
        {"Sugar", 4, "XKR", "SKR"},
        {"Lesheim", 4, "LSM", std::nullopt},
        {"Ship", 4, "XP", std::nullopt},
        {"Asia", 4, "AS", "AX"},
        {"Sian", 4, "SN", "XN"},
        {"Kasia", 4, "KS", std::nullopt},
        {"Smith", 4, "SM0", "XMT"},
        {"Snider", 4, "SNTR", "XNTR"},
        {"Szabo", 4, "SP", "XP"},
        {"School", 4, "SKL", std::nullopt},
        {"Schermerhorn", 4, "XRMR", "SKRM"},
        {"Schenker", 4, "XNKR", "SKNK"},
        {"Schmidt", 4, "XMT", "SMT"},
        {"Schlesinger", 4, "XLSN", "SLSN"},
        {"Bosch", 4, "PX", std::nullopt},
        {"Science", 4, "SNS", std::nullopt},
        {"Scribe", 4, "SKP", std::nullopt},
        {"Resnais", 4, "RSN", "RSNS"},
        {"Artois", 4, "ART", "ARTS"},
        {"Mass", 4, "MS", std::nullopt},
        // T
        {"Nation", 4, "NXN", std::nullopt},
        {"Tiara", 4, "XR", std::nullopt},
        {"Patch", 4, "PX", std::nullopt},
        {"Thomas", 4, "TMS", std::nullopt},
        {"Thames", 4, "TMS", std::nullopt},
        {"Schroth", 4, "XRT", "SRT"},
        {"Matthew", 4, "M0", "MTF"},
        {"Matt", 4, "MT", std::nullopt},
        // V, W
        {"Vivian", 4, "FFN", std::nullopt},
        {"Savvy", 4, "SF", std::nullopt},
        {"Awry", 4, "AR", std::nullopt},
        {"Wasserman", 4, "ASRM", "FSRM"},
        {"Wheat", 4, "AT", std::nullopt},
        {"Arnow", 4, "ARN", "ARNF"},
        {"Filipowicz", 4, "FLPT", "FLPF"},
        // X, Z
        {"Breaux", 4, "PR", std::nullopt},
        {"Excel", 4, "AKSL", std::nullopt},
        {"Zhao", 4, "J", std::nullopt},
        {"Pizza", 4, "PS", "PTS"},
        {"Zola", 4, "SL", std::nullopt},
        {"Kozlowski", 4, "KSLS", "KTSL"},
        {"Buzz", 4, "PS", std::nullopt},
    });
}

TEST(DoubleMetaphoneTests, CodesGrowToTheGivenLength) {
    // Limits below one act as one: "Washington" gives A and F at 1, 0 and -3 alike. Each code
    // fills up on its own. "Schermerhorn" starts with X in the primary but SK in the secondary, so
    // at six the primary has room for its final N and the secondary does not. Pieces can be split
    // too: the ending of "Filipowicz" adds TS and FX, of which a limit of four leaves T and F.
    expectCodes({
        {"Washington", 6, "AXNKTN", "FXNKTN"},
        {"Washington", 4, "AXNK", "FXNK"},
        {"Washington", 1, "A", "F"},
        {"Washington", 0, "A", "F"},
        {"Washington", -3, "A", "F"},
        {"Jankelowicz", 6, "JNKLTS", "ANKLFX"},
        {"Schermerhorn", 6, "XRMRRN", "SKRMRR"},
        // A two-letter piece that reaches past the length is cut.
        {"Accident", 2, "AK", std::nullopt},
        {"Accident", 6, "AKSTNT", std::nullopt},
        {"Filipowicz", 6, "FLPTS", "FLPFX"},
    });
}

// Where these codes differ from the reference implementation, and why.
TEST(DoubleMetaphoneTests, KeepsItsFiveDeparturesFromTheReference) {
    // Text without any letter gives an empty primary and no secondary. "Van Dyke" is encoded as if
    // written VANDYKE, hence the single code FNTK. "Ostrowski" shows that codes are compared after
    // the cut: the alternate F comes fifth, so at four both codes are ASTR and the secondary
    // disappears, while at six ASTRSK and ASTRFS differ and both stay.
    expectCodes({
        // Input: folded, upper-cased, only A-Z kept; two words are read as one.
        {"Jos\u00E9", 4, "JS", "HS"},
        {"jose", 4, "JS", "HS"},
        {"JOSE", 4, "JS", "HS"},
        {"", 4, "", std::nullopt},
        {"123 -- !?", 6, "", std::nullopt},
        {"Van Dyke", 6, "FNTK", std::nullopt},
        {"Stra\u1E9Ee", 4, "STRS", std::nullopt},
        {"\uFB01sh", 4, "FX", std::nullopt},
        {"\u00C7elik", 4, "SLK", std::nullopt},
        {"\u00D1and\u00FA", 4, "NNT", std::nullopt},
        // Word boundaries: no space after the word, so "VON ", "SAN " and "IER " never match...
        {"Von Thurn", 4, "FN0R", "FNTR"},
        {"San Jacinto", 4, "SNJS", std::nullopt},
        {"Angier", 4, "ANJ", "ANKR"},
        // ... and a CH whose H ends the word is hard.
        {"Loch", 4, "LK", std::nullopt},
        // GH after "THROUGH" where Parker's rule does not apply is silent.
        {"Throughoutrough", 6, "0RTR", "TRTR"},
        // An alternate piece that leaves both cut codes equal gives no secondary.
        {"Ostrowski", 4, "ASTR", std::nullopt},
        {"Ostrowski", 6, "ASTRSK", "ASTRFS"},
    });
}

// The public entry folds these two letters to plain C and N, as "Çelik" and "Ñandú" show above, so
// their own rules are reached only by calling the inner step. It takes one byte per letter, here
// the Latin-1 values. Before an A, a plain C would be hard and give K; the cedilla makes it S.
TEST(DoubleMetaphoneTests, EncodesThePreparedLettersWithCedillaAndTilde) {
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // written together, the A would become part of the escape. The same holds for the next one.
    EXPECT_EQ(DoubleMetaphone::detail::encodePrepared("\xC7"
                                                      "A",
                                                      4),
              (DoubleMetaphone::Code{"S", std::nullopt}));
    EXPECT_EQ(DoubleMetaphone::detail::encodePrepared("PI\xD1"
                                                      "A",
                                                      4),
              (DoubleMetaphone::Code{"PN", std::nullopt}));
}

// The three codes share a primary and differ only in the secondary: another code, none, and one
// equal to the primary. The encoder does not produce the last form, but comparison must still tell
// it from the code without a secondary.
TEST(DoubleMetaphoneTests, CodesCompareAndHashByBothFields) {
    const DoubleMetaphone::Code a{"SM0", "XMT"};
    const DoubleMetaphone::Code b{"SM0", std::nullopt};
    const DoubleMetaphone::Code c{"SM0", "SM0"};
    EXPECT_EQ(a, DoubleMetaphone::encode("Smith", 6));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // Four codes go in and three remain, because case does not matter to the encoder and "smith"
    // gives the same code as the first entry.
    const std::unordered_set<DoubleMetaphone::Code> set{a, b, c, DoubleMetaphone::encode("smith", 6)};
    EXPECT_EQ(set.size(), 3u);
    // Equal codes must have equal hashes, or lookups in a hashed set would miss them; the copy
    // checks that the hash depends on the value and not on the object.
    EXPECT_EQ(std::hash<DoubleMetaphone::Code>{}(a),
              std::hash<DoubleMetaphone::Code>{}(DoubleMetaphone::Code{a}));
}

TEST(DoubleMetaphoneTests, CodesUseTheCodeAlphabetOnAnyText) {
    // The fixed seed makes a failure repeat on the next run with the same standard library.
    std::mt19937 random(4);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> length(0, 14);
    // The kind of word is chosen per round, not per letter: every fourth round draws all its bytes
    // from the full range, the other three only capital letters.
    for (int round = 0; round < 20000; ++round) {
        std::string word;
        // The length is drawn once, when the loop starts, and can be zero, so the empty word is
        // tried as well.
        for (int n = length(random); n > 0; --n) {
            // Mostly letters, so that the rules run deep; now and then any byte at all.
            word.push_back(static_cast<char>(round % 4 == 0 ? byte(random) : letter(random)));
        }
        // Limits run from 0 to 6. As 7 and 4 share no factor, every limit meets both kinds of word
        // within 28 rounds.
        const std::int64_t maxLength = round % 7;
        const DoubleMetaphone::Code code = DoubleMetaphone::encode(word, maxLength);
        SCOPED_TRACE(word);
        // A limit of zero still allows one letter, as in the "Washington" rows.
        const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 1));
        EXPECT_LE(code.primary.size(), limit);
        // An empty code passes too, which is needed because a word of arbitrary bytes may hold no
        // letter at all. A is the only vowel a code can contain.
        EXPECT_EQ(code.primary.find_first_not_of("AFHJKLMNPRSTX0"), std::string::npos) << code.primary;
        if (code.secondary) {
            // A secondary equal to the primary would say nothing new, so the encoder must leave it
            // out.
            EXPECT_NE(*code.secondary, code.primary);
            EXPECT_LE(code.secondary->size(), limit);
            EXPECT_EQ(code.secondary->find_first_not_of("AFHJKLMNPRSTX0"), std::string::npos)
                << *code.secondary;
        }
    }
}

} // namespace
} // namespace morvane
