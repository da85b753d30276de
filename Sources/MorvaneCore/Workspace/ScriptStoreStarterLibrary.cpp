/*
 * Builds a small sample library of folders and scripts from compile-time tables and hands it to
 * the store. The tables hold views of string literals; seeding copies the texts into owned
 * strings, gives every record a random id, and turns each script's folder index and ages into a
 * folder id and points in time. Folders are built first because the scripts take their ids from
 * them.
 */
#include "MorvaneCore/Workspace/ScriptStore.h"

#include <array>

namespace morvane {

namespace {

struct StarterFolder {
    std::string_view name;
    std::string_view symbol;
    std::string_view accentHex;
};

// Names its folder by index because the folder ids do not exist until seeding creates them.
struct StarterScript {
    std::string_view title;
    // Must stay below starterFolders.size(), since the lookup does no range check.
    std::size_t folder; // index into starterFolders
    bool isPinned;
    std::chrono::seconds createdBefore; // before the moment of seeding
    // Keep this no larger than createdBefore, or the script would be updated before it was
    // created.
    std::chrono::seconds updatedBefore;
    std::int64_t targetWPM;
    std::string_view body;
};

// Scripts refer to these rows by position, so reordering them moves scripts to another folder
// unless their indexes change too.
constexpr std::array<StarterFolder, 3> starterFolders = {{
    {"Videos", "video", "#D97706"},
    {"Client Calls", "person.2", "#0EA5E9"},
    {"Keynotes", "sparkles", "#10B981"},
}};

// Adjacent literals join with nothing between them, so each piece carries its own trailing space
// or line break.
constexpr std::string_view productLaunchBody =
    "# Opening Hook\n"
    "Hey everyone, welcome back. [smile] Today I want to show you something we have been crafting quietly "
    "for "
    "the past few weeks.\n"
    "\n"
    "Every time you record a product update or jump on an important video call, you face the exact same "
    "choice. "
    "Either you recall every talking point under pressure, or your eyes drift off to a second monitor while "
    "viewers notice immediately. [pause]\n"
    "\n"
    "# How Voice Follow Works\n"
    "With **Morvane**, your script sits right beneath your MacBook camera notch. [pause] As you speak, an "
    "on-device speech engine follows every word in real time.\n"
    "\n"
    "Speed up when you are excited, slow down to highlight a key insight, or pause to take a breath and the "
    "text "
    "waits calmly right where you left off. [breathe] Nothing ever leaves your Mac.\n"
    "\n"
    "# Closing Call to Action\n"
    "Press Command Return from any note to launch directly into the notch, hover anytime to pause instantly, "
    "and "
    "jump between sections on the fly. Thanks for watching, and I will see you in the next update.";

constexpr std::string_view architectureReviewBody =
    "# Context & Goals\n"
    "Thanks for joining today. [smile] Let's walk through our Q4 reliability milestones and where the team "
    "is "
    "focusing next.\n"
    "\n"
    "Over the last six weeks we cut p95 latency by **42 percent** while simplifying our local storage layer. "
    "[pause]\n"
    "\n"
    "# Live Demo Transition\n"
    "Let's switch over to the dashboard so you can see the real-time telemetry under load. [advance slide]\n"
    "\n"
    "Notice how throughput stays completely flat even during peak spikes, with zero dropped events across "
    "all "
    "three regions.\n"
    "\n"
    "# Next Steps\n"
    "Our main ask today is sign-off on the rollout schedule starting Monday morning. Happy to take questions "
    "on "
    "any section.";

constexpr std::string_view introPitchBody =
    "# Elevator Intro\n"
    "Hi, I am building a local-first macOS teleprompter that blends the effortless simplicity of Apple Notes "
    "with a notch-anchored Live Activity overlay. [pause]\n"
    "\n"
    "It runs 100% locally on Apple Silicon, stays hidden during screen shares, and paces itself naturally to "
    "your voice so you keep effortless eye contact with your audience.";

using std::chrono::seconds;

// The review row, for example, is created 86400 seconds (24 hours) and updated 18000 seconds (5
// hours) before seeding, and its index 1 files it under Client Calls.
constexpr std::array<StarterScript, 3> starterScripts = {{
    {"Product Launch Walkthrough", 0, true, seconds(7200), seconds(600), 145, productLaunchBody},
    {"Q4 Architecture Review", 1, false, seconds(86400), seconds(18000), 140, architectureReviewBody},
    {"30-Second Intro Pitch", 2, false, seconds(259200), seconds(172800), 150, introPitchBody},
}};

} // namespace

void ScriptStore::seedStarterLibrary() {
    std::vector<ScriptFolder> folders;
    folders.reserve(starterFolders.size());
    for (std::size_t order = 0; order < starterFolders.size(); ++order) {
        const StarterFolder& starter = starterFolders[order];
        // One clock reading serves both date arguments, so they are equal in a new folder.
        const TimePoint created = now();
        folders.emplace_back(UUID::random(), std::string(starter.name), std::string(starter.symbol),
                             std::string(starter.accentHex), static_cast<std::int64_t>(order), created,
                             created);
    }
    // Not moved from, because the loop below still reads the folder ids.
    setFolders(folders);

    // Read once so that the ages of all scripts count back from the same instant: seeding at 12:00
    // puts the launch script's creation at 10:00 and its update at 11:50.
    const TimePoint seeded = now();
    std::vector<ScriptDocument> scripts;
    scripts.reserve(starterScripts.size());
    for (const StarterScript& starter : starterScripts) {
        scripts.emplace_back(UUID::random(), std::string(starter.title), std::string(starter.body),
                             folders[starter.folder].id, starter.isPinned, seeded - starter.createdBefore,
                             seeded - starter.updatedBefore, std::nullopt, starter.targetWPM);
    }
    setScripts(std::move(scripts));
}

} // namespace morvane
