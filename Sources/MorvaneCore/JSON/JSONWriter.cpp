// JSONValue's writer: compact or pretty, keys in ascending byte order (the order of
// JSONValue::Object), every "/" written as "\/", non-ASCII text unescaped.

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/JSON/detail/JSONCodec.h"
#include "MorvaneCore/Text/UTF8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// How each byte is written inside a string: its bytes (the byte itself, or its escape) and their
// count. Eight bytes, so that an entry is stored with one 8-byte copy and the cursor moved by
// `length`; the bytes past `length` are scratch that the next write overwrites.
struct Escape {
    char bytes[7];
    std::uint8_t length;
};
static_assert(sizeof(Escape) == 8);

constexpr std::array<Escape, 256> escapeTable = [] {
    std::array<Escape, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = Escape{{static_cast<char>(c)}, 1};
    }
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
        table[c] = Escape{{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
    }
    auto shortEscape = [&](unsigned char c, char letter) { table[c] = Escape{{'\\', letter}, 2}; };
    shortEscape('\b', 'b');
    shortEscape('\f', 'f');
    shortEscape('\n', 'n');
    shortEscape('\r', 'r');
    shortEscape('\t', 't');
    shortEscape('"', '"');
    shortEscape('\\', '\\');
    shortEscape('/', '/');
    return table;
}();

// The longest escape of one byte ("\u00XX").
constexpr std::size_t maxEscapeLength = 6;

char* putByte(char* to, unsigned char byte) noexcept {
    const Escape& escape = escapeTable[byte];
    std::memcpy(to, &escape, sizeof escape);
    return to + escape.length;
}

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
    return word;
}

// The written text is assembled in one buffer per thread, which keeps its pages from call to call
// and grows without zero-filling, and is then appended to the caller's string in one copy or
// written to a file from where it lies. Faulting in fresh pages is a large part of writing a big
// library, so the buffer is kept up to the size the reader keeps (a library of 10,000 scripts is
// about 42 MB); one grown past that by a very large write is released afterwards, so that one huge
// write does not pin its memory for good.
using JSONCodec::reusableCapacity;

struct ScratchBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

// Bytes are stored through a cursor: room(n) makes n bytes writable at the cursor, advance() marks
// what was written. The capacity check is one comparison per call.
class Sink {
public:
    explicit Sink(ScratchBuffer& buffer) noexcept
        : buffer_(buffer), cursor_(buffer.bytes.get()), limit_(buffer.bytes.get() + buffer.capacity) {}

    char* room(std::size_t count) {
        if (static_cast<std::size_t>(limit_ - cursor_) < count) {
            grow(count);
        }
        return cursor_;
    }
    void advance(char* to) noexcept { cursor_ = to; }
    void put(char c) {
        *room(1) = c;
        ++cursor_;
    }
    void put(const char* bytes, std::size_t count) {
        std::memcpy(room(count), bytes, count);
        cursor_ += count;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void putSpaces(std::size_t count) {
        std::memset(room(count), ' ', count);
        cursor_ += count;
    }
    std::size_t size() const noexcept { return static_cast<std::size_t>(cursor_ - buffer_.bytes.get()); }
    void truncate(std::size_t size) noexcept { cursor_ = buffer_.bytes.get() + size; }
    std::string_view written() const noexcept { return {buffer_.bytes.get(), size()}; }

private:
    [[gnu::noinline]] void grow(std::size_t count) {
        const std::size_t used = size();
        const std::size_t capacity = std::max({2 * buffer_.capacity, used + count, std::size_t(64) << 10});
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (used > 0) {
            std::memcpy(bytes.get(), buffer_.bytes.get(), used);
        }
        buffer_.bytes = std::move(bytes);
        buffer_.capacity = capacity;
        cursor_ = buffer_.bytes.get() + used;
        limit_ = buffer_.bytes.get() + capacity;
    }

    ScratchBuffer& buffer_;
    char* cursor_;
    char* limit_;
};

// Text that is not valid UTF-8 cannot appear in JSON. Rather than fail the whole write (a stored
// file or a reply would be lost over one bad byte), every byte that does not belong to a
// well-formed sequence is written as U+FFFD REPLACEMENT CHARACTER; valid sequences are kept.
void putEscapedRepairing(Sink& sink, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            sink.advance(putByte(sink.room(sizeof(Escape)), byte));
            ++i;
        } else if (char32_t codePoint = 0; std::size_t length = UTF8::wellFormedLength(text, i, codePoint)) {
            sink.put(text.data() + i, length);
            i += length;
        } else {
            sink.put("\xEF\xBF\xBD");
            ++i;
        }
    }
}

