// The voice-follow chain on real speech: espeak-ng speaks a script, pocketsphinx recognizes it in
// 100 ms chunks, and the recognizer's partial and final results drive the aligner and the scroll
// controller as a host application would. Prints the recognizer's word error rate and how closely
// the engine followed; its last line is one JSON object.
//
// RealSpeechDriver <script file> [--voice NAME] [--rate WPM] [--sentence-pause MS] [--lm stock|script]
//                  [--off-script FILE --at WORD --resume WORD] [--csv FILE] [--plot FILE.png]
//                  [--results FILE]   (every recognizer report, one a line)
//
// With --off-script the speaker reads the script up to display word --at, then the text of FILE,
// which is not in the script, then goes on from display word --resume.
#include "MorvaneCore/Alignment/AlignmentState.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/ScriptText/ScriptParser.h"
#include "MorvaneCore/Text/Unicode.h"
#include "SpeechChain/FollowRun.h"
#include "SpeechChain/Recognizer.h"
#include "SpeechChain/ScriptLanguageModel.h"
#include "SpeechChain/Synthesizer.h"
#include "SpeechChain/WordErrorRate.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_set>

using namespace morvane;
using namespace morvane::speechchain;

namespace {

struct Options {
    std::string scriptPath;
    SynthesizerVoice voice;
    bool scriptLanguageModel = true;
    std::string csvPath;
    std::string plotPath;
    std::string resultsPath;
    std::string offScriptPath;
    std::int64_t offScriptAt = 0;
    std::int64_t resumeAt = 0;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error(argument + " needs a value");
            }
            return argv[++i];
        };
        if (argument == "--voice") {
            options.voice.name = value();
        } else if (argument == "--sentence-pause") {
            options.voice.sentencePauseMilliseconds = std::stoi(value());
        } else if (argument == "--rate") {
            options.voice.wordsPerMinute = std::stoi(value());
        } else if (argument == "--lm") {
            const std::string model = value();
            if (model != "stock" && model != "script") {
                throw std::runtime_error("--lm takes stock or script");
            }
            options.scriptLanguageModel = model == "script";
        } else if (argument == "--csv") {
            options.csvPath = value();
        } else if (argument == "--results") {
            options.resultsPath = value();
        } else if (argument == "--plot") {
            options.plotPath = value();
        } else if (argument == "--off-script") {
            options.offScriptPath = value();
        } else if (argument == "--at") {
            options.offScriptAt = std::stoll(value());
        } else if (argument == "--resume") {
            options.resumeAt = std::stoll(value());
        } else {
            options.scriptPath = argument;
        }
    }
    if (options.scriptPath.empty()) {
        throw std::runtime_error(
            "usage: RealSpeechDriver <script file> [--voice NAME] [--rate WPM] [--sentence-pause MS] "
            "[--lm stock|script] [--off-script FILE --at WORD --resume WORD] "
            "[--csv FILE] [--plot FILE.png] [--results FILE]");
    }
    return options;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word as the recognizer's dictionary writes it: lower case, letters, digits and apostrophes.
std::string recognizerForm(std::string_view word) {
    std::string lower = Unicode::lowercased(word);
    std::string form;
    for (char c : lower) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
            form += c;
        }
    }
    return form;
}

// The words a speaker says for `word`, as the recognizer's dictionary spells them: the word
// itself when the dictionary has it, else its spelled-out tokens ("2025" as "twenty twenty
// five") that the dictionary has.
void appendRecognizerWords(std::vector<std::string>& out, const std::string& word,
                           const std::unordered_set<std::string>& vocabulary) {
    if (std::string form = recognizerForm(word); vocabulary.contains(form)) {
        out.push_back(std::move(form));
        return;
    }
    for (const NormalizedToken& token : TextNormalizer::normalizeScriptWord(word, false)) {
        if (vocabulary.contains(token.normalized)) {
            out.push_back(token.normalized);
        }
    }
}

SpokenPlan planOf(const std::vector<std::string>& scriptWords, const Options& options) {
    SpokenPlan plan;
    auto speakScript = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t k = std::max<std::int64_t>(from, 0);
             k < std::min<std::int64_t>(to, static_cast<std::int64_t>(scriptWords.size())); ++k) {
            plan.words.push_back(scriptWords[static_cast<std::size_t>(k)]);
            plan.displayWords.push_back(k);
        }
    };
    const auto all = static_cast<std::int64_t>(scriptWords.size());
    if (options.offScriptPath.empty()) {
        speakScript(0, all);
        return plan;
    }
    speakScript(0, options.offScriptAt);
    std::istringstream foreign(readFile(options.offScriptPath));
    for (std::string word; foreign >> word;) {
        plan.words.push_back(word);
        plan.displayWords.push_back(std::nullopt);
    }
    speakScript(options.resumeAt, all);
    return plan;
}

std::string stateName(AlignmentState state) {
    return std::string(rawValue(state));
}

