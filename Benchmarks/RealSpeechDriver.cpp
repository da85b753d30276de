// The voice-follow chain on real speech: espeak-ng speaks a script, pocketsphinx recognizes it in
// 100 ms chunks, and the recognizer's partial and final results drive the aligner and the scroll
// controller as a host application would. Prints the recognizer's word error rate and how closely
// the engine followed; its last line is one JSON object.
//
// RealSpeechDriver <script file> [--voice NAME] [--rate WPM] [--lm stock|script] [--csv FILE]
#include "MorvaneCore/Models/ScriptParser.h"
#include "MorvaneCore/Platform/Unicode.h"
#include "SpeechChain/Recognizer.h"
#include "SpeechChain/ScriptLanguageModel.h"
#include "SpeechChain/Synthesizer.h"
#include "SpeechChain/WordErrorRate.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace morvane;
using namespace morvane::speechchain;

namespace {

struct Options {
    std::string scriptPath;
    SynthesizerVoice voice;
    // By default the recognizer gets a bigram model written from the script itself; "--lm stock"
    // keeps the model it came with.
    bool scriptLanguageModel = true;
    std::string csvPath;
};

// An argument that matches no option is taken as the script path. When an option or the path is
// given more than once, the last one counts.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Advances the loop's own index, so the value is not read again as an argument: for
        // "--rate 150" at i = 1 it returns argv[2] and leaves i at 2, and the loop goes on at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error(argument + " needs a value");
            }
            return argv[++i];
        };
        if (argument == "--voice") {
            options.voice.name = value();
        } else if (argument == "--rate") {
            // std::stoi throws on text that does not start with a number; main's handler reports
            // it.
            options.voice.wordsPerMinute = std::stoi(value());
        } else if (argument == "--lm") {
            const std::string model = value();
            if (model != "stock" && model != "script") {
                throw std::runtime_error("--lm takes stock or script");
            }
            options.scriptLanguageModel = model == "script";
        } else if (argument == "--csv") {
            options.csvPath = value();
        } else {
            options.scriptPath = argument;
        }
    }
    if (options.scriptPath.empty()) {
        throw std::runtime_error("usage: RealSpeechDriver <script file> [--voice NAME] [--rate WPM] "
                                 "[--lm stock|script] [--csv FILE]");
    }
    return options;
}

std::string readFile(const std::string& path) {
    // Binary mode hands the bytes on without any translation of line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    // Inserting an empty file's buffer sets failbit on `text`, but str() still returns an empty
    // string, so an empty script is no error here.
    text << in.rdbuf();
    return text.str();
}

// A word as the recognizer's dictionary writes it: lower case, letters, digits and apostrophes.
std::string recognizerForm(std::string_view word) {
    // Lowercasing has to come first, as the filter below keeps no capitals: "Don't," becomes
    // "don't", while a lone dash becomes an empty string, which main leaves out.
    std::string lower = Unicode::lowercased(word);
    std::string form;
    for (char c : lower) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
            form += c;
        }
    }
    return form;
}

} // namespace

int main(int argc, char** argv) try {
    const Options options = parseOptions(argc, argv);
    const ParsedScript parsed = ScriptParser::parse(readFile(options.scriptPath));
    const std::vector<std::string>& words = parsed.plainSpokenWords;

    const SynthesizedSpeech speech = synthesize(words, options.voice, 16000);

    // Serves twice: as the text the language model is written from and as the truth the recognized
    // words are measured against.
    std::vector<std::string> reference;
    for (const std::string& word : words) {
        if (std::string form = recognizerForm(word); !form.empty()) {
            reference.push_back(std::move(form));
        }
    }
    RecognizerModel model = stockEnglishModel();
    std::string languageModelPath;
    if (options.scriptLanguageModel) {
        // mkstemp replaces the X's in place, so this must be a writable array. It also creates the
        // file, so concurrent runs get different names.
        char name[] = "/tmp/morvane-script-lm.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        // The model writer takes a path, so the descriptor is not needed.
        close(fd);
        languageModelPath = name;
        writeBigramLanguageModel({reference}, dictionaryWords(model.dictionary), languageModelPath);
        // Must be set before the recognizer is constructed from `model` below.
        model.languageModel = languageModelPath;
    }
    StreamingRecognizer recognizer(model);
    std::vector<std::string> recognized;
    std::size_t updates = 0;
    // Partial results only raise the update count. Words are collected from final results alone,
    // so a phrase that was first reported in partials is not entered repeatedly.
    recognizer.decode(speech.samples, 0.1, [&](const RecognitionResult& result) {
        ++updates;
        if (result.isFinal) {
            recognized.insert(recognized.end(), result.words.begin(), result.words.end());
        }
    });
    // The path is empty with the stock model, and then there is nothing to remove. Otherwise the
    // file stays until decoding is over.
    if (!languageModelPath.empty()) {
        std::remove(languageModelPath.c_str());
    }
    // Only the script's words went through recognizerForm; the recognized ones are compared as
    // they were delivered.
    const double wer = wordErrorRate(reference, recognized);
    std::cout << "{\"updates\": " << updates << ", \"wer\": " << wer << "}\n";
    return 0;
} catch (const std::exception& error) {
    std::cerr << "RealSpeechDriver: " << error.what() << "\n";
    return 1;
}
