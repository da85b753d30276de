#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Turning the bytes of an imported file into a script's title and body: RTF converted to plain
// text, Markdown with an optional front-matter block that can name the title, anything else
// decoded as text in the first of four encodings that fits. Every function may be called from any
// thread.
namespace morvane::ScriptImport {

// The file's bytes are text in none of the encodings tried.
class InapplicableTextEncodingError : public std::runtime_error {
public:
    InapplicableTextEncodingError() : std::runtime_error("The file's text encoding is not supported.") {}
};

// --- File names -----------------------------------------------------------------------------

// The text after the last dot of a file name, lower-cased, when that dot is neither the name's
// first nor its last character; empty otherwise (".md" and "notes." have none).
std::string pathExtension(std::string_view fileName);
// The file name without its last extension: "Q4 notes.final.md" -> "Q4 notes.final"; a name
// without an extension is its own title.
std::string titleFromFileName(std::string_view fileName);

// --- Text -----------------------------------------------------------------------------------

struct TextDecoder {
    std::string_view name;
    std::optional<std::string> (*decode)(std::string_view bytes);
};

// The decoders in the order they are tried: UTF-8, UTF-16 (with a byte-order mark), Mac OS Roman,
// ISO Latin 1. Mac OS Roman maps every byte, so in practice the last one is never reached, and
// 8-bit text in other encodings (Windows-1252 included) reads as Mac OS Roman.
std::span<const TextDecoder> textDecoders() noexcept;

// The bytes decoded by the first of `decoders` that accepts them, without a leading U+FEFF (a
// UTF-8 byte-order mark, which would hide front matter or a first heading); absent when none
// accepts them.
std::optional<std::string> decodeText(std::string_view bytes,
                                      std::span<const TextDecoder> decoders = textDecoders());

// Every CR LF pair, then every remaining CR, becomes one LF.
std::string normalizedLineEndings(std::string_view text);

struct FrontMatter {
    std::optional<std::string> title; // absent: no closed block, or no non-empty title in it
    std::string body;
};

// Reads a leading YAML front-matter block: a first line "---" (spaces and tabs around it
// allowed), lines up to a closing "---" or "...", and the last non-empty `title:` value among
// them (key in any case; one pair of matching quotes removed, \" unescaped). The body is what
// follows the closing line, without its leading blank lines. Text without a closed block is
// returned unchanged with no title.
FrontMatter stripYAMLFrontmatter(std::string_view text);

struct ImportedText {
    std::string title;
    std::string body;
};

// The title and body for a file named `fileName` holding `bytes`, by the file's extension
// (case ignored): "rtf" is converted from RTF, "md" and "markdown" may name the title in front
// matter, anything else is decoded as text. Line endings become LF. Throws
// InapplicableTextEncodingError when the text decoders all refuse the bytes.
ImportedText importedText(std::string_view fileName, std::string_view bytes,
                          std::span<const TextDecoder> decoders = textDecoders());

} // namespace morvane::ScriptImport
