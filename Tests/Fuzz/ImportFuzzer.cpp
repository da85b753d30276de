// Any bytes of an imported file become a title and a body without failing: RTF, Markdown with or
// without front matter, or text in one of the encodings tried. Both are valid UTF-8 with line
// feeds only; the RTF text is trimmed of line breaks; a front-matter body is the end of its text.
#include "FuzzSupport.h"
#include "MorvaneCore/Import/RTFPlainText.h"
#include "MorvaneCore/Import/detail/ScriptImport.h"
#include "MorvaneCore/Text/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    morvane::fuzz::fail("ImportFuzzer", what, detail);
}

void expectText(std::string_view what, const std::string& text) {
    if (!morvane::Unicode::isValidUTF8(text)) {
        fail(std::string(what) + " is not valid UTF-8", text);
    }
    if (text.find('\r') != std::string::npos) {
        fail(std::string(what) + " keeps a carriage return", text);
    }
}

} // namespace

// The first byte chooses the file's extension, the rest are its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    if (size == 0) {
        return 0;
    }
    static constexpr std::string_view names[] = {"Keynote.rtf", "Keynote.md", "Keynote.markdown",
                                                 "Keynote.txt"};
    const std::string_view fileName = names[data[0] % std::size(names)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    ScriptImport::ImportedText imported;
    try {
        imported = ScriptImport::importedText(fileName, bytes);
    } catch (const std::exception& error) {
        // Mac OS Roman accepts every byte, so no file is refused.
        fail("importing failed", error.what());
    }
    expectText("the title", imported.title);
    expectText("the body", imported.body);

    const std::string rtf = RTFPlainText::extractPlainTextFromRTF(bytes);
    if (!Unicode::isValidUTF8(rtf)) {
        fail("the RTF text is not valid UTF-8", rtf);
    }
    if (!rtf.empty() && (rtf.front() == '\n' || rtf.back() == '\n')) {
        fail("the RTF text is not trimmed of line breaks", rtf);
    }

    const ScriptImport::FrontMatter front = ScriptImport::stripYAMLFrontmatter(bytes);
    if (!bytes.ends_with(front.body)) {
        fail("the front-matter body is not the end of the text", front.body);
    }
    if (front.title && front.title->empty()) {
        fail("an empty front-matter title", std::string(bytes));
    }
    return 0;
}