void writeCSV(const std::string& path, const FollowRun& run) {
    std::ofstream out(path);
    out << "time,spoken,committed,volatile,state,focal\n";
    for (const FollowRow& row : run.rows) {
        out << row.seconds << ',' << (row.spokenWord ? std::to_string(*row.spokenWord) : std::string()) << ','
            << row.committed << ',' << row.volatileWord << ',' << stateName(row.state) << ',' << row.focalWord
            << '\n';
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A gnuplot string literal: single quotes, a quote inside doubled.
std::string gnuplotQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

// Plots the CSV's positions over time with gnuplot (PNG).
void plot(const std::string& csvPath, const std::string& pngPath, const std::string& title) {
    const std::string program =
        "set terminal pngcairo size 1400,800 noenhanced; set output " + gnuplotQuoted(pngPath) +
        "; set datafile separator ','; set key top left; set xlabel 'seconds'; set ylabel 'display word';"
        " set title " +
        gnuplotQuoted(title) +
        ";"
        " plot " +
        gnuplotQuoted(csvPath) +
        " using 1:($2) with lines lw 2 title 'spoken', '' using 1:3 with steps title "
        "'committed', '' using 1:4 with points pt 7 ps 0.3 title 'volatile', '' using 1:6 with steps title "
        "'focal'";
    ChildProcess gnuplot = ChildProcess::spawn("/usr/bin/gnuplot", {"-e", program});
    const auto exit = gnuplot.waitForExit(std::chrono::seconds(60));
    if (!exit || exit->status != 0) {
        throw std::runtime_error("gnuplot could not plot " + csvPath + ": " + gnuplot.takeStderr());
    }
}

} // namespace

int main(int argc, char** argv) try {
    const Options options = parseOptions(argc, argv);
    const std::string scriptText = readFile(options.scriptPath);
    const ParsedScript parsed = ScriptParser::parse(scriptText);
    SpokenPlan plan = planOf(parsed.plainSpokenWords, options);

    SynthesizedSpeech speech = synthesize(plan.words, options.voice, 16000);
    // The speaker falls silent afterwards: a second of silence lets the recognizer end the utterance.
    speech.samples.resize(speech.samples.size() + static_cast<std::size_t>(speech.sampleRate), 0);
    plan.startSeconds = speech.wordStartSeconds;
    const double audioSeconds = static_cast<double>(speech.samples.size()) / speech.sampleRate;

    // Both sides of the word error rate in the engine's spoken forms, so that "2025" and "twenty
    // twenty five", or "don't" and "dont", are the same words.
    std::vector<std::string> reference;
    for (const std::string& word : plan.words) {
        for (const NormalizedToken& token : TextNormalizer::normalizeScriptWord(word, false)) {
            reference.push_back(token.normalized);
        }
    }
    RecognizerModel model = stockEnglishModel();
    std::string languageModelPath;
    if (options.scriptLanguageModel) {
        // Biased towards the script, as a host biases its recognizer: the off-script text is not in it.
        const std::unordered_set<std::string> vocabulary = dictionaryWords(model.dictionary);
        std::vector<std::string> scriptWords;
        for (const std::string& word : parsed.plainSpokenWords) {
            appendRecognizerWords(scriptWords, word, vocabulary);
        }
        char name[] = "/tmp/morvane-script-lm.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        close(fd);
        languageModelPath = name;
        writeBigramLanguageModel({scriptWords}, vocabulary, languageModelPath);
        model.languageModel = languageModelPath;
    }
    std::vector<RecognitionResult> results;
    {
        StreamingRecognizer recognizer(model);
        recognizer.decode(speech.samples, 0.1,
                          [&](const RecognitionResult& result) { results.push_back(result); });
    }
    if (!languageModelPath.empty()) {
        std::remove(languageModelPath.c_str());
    }
    if (!options.resultsPath.empty()) {
        std::ofstream out(options.resultsPath);
        for (const RecognitionResult& result : results) {
            static constexpr const char* kinds[] = {"partial", "final", "speech"};
            out << result.seconds << ' ' << kinds[static_cast<int>(result.kind)] << ' ' << result.utterance;
            if (result.kind == RecognitionResult::Kind::voiceActivity) {
                out << (result.inSpeech ? " starts" : " ends");
            }
            for (const std::string& word : result.words) {
                out << ' ' << word;
            }
            out << '\n';
        }
    }
    std::vector<std::string> recognized;
    for (const RecognitionResult& result : results) {
        if (result.kind == RecognitionResult::Kind::final) {
            for (const std::string& word : result.words) {
                for (const NormalizedToken& token : TextNormalizer::normalizeSpoken(word)) {
                    recognized.push_back(token.normalized);
                }
            }
        }
    }
    const double wer = wordErrorRate(reference, recognized);

    const FollowRun run = followSpeech(scriptText, plan, results, audioSeconds);
    if (!options.csvPath.empty()) {
        writeCSV(options.csvPath, run);
        if (!options.plotPath.empty()) {
            plot(options.csvPath, options.plotPath, options.scriptPath);
        }
    }
    const FollowFigures& f = run.figures;
    std::cout << "recognizer: " << (options.scriptLanguageModel ? "script" : "stock")
              << " language model, voice " << options.voice.name << " at " << options.voice.wordsPerMinute
              << " wpm, " << audioSeconds << " s of audio\n"
              << "scroll: focal word distance median " << f.focalDistanceMedian << ", p95 "
              << f.focalDistanceP95 << " words; largest speed " << f.maxScrollSpeed << " points/s; "
              << f.backwardScrollFrames << " frames in " << f.backwardScrollRuns
              << " runs scrolled back while the speaker read on; the committed "
              << "word moved back " << f.backwardCommits << " times\n";
    std::cout << "{\"updates\": " << f.updates << ", \"wer\": " << wer << ", \"within\": " << f.within
              << ", \"medianLag\": " << f.medianLag << ", \"completed\": " << (f.completed ? "true" : "false")
              << ", \"offScriptHolds\": " << f.offScriptHolds << "}\n";
    return 0;
} catch (const std::exception& error) {
    std::cerr << "RealSpeechDriver: " << error.what() << "\n";
    return 1;
}
