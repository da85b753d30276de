/*
 * Describes two teleprompter prompts to a client and fills them in on request. The fixed
 * definitions name each prompt and its arguments; a request picks one by name, builds its text
 * from the arguments given and wraps it as one user message. Listing and lookup share the same two
 * name constants, so a listed prompt can also be requested. No script is read or written here: the
 * text tells the model which tools to call and in what order.
 */
#include "MorvaneMCP/Handler/detail/Prompts.h"

#include <utility>

namespace morvane {

namespace {

constexpr std::string_view writeScriptName = "write_teleprompter_script";
constexpr std::string_view polishName = "polish_for_delivery";

// The required flag is only published to the client. Nothing in this file rejects a request that
// lacks a required argument; the text builders put in a fallback phrase instead.
JSONValue argument(const char* name, const char* description, bool required) {
    return JSONValue::object({{"name", name}, {"description", description}, {"required", required}});
}

// The argument's text when it was given as a JSON string (the empty string too).
const std::string* textArgument(const JSONValue::Object& arguments, std::string_view name) noexcept {
    auto found = arguments.find(name);
    return found == arguments.end() ? nullptr : found->second.stringValue();
}

// The result is a view into the arguments or into the fallback, so both must outlive it. The
// callers here pass string literals as fallbacks and copy the view into their own text before they
// return.
std::string_view textArgument(const JSONValue::Object& arguments, std::string_view name,
                              std::string_view fallback) noexcept {
    const std::string* text = textArgument(arguments, name);
    // An argument of another JSON type counts as absent: a duration_seconds sent as the string
    // "60" gives 60, while the number 60 gives the fallback 90.
    return text != nullptr ? std::string_view(*text) : fallback;
}

std::string writeScriptText(const JSONValue::Object& arguments) {
    std::string_view topic = textArgument(arguments, "topic", "the user's topic");
    std::string_view duration = textArgument(arguments, "duration_seconds", "90");
    std::string_view tone = textArgument(arguments, "tone", "conversational, confident, and clear");
    std::string folderSentence;
    // The folder has no fixed fallback phrase, because its absence changes the whole sentence and
    // not just one word. The pointer form of textArgument is used to tell the two cases apart.
    if (const std::string* folder = textArgument(arguments, "folder")) {
        folderSentence = "Save it into the \"" + *folder + "\" folder.";
    } else {
        folderSentence =
            "Choose an appropriate existing folder (check `list_folders`) or leave it in All Scripts.";
    }

    std::string text;
    text += "Write a spoken teleprompter script for Morvane about: ";
    text += topic;
    text += ".\n\nRequirements:\n- Target speaking duration: ~";
    text += duration;
    text += " seconds (assume ~145 WPM unless specified).\n- Tone: ";
    text += tone;
    text +=
        ".\n"
        "- Use `# Section Title` cue headers for each logical beat (e.g., `# Opening Hook`, `# Key Points`, "
        "`# Closing`).\n"
        "- Add natural inline stage cues like `[smile]`, `[pause]`, or `[breathe]` where the speaker should "
        "pace themselves.\n"
        "- Highlight key vocal stress points with `**bold**`.\n"
        "- Write for the ear, not the page: crisp short sentences and clean transitions.\n"
        "\n"
        "Workflow:\n"
        "1. Call `analyze_script` on your draft to verify the exact spoken word count and estimated read "
        "duration.\n"
        "2. Adjust length if it's more than ~15% away from the target duration.\n"
        "3. Save the finished script with `create_script` (";
    // The sentence lands inside the parentheses opened at the end of the literal above, and the
    // next literal closes them. Keep the three pieces together when editing the wording.
    text += folderSentence;
    text += ") and pass `open_in_morvane: true` so it appears immediately in Morvane.";
    return text;
}

std::string polishText(const JSONValue::Object& arguments) {
    std::string_view script = textArgument(arguments, "script_id", "the target script");
    std::string lengthSentence;
    // With "120" the last bullet asks for roughly 120 seconds of read time; without the argument
    // it asks to keep the core length.
    if (const std::string* seconds = textArgument(arguments, "target_duration_seconds")) {
        lengthSentence = "Aim for roughly " + *seconds + " seconds of spoken read time.";
    } else {
        lengthSentence = "Preserve the core length while tightening wordy phrases.";
    }

    std::string text;
    text += "Load script ";
    text += script;
    text += " using `get_script`, then polish it for live teleprompter delivery in Morvane:\n"
            "- Break long sentences into breathable spoken lines.\n"
            "- Ensure logical `# Section` cue headings exist so the speaker can jump between beats.\n"
            "- Insert helpful `[pause]`, `[breathe]`, or `[smile]` stage cues where pacing helps.\n"
            "- Emphasize pivotal words with `**bold**`.\n"
            "- ";
    // Completes the bullet whose dash ends the literal above; the next literal starts with the
    // line break that ends it.
    text += lengthSentence;
    text +=
        "\n- Verify word count and estimated read time with `analyze_script`, then save your revision with "
        "`update_script`.";
    return text;
}

// The text is taken by value so that a caller's temporary can be moved in. The description sits
// beside the messages, not inside them, and the role is user, so the model receives the text as a
// request.
JSONValue promptMessage(std::string_view description, std::string text) {
    JSONValue content = JSONValue::object({{"type", "text"}, {"text", JSONValue(std::move(text))}});
    JSONValue message = JSONValue::object({{"role", "user"}, {"content", std::move(content)}});
    return JSONValue::object({
        {"description", description},
        {"messages", JSONValue::Array{std::move(message)}},
    });
}

} // namespace

const JSONValue::Array& Prompts::promptDefinitions() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers. The language makes this first initialisation happen once even when
    // threads call together.
    static const JSONValue::Array list = {
        JSONValue::object({
            {"name", writeScriptName},
            {"description",
             "Write a spoken-word script formatted for Morvane with # Section markers, [stage cues], "
             "**emphasis**, and verified duration."},
            {"arguments",
             JSONValue::array({
                 argument("topic", "What the video, keynote, or update is about.", true),
                 argument("duration_seconds", "Target spoken length in seconds (e.g. 60, 120, 300).", false),
                 argument("tone", "Desired delivery tone (e.g. crisp & energetic, warm & executive).", false),
                 argument("folder", "Optional Morvane folder name.", false),
             })},
        }),
        JSONValue::object({
            {"name", polishName},
            {"description",
             "Tighten an existing Morvane script for natural spoken pacing, cue headings, and stage "
             "directions."},
            {"arguments",
             JSONValue::array({
                 argument("script_id", "Script UUID or title to polish.", true),
                 argument("target_duration_seconds", "Optional target speaking length in seconds.", false),
             })},
        }),
    };
    return list;
}

// Names are compared exactly, including case. An empty result means that no prompt has this name,
// which leaves the form of the error to the caller.
std::optional<JSONValue> Prompts::promptResult(std::string_view name, const JSONValue::Object& arguments) {
    if (name == writeScriptName) {
        return promptMessage("Draft a Morvane-formatted teleprompter script with verified timing.",
                             writeScriptText(arguments));
    }
    if (name == polishName) {
        return promptMessage("Polish an existing Morvane script for natural spoken delivery.",
                             polishText(arguments));
    }
    return std::nullopt;
}

} // namespace morvane
