/*
 * Defines the two constants that the header only declares, so the build's version macro is needed
 * in this file alone. Including the header also gives them external linkage, which a const at
 * namespace scope would otherwise lack.
 */
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"

namespace morvane::MCPProtocolConstants {

// The macro must expand to a string literal.
const std::string_view serverVersion = MORVANE_SERVER_VERSION;

// Adjacent literals join into one string, so a line breaks only at \n and the space ending a piece
// keeps words apart.
const std::string_view serverInstructions =
    "Morvane is a local-first macOS notch teleprompter app. You can create, read, search, edit, organize, "
    "pin, "
    "and soft-delete teleprompter scripts and folders directly inside the user's Morvane library.\n"
    "\n"
    "Morvane Script Formatting Rules:\n"
    "- Use `# Section Title` (or `## Sub-section`) for jumpable section cue markers shown in the notch "
    "header.\n"
    "- Use inline bracketed stage cues like `[pause]`, `[smile]`, `[breathe]`, or `[advance slide]`. These "
    "render as amber pills and are automatically skipped by the voice-following engine so the speaker never "
    "gets stuck.\n"
    "- Use `**bold phrase**` for vocal emphasis.\n"
    "- Write natural spoken prose: short clear sentences, conversational phrasing, and clear transitions.\n"
    "- Call `analyze_script` to verify spoken word count, estimated read duration at target WPM, and cue "
    "markers.\n"
    "- Deleting scripts uses soft-delete (`trash_script`) into Recently Deleted and is always reversible via "
    "`restore_script`.";

} // namespace morvane::MCPProtocolConstants
