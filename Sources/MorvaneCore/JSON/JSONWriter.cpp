// JSONValue's writer: compact or pretty, keys in ascending byte order (the order of
// JSONValue::Object), every "/" written as "\/", non-ASCII text unescaped.

#include "MorvaneCore/JSON/JSONValue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// For each byte: 0 when it is written as is, otherwise the letter of its escape ('u' for \u00XX).
constexpr std::array<char, 256> escapeTable = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[c] = 'u';
    }
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}();

constexpr std::uint64_t repeated(std::uint8_t byte) noexcept {
    return 0x0101010101010101ULL * byte;
}

// The high bit of each byte of `word` that is zero, and of no other byte.
constexpr std::uint64_t zeroBytes(std::uint64_t word) noexcept {
    constexpr std::uint64_t low7 = repeated(0x7F);
    return ~(((word & low7) + low7) | word | low7);
}

// The high bit of each byte of `word` that needs an escape: below 0x20, '"', '\\' or '/'.
constexpr std::uint64_t escapeBytes(std::uint64_t word) noexcept {
    return zeroBytes(word & repeated(0xE0)) | zeroBytes(word ^ repeated('"')) |
           zeroBytes(word ^ repeated('\\')) | zeroBytes(word ^ repeated('/'));
}

std::uint64_t load(const char* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word); // the first byte in memory is the lowest
    }
    return word;
}

bool isASCII(std::string_view text) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)))) {
            return false;
        }
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        if (load(text.data() + i) & repeated(0x80)) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The output: a std::string whose size runs ahead of the written length, so that bytes are stored
// through a pointer without a capacity check per call; finish() trims it to the written length.
class Sink {
public:
    Sink(std::string& out, std::size_t estimate) : out_(out), length_(out.size()) {
        out_.resize(length_ + estimate);
    }

    char* room(std::size_t count) {
        if (out_.size() - length_ < count) {
            grow(count);
        }
        return out_.data() + length_;
    }
    void put(char c) {
        *room(1) = c;
        ++length_;
    }
    void put(const char* bytes, std::size_t count) {
        std::memcpy(room(count), bytes, count);
        length_ += count;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void putSpaces(std::size_t count) {
        std::memset(room(count), ' ', count);
        length_ += count;
    }
    // Marks `count` bytes stored at room() as written.
    void commit(std::size_t count) noexcept { length_ += count; }
    void finish() { out_.resize(length_); }

private:
    [[gnu::noinline]] void grow(std::size_t count) {
        out_.resize(std::max(2 * out_.size(), length_ + count));
    }

    std::string& out_;
    std::size_t length_;
};

void putEscape(Sink& sink, unsigned char byte) {
    char letter = escapeTable[byte];
    char* to = sink.room(6);
    to[0] = '\\';
    if (letter == 'u') {
        static constexpr char hex[] = "0123456789abcdef";
        to[1] = 'u';
        to[2] = '0';
        to[3] = '0';
        to[4] = hex[byte >> 4];
        to[5] = hex[byte & 0xF];
        sink.commit(6);
    } else {
        to[1] = letter;
        sink.commit(2);
    }
}

// Writes valid UTF-8 text escaped: runs of plain bytes are found sixteen (SSE2) or eight bytes at a
// time and copied whole.
void putEscapedValid(Sink& sink, std::string_view text) {
    const char* next = text.data();
    const char* const end = next + text.size();
    const char* run = next; // the plain bytes not yet copied start here
    while (true) {
#if defined(__SSE2__)
        const __m128i lastControl = _mm_set1_epi8(0x1F);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i slash = _mm_set1_epi8('/');
        while (end - next >= 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
            __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
            __m128i special =
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, slash)));
            if (int found = _mm_movemask_epi8(_mm_or_si128(control, special))) {
                next += std::countr_zero(static_cast<unsigned>(found));
                goto escape;
            }
            next += 16;
        }
#endif
        while (end - next >= 8) {
            if (std::uint64_t found = escapeBytes(load(next))) {
                next += std::countr_zero(found) / 8;
                goto escape;
            }
            next += 8;
        }
        while (next < end && !escapeTable[static_cast<unsigned char>(*next)]) {
            ++next;
        }
        if (next == end) {
            break;
        }
    escape:
        sink.put(run, static_cast<std::size_t>(next - run));
        putEscape(sink, static_cast<unsigned char>(*next));
        run = ++next;
    }
    sink.put(run, static_cast<std::size_t>(end - run));
}

// The length of the well-formed UTF-8 sequence at `i` (whose first byte is at least 0x80), or 0.
std::size_t validSequenceLength(std::string_view text, std::size_t i) noexcept {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    auto continuation = [&](std::size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return k < text.size() && at(k) >= low && at(k) <= high;
    };
    unsigned char lead = at(i);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(i + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        unsigned char high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        return continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
        return continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

// Text that is not valid UTF-8 cannot appear in JSON. Rather than fail the whole write (a stored
// file or a reply would be lost over one bad byte), every byte that does not belong to a
// well-formed sequence is written as U+FFFD REPLACEMENT CHARACTER; valid sequences are kept.
void putEscapedRepairing(Sink& sink, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (escapeTable[byte]) {
                putEscape(sink, byte);
            } else {
                sink.put(static_cast<char>(byte));
            }
            ++i;
        } else if (std::size_t length = validSequenceLength(text, i)) {
            sink.put(text.data() + i, length);
            i += length;
        } else {
            sink.put("\xEF\xBF\xBD");
            ++i;
        }
    }
}

