#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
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

    // The members of an object, keys in ascending byte order (the order every writer emits), in
    // one contiguous array: a lookup scans a small object and searches a large one by halves, and
    // a member costs no allocation of its own. Offers the part of std::map's interface that JSON code uses;
    // unlike a map's, any insertion or erasure invalidates iterators and references to members.
    class Object {
    public:
        using key_type = std::string;
        using mapped_type = JSONValue;
        using value_type = std::pair<std::string, JSONValue>;
        using Members = std::vector<value_type>;
        using iterator = Members::iterator;
        using const_iterator = Members::const_iterator;
        using size_type = std::size_t;

        Object() noexcept = default;
        // As with std::map, the first of repeated keys is kept.
        Object(std::initializer_list<value_type> members);
        // Members in any order; the last of repeated keys is kept, as a JSON reader does.
        static Object fromUnordered(Members members);

        iterator begin() noexcept { return members_.begin(); }
        iterator end() noexcept { return members_.end(); }
        const_iterator begin() const noexcept { return members_.begin(); }
        const_iterator end() const noexcept { return members_.end(); }
        size_type size() const noexcept { return members_.size(); }
        bool empty() const noexcept { return members_.empty(); }
        void clear() noexcept { members_.clear(); }
        void reserve(size_type count) { members_.reserve(count); }

        iterator find(std::string_view key) noexcept;
        const_iterator find(std::string_view key) const noexcept;
        bool contains(std::string_view key) const noexcept { return find(key) != end(); }
        size_type count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }
        // Throws std::out_of_range when the key is missing.
        JSONValue& at(std::string_view key);
        const JSONValue& at(std::string_view key) const;

        // The member under `key`, inserted as null when missing.
        template <typename Key> JSONValue& operator[](Key&& key) {
            return emplace(std::forward<Key>(key)).first->second;
        }

        // Inserts the member unless the key is present; returns it and whether it was inserted.
        template <typename Key, typename... Value>
        std::pair<iterator, bool> emplace(Key&& key, Value&&... value);
        template <typename Key, typename... Value>
        std::pair<iterator, bool> try_emplace(Key&& key, Value&&... value) {
            return emplace(std::forward<Key>(key), std::forward<Value>(value)...);
        }
        // The hint is not needed: insertion after the last key is found without a search.
        template <typename Key, typename... Value>
        iterator emplace_hint(const_iterator, Key&& key, Value&&... value) {
            return emplace(std::forward<Key>(key), std::forward<Value>(value)...).first;
        }
        template <typename Key, typename Value>
        std::pair<iterator, bool> insert_or_assign(Key&& key, Value&& value);
        size_type erase(std::string_view key);
        iterator erase(const_iterator position) { return members_.erase(position); }

        // NOLINTNEXTLINE(bugprone-exception-escape): throws nothing (see its definition)
        friend bool operator==(const Object& a, const Object& b) noexcept;

    private:
        // The first member whose key is not less than `key`.
        iterator lowerBound(std::string_view key) noexcept;

        Members members_;
    };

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
    // beyond the range of a double ("Unsupported JSON value"). Files are read and written by
    // JSONFile (JSON/JSONFile.h).
    static JSONValue parse(std::string_view json);

    // Watches a document being read whose root is an object: hears of each root member as it
    // begins (a repeated key begins again) and receives each element of an array that is the
    // value of a root member as soon as the element is complete, before it is stored. What the
    // sink leaves in the element is what the result holds, so a sink that takes an element's
    // contents spares the memory of the whole document. What a sink throws ends the reading and
    // reaches the caller of JSONFile::read, so it must not be a JSONError.
    class RootArrayElementSink {
    public:
        virtual void rootMember(std::string_view key) = 0;
        virtual void arrayElement(std::string_view key, std::size_t index, JSONValue& element) = 0;

    protected:
        ~RootArrayElementSink() = default;
    };

    static constexpr std::size_t maxDepth = 512;

    // Writes the value with every object's keys in ascending order and every "/" as "\/";
    // non-ASCII text unescaped. Throws JSONError when a NaN or infinite double is present.
    std::string serialized(JSONWriteStyle style = JSONWriteStyle::compact) const;
    void serialize(std::string& out, JSONWriteStyle style = JSONWriteStyle::compact) const;

    // Supplies, while a document whose root is an object is written by JSONFile::write, the elements of the
    // arrays that are values of root members: each is written as `element` returns it in place of the stored
    // one, and dropped before the next is asked for, so that a large document need not exist as a whole.
    class RootArrayElementSource {
    public:
        virtual JSONValue element(std::string_view key, std::size_t index, const JSONValue& stored) const = 0;

    protected:
        ~RootArrayElementSource() = default;
    };

    // Pretty, sorted, escaped slashes; "{}" when the value cannot be written.
    std::string prettyJSONString() const noexcept;

    // NOLINTNEXTLINE(bugprone-exception-escape): throws nothing (see its definition)
    friend bool operator==(const JSONValue& a, const JSONValue& b) noexcept;

    std::size_t hash() const noexcept;

private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, Null> storage_;
};

template <typename Key, typename... Value>
std::pair<JSONValue::Object::iterator, bool> JSONValue::Object::emplace(Key&& key, Value&&... value) {
    const std::string_view view(key);
    iterator position = lowerBound(view);
    if (position != members_.end() && position->first == view) {
        return {position, false};
    }
    position =
        members_.emplace(position, std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                         std::forward_as_tuple(std::forward<Value>(value)...));
    return {position, true};
}

template <typename Key, typename Value>
std::pair<JSONValue::Object::iterator, bool> JSONValue::Object::insert_or_assign(Key&& key, Value&& value) {
    const std::string_view view(key);
    iterator position = lowerBound(view);
    if (position != members_.end() && position->first == view) {
        position->second = std::forward<Value>(value);
        return {position, false};
    }
    position = members_.emplace(position, std::forward<Key>(key), std::forward<Value>(value));
    return {position, true};
}

} // namespace morvane

template <> struct std::hash<morvane::JSONValue> {
    std::size_t operator()(const morvane::JSONValue& value) const noexcept { return value.hash(); }
};
