#pragma once

#include <string>
#include <string_view>

namespace morvane::InstallTextEncoding {

// The characters RFC 3986 allows in a URL's query, less some, as a set of ASCII characters.
enum class QueryCharacters {
    withoutDelimiters, // less "#", "&", "+" and "=": a JSON text as a whole query
    withoutBase64,     // less "+", "/" and "=": a Base64 text as one query value
};

// Each character outside the set written as "%" and two upper-case hexadecimal digits per UTF-8
// byte; ASCII letters, digits and the set's punctuation unchanged.
std::string percentEncoded(std::string_view text, QueryCharacters allowed);

// Standard Base64 (RFC 4648 alphabet), padded with "=", no line breaks.
std::string base64Encoded(std::string_view bytes);

// The word as a POSIX shell reads it back: unchanged when it holds only letters, digits and
// "_@%+=:,./-" (and is not empty), else in single quotes with each "'" written as '\''.
std::string shellQuoted(std::string_view word);

} // namespace morvane::InstallTextEncoding