void putString(Sink& sink, std::string_view text) {
    sink.put('"');
    if (isASCII(text) || simdjson::validate_utf8(text.data(), text.size())) {
        putEscapedValid(sink, text);
    } else {
        putEscapedRepairing(sink, text);
    }
    sink.put('"');
}

void putDouble(Sink& sink, double number) {
    if (!std::isfinite(number)) {
        throw JSONError("A NaN or infinite number cannot be written as JSON");
    }
    char buffer[32];
    auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)status; // 32 bytes hold the longest shortest form (24 characters)
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    sink.put(text);
    // An integral double keeps a fraction so that it reads back as a double, not as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) {
        sink.put(".0");
    }
}

void putInteger(Sink& sink, std::int64_t integer) {
    char buffer[24];
    auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, integer);
    (void)status;
    sink.put(buffer, static_cast<std::size_t>(end - buffer));
}

class Writer {
public:
    Writer(Sink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

    // `depth` counts the containers that enclose `value`.
    void write(const JSONValue& value, std::size_t depth) {
        switch (value.kind()) {
        case JSONValue::Kind::boolean:
            sink_.put(*value.boolValue() ? std::string_view("true") : std::string_view("false"));
            return;
        case JSONValue::Kind::integer:
            putInteger(sink_, *value.intValue());
            return;
        case JSONValue::Kind::number:
            putDouble(sink_, *value.doubleValue());
            return;
        case JSONValue::Kind::string:
            putString(sink_, *value.stringValue());
            return;
        case JSONValue::Kind::array:
            writeArray(*value.arrayValue(), depth + 1);
            return;
        case JSONValue::Kind::object:
            writeObject(*value.objectValue(), depth + 1);
            return;
        case JSONValue::Kind::null:
            sink_.put("null");
            return;
        }
    }

private:
    static void checkDepth(std::size_t depth) {
        if (depth > JSONValue::maxDepth) {
            throw JSONError("JSON nesting deeper than " + std::to_string(JSONValue::maxDepth) +
                            " levels cannot be written");
        }
    }

    void newline(std::size_t depth) {
        if (pretty_) {
            sink_.put('\n');
            sink_.putSpaces(2 * depth);
        }
    }

    void writeArray(const JSONValue::Array& elements, std::size_t depth) {
        checkDepth(depth);
        if (elements.empty()) {
            sink_.put("[]");
            return;
        }
        sink_.put('[');
        bool first = true;
        for (const JSONValue& element : elements) {
            if (!first) {
                sink_.put(',');
            }
            first = false;
            newline(depth);
            write(element, depth);
        }
        newline(depth - 1);
        sink_.put(']');
    }

    void writeObject(const JSONValue::Object& members, std::size_t depth) {
        checkDepth(depth);
        if (members.empty()) {
            sink_.put("{}");
            return;
        }
        sink_.put('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) {
                sink_.put(',');
            }
            first = false;
            newline(depth);
            putString(sink_, key);
            sink_.put(pretty_ ? std::string_view(" : ") : std::string_view(":"));
            write(member, depth);
        }
        newline(depth - 1);
        sink_.put('}');
    }

    Sink& sink_;
    bool pretty_;
};

// An estimate of the written size (short only by escapes and long numbers), so that the output
// rarely grows. Containers deeper
// than maxDepth fail the write anyway and are not estimated.
std::size_t estimatedSize(const JSONValue& value, std::size_t depth, bool pretty) noexcept {
    switch (value.kind()) {
    case JSONValue::Kind::string:
        return value.stringValue()->size() + 2;
    case JSONValue::Kind::array: {
        std::size_t size = 2;
        if (depth < JSONValue::maxDepth) {
            for (const JSONValue& element : *value.arrayValue()) {
                size += estimatedSize(element, depth + 1, pretty) + 1 + (pretty ? 2 * depth + 3 : 0);
            }
        }
        return size;
    }
    case JSONValue::Kind::object: {
        std::size_t size = 2;
        if (depth < JSONValue::maxDepth) {
            for (const auto& [key, member] : *value.objectValue()) {
                size +=
                    key.size() + 4 + estimatedSize(member, depth + 1, pretty) + (pretty ? 2 * depth + 5 : 0);
            }
        }
        return size;
    }
    default:
        return 24;
    }
}

} // namespace

void JSONValue::serialize(std::string& out, JSONWriteStyle style) const {
    const std::size_t start = out.size();
    const bool pretty = style == JSONWriteStyle::pretty;
    try {
        Sink sink(out, estimatedSize(*this, 0, pretty));
        Writer(sink, pretty).write(*this, 0);
        sink.finish();
    } catch (...) {
        out.resize(start); // a failed write leaves `out` as it was
        throw;
    }
}

std::string JSONValue::serialized(JSONWriteStyle style) const {
    std::string out;
    serialize(out, style);
    return out;
}

std::string JSONValue::prettyJSONString() const noexcept {
    try {
        return serialized(JSONWriteStyle::pretty);
    } catch (...) {
        return "{}";
    }
}

} // namespace morvane