// Writes the bytes of `text` escaped, in one pass: a block of sixteen bytes (SSE2) without escapes
// is stored whole; in a block with escapes, each run before an escape is stored with one 16-byte
// copy (the bytes past the run are overwritten by the escape and what follows), then the escape
// from the table. Returns whether a byte of 0x80 or above was seen, that is whether the text still
// has to be checked for well-formed UTF-8.
bool putEscapedBytes(Sink& sink, std::string_view text) {
    const char* from = text.data();
    const char* const end = from + text.size();
    unsigned char high = 0;
#if defined(__SSE2__)
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8('/');
    __m128i highBytes = _mm_setzero_si128();
    // A block with escapes reads sixteen bytes from its last run's start, so it needs 32 readable
    // bytes; the last blocks of a text go through the eight-byte path below instead.
    while (end - from >= 16) {
        // Every byte of the block as "\u00XX", and the sixteen bytes a run copy may store beyond.
        char* to = sink.room(16 * maxEscapeLength + 16);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, slash)));
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, special)));
        highBytes = _mm_or_si128(highBytes, bytes);
        if (found == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            sink.advance(to + 16);
            from += 16;
            continue;
        }
        if (end - from < 32) {
            break;
        }
        unsigned runStart = 0;
        do {
            const unsigned at = static_cast<unsigned>(std::countr_zero(found));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + runStart)));
            to = putByte(to + (at - runStart), static_cast<unsigned char>(from[at]));
            runStart = at + 1;
            found &= found - 1;
        } while (found != 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + runStart)));
        sink.advance(to + (16 - runStart));
        from += 16;
    }
    high = static_cast<unsigned char>(_mm_movemask_epi8(highBytes) != 0 ? 0x80 : 0);
#endif
    // At most 31 bytes here with SSE2, all of them without.
    while (end - from >= 8) {
        char* to = sink.room(8 * maxEscapeLength + 8);
        const std::uint64_t word = load(from);
        high |= static_cast<unsigned char>((word & repeated(0x80)) != 0 ? 0x80 : 0);
        if (escapeBytes(word) == 0) {
            std::memcpy(to, from, 8);
            to += 8;
        } else {
            for (int k = 0; k < 8; ++k) {
                to = putByte(to, static_cast<unsigned char>(from[k]));
            }
        }
        sink.advance(to);
        from += 8;
    }
    char* to = sink.room(7 * maxEscapeLength + sizeof(Escape));
    for (; from < end; ++from) {
        high |= static_cast<unsigned char>(*from);
        to = putByte(to, static_cast<unsigned char>(*from));
    }
    sink.advance(to);
    return (high & 0x80) != 0;
}

void putString(Sink& sink, std::string_view text) {
    sink.put('"');
    const std::size_t start = sink.size();
    // Nearly all text is well-formed: it is written optimistically and checked only when it is not
    // ASCII; otherwise it is written again, repaired.
    if (putEscapedBytes(sink, text) && !simdjson::validate_utf8(text.data(), text.size())) {
        sink.truncate(start);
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
    Writer(Sink& sink, bool pretty, const JSONValue::RootArrayElementSource* elementSource = nullptr)
        : sink_(sink), pretty_(pretty), elementSource_(elementSource) {}

    // `depth` counts the containers that enclose `value`. `rootKey` names the root member whose
    // value this is, when the element source supplies the elements of that array.
    void write(const JSONValue& value, std::size_t depth, const std::string* rootKey = nullptr) {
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
            writeArray(*value.arrayValue(), depth + 1, rootKey);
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

    void writeArray(const JSONValue::Array& elements, std::size_t depth, const std::string* rootKey) {
        checkDepth(depth);
        if (elements.empty()) {
            sink_.put("[]");
            return;
        }
        sink_.put('[');
        bool first = true;
        for (std::size_t index = 0; index < elements.size(); ++index) {
            if (!first) {
                sink_.put(',');
            }
            first = false;
            newline(depth);
            if (rootKey != nullptr) {
                write(elementSource_->element(*rootKey, index, elements[index]), depth);
            } else {
                write(elements[index], depth);
            }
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
            write(member, depth, depth == 1 && elementSource_ != nullptr ? &key : nullptr);
        }
        newline(depth - 1);
        sink_.put('}');
    }

    Sink& sink_;
    bool pretty_;
    const JSONValue::RootArrayElementSource* elementSource_;
};

} // namespace

namespace {

// Writes `value` into this thread's buffer and hands the text to `use` before anything else can
// reuse the buffer.
template <typename Use>
void withWrittenText(const JSONValue& value, JSONWriteStyle style,
                     const JSONValue::RootArrayElementSource* elementSource, Use&& use) {
    thread_local ScratchBuffer buffer;
    struct ReleaseIfHuge {
        ScratchBuffer& buffer;
        ~ReleaseIfHuge() {
            if (buffer.capacity > reusableCapacity) {
                buffer = ScratchBuffer{};
            }
        }
    } releaseIfHuge{buffer};
    Sink sink(buffer);
    Writer(sink, style == JSONWriteStyle::pretty, elementSource).write(value, 0);
    use(sink.written());
}

} // namespace

void JSONValue::serialize(std::string& out, JSONWriteStyle style) const {
    // Appended only once complete: a failed write leaves `out` as it was.
    withWrittenText(*this, style, nullptr, [&out](std::string_view text) { out.append(text); });
}

void JSONCodec::write(const JSONValue& value, JSONWriteStyle style,
                      const JSONValue::RootArrayElementSource* elementSource,
                      const std::function<void(std::string_view)>& use) {
    withWrittenText(value, style, elementSource, use);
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
