#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvane {

// A JSON text that does not read, or a value that cannot be written (NaN or infinite double).
class JSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class JSONWriteStyle {
    compact, // no white space
    pretty,  // two-space indentation, one member or element per line, "key" : value
};

// A dynamic JSON value with seven cases. Equality is structural: an int never equals a double,
// doubles compare numerically (NaN equals nothing, 0.0 equals -0.0), objects compare regardless
// of member order. hash() agrees with ==.
class JSONValue {
public:
    enum class Kind { boolean, integer, number, string, array, object, null };

    struct Null {
        friend bool operator==(Null, Null) noexcept { return true; }
    };
    using Array = std::vector<JSONValue>;
    // Keys kept in ascending byte order, which is how every writer emits them.
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() noexcept : storage_(Null{}) {}
    JSONValue(std::nullptr_t) noexcept : storage_(Null{}) {}
    JSONValue(bool value) noexcept : storage_(value) {}
    JSONValue(int value) noexcept : storage_(static_cast<std::int64_t>(value)) {}
    JSONValue(long value) noexcept : storage_(static_cast<std::int64_t>(value)) {}
    JSONValue(long long value) noexcept : storage_(static_cast<std::int64_t>(value)) {}
    JSONValue(double value) noexcept : storage_(value) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(std::string_view value) : storage_(std::string(value)) {}
    JSONValue(std::string value) noexcept : storage_(std::move(value)) {}
    JSONValue(Array value) noexcept : storage_(std::move(value)) {}
    JSONValue(Object value) noexcept : storage_(std::move(value)) {}

    JSONValue(const JSONValue&) = default;
    JSONValue(JSONValue&&) = default;
    JSONValue& operator=(const JSONValue&) = default;
    JSONValue& operator=(JSONValue&&) = default;
    // Takes nested containers apart one level at a time, so that a value nested of any depth is
    // destroyed without deep recursion.
    ~JSONValue();

    // Literals: JSONValue::object({{"a", 1}, {"b", "x"}}), JSONValue::array({1, "two"}).
    static JSONValue object(std::initializer_list<Object::value_type> members) { return Object(members); }
    static JSONValue array(std::initializer_list<JSONValue> elements) { return Array(elements); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Accessors: the payload of the matching case, or absent (nullptr / nullopt).
    const JSONValue* member(std::string_view key) const noexcept;
    const std::string* stringValue() const noexcept;
    const Object* objectValue() const noexcept;
    const Array* arrayValue() const noexcept;
    std::optional<bool> boolValue() const noexcept;
    // The int payload; a finite double in [-2^63, 2^63) truncated toward zero.
    std::optional<std::int64_t> intValue() const noexcept;
    // The double payload; an int converted to double.
    std::optional<double> doubleValue() const noexcept;

    // Mutable access for building values in place.
    std::string* stringValue() noexcept;
    Object* objectValue() noexcept;
    Array* arrayValue() noexcept;

    // Reads one JSON text (surrounding white space allowed, nothing else after it). Fails with
    // JSONError on invalid JSON, invalid UTF-8, nesting deeper than maxDepth, or a number
    // beyond the range of a double ("Unsupported JSON value").
    static JSONValue parse(std::string_view json);
    // Reads the file as FileSystem::readFile does (failing with its FileError) straight into the
    // parser's own buffer, then parses it as parse does.
    static JSONValue parseFile(const std::filesystem::path& path);
    static constexpr std::size_t maxDepth = 512;

    // Writes the value with every object's keys in ascending order and every "/" as "\/";
    // non-ASCII text unescaped. Throws JSONError when a NaN or infinite double is present.
    std::string serialized(JSONWriteStyle style = JSONWriteStyle::compact) const;
    void serialize(std::string& out, JSONWriteStyle style = JSONWriteStyle::compact) const;

    // Pretty, sorted, escaped slashes; "{}" when the value cannot be written.
    std::string prettyJSONString() const noexcept;

    friend bool operator==(const JSONValue& a, const JSONValue& b) noexcept;

    std::size_t hash() const noexcept;

private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, Null> storage_;
};

} // namespace morvane

template <> struct std::hash<morvane::JSONValue> {
    std::size_t operator()(const morvane::JSONValue& value) const noexcept { return value.hash(); }
};
