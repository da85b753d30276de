// JSONValue: accessors, structural equality and the hash that agrees with it. Reading lives in
// JSONReader.cpp and writing in JSONWriter.cpp.

#include "MorvaneCore/JSON/JSONValue.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace morvane {

namespace {

bool isNonEmptyContainer(const JSONValue& value) noexcept {
    const JSONValue::Array* elements = value.arrayValue();
    if (elements) {
        return !elements->empty();
    }
    const JSONValue::Object* members = value.objectValue();
    return members && !members->empty();
}

// Moves the non-empty containers among the children of `value` to `pending` and drops the rest,
// leaving `value` empty.
void takeApart(JSONValue& value, std::vector<JSONValue>& pending) {
    if (JSONValue::Array* elements = value.arrayValue()) {
        for (JSONValue& element : *elements) {
            if (isNonEmptyContainer(element)) {
                pending.push_back(std::move(element));
            }
        }
        elements->clear();
    } else if (JSONValue::Object* members = value.objectValue()) {
        for (auto& [key, member] : *members) {
            if (isNonEmptyContainer(member)) {
                pending.push_back(std::move(member));
            }
        }
        members->clear();
    }
}

} // namespace

JSONValue::~JSONValue() {
    // Fast path: scalars, strings and containers of scalars destroy directly.
    auto hasNestedContainer = [](const JSONValue& value) {
        if (const Array* elements = value.arrayValue()) {
            for (const JSONValue& element : *elements) {
                if (isNonEmptyContainer(element)) {
                    return true;
                }
            }
        } else if (const Object* members = value.objectValue()) {
            for (const auto& [key, member] : *members) {
                if (isNonEmptyContainer(member)) {
                    return true;
                }
            }
        }
        return false;
    };
    if (!hasNestedContainer(*this)) {
        return;
    }
    std::vector<JSONValue> pending;
    takeApart(*this, pending);
    while (!pending.empty()) {
        JSONValue next = std::move(pending.back());
        pending.pop_back();
        takeApart(next, pending);
    }
}

JSONValue::Object::Object(std::initializer_list<value_type> members) {
    members_.reserve(members.size());
    for (const value_type& member : members) {
        emplace(member.first, member.second);
    }
}

JSONValue::Object JSONValue::Object::fromUnordered(Members members) {
    const auto keyLess = [](const value_type& a, const value_type& b) noexcept { return a.first < b.first; };
    Object object;
    if (std::adjacent_find(members.begin(), members.end(), [](const value_type& a, const value_type& b) {
            return !(a.first < b.first);
        }) != members.end()) {
        // Out of order or repeated: sort, keeping repeated keys in their order, then keep the last
        // of each run of equal keys.
        std::stable_sort(members.begin(), members.end(), keyLess);
        auto kept = members.begin();
        for (auto next = members.begin(); next != members.end(); ++next) {
            if (next + 1 != members.end() && next[1].first == next->first) {
                continue;
            }
            if (kept != next) {
                *kept = std::move(*next);
            }
            ++kept;
        }
        members.erase(kept, members.end());
    }
    object.members_ = std::move(members);
    return object;
}

JSONValue::Object::iterator JSONValue::Object::lowerBound(std::string_view key) noexcept {
    // Objects are mostly built in key order: appending needs no search.
    if (members_.empty() || std::string_view(members_.back().first) < key) {
        return members_.end();
    }
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const value_type& member, std::string_view wanted) noexcept {
                                return std::string_view(member.first) < wanted;
                            });
}

JSONValue::Object::iterator JSONValue::Object::find(std::string_view key) noexcept {
    // Records have about a dozen members: a scan that compares lengths first beats a binary
    // search of byte comparisons there.
    if (members_.size() <= 16) {
        return std::find_if(members_.begin(), members_.end(), [key](const value_type& member) noexcept {
            return std::string_view(member.first) == key;
        });
    }
    const iterator position = lowerBound(key);
    return position != members_.end() && position->first == key ? position : members_.end();
}

JSONValue::Object::const_iterator JSONValue::Object::find(std::string_view key) const noexcept {
    return const_cast<Object*>(this)->find(key);
}

JSONValue& JSONValue::Object::at(std::string_view key) {
    const iterator position = find(key);
    if (position == members_.end()) {
        throw std::out_of_range("JSON object has no member \"" + std::string(key) + "\"");
    }
    return position->second;
}

const JSONValue& JSONValue::Object::at(std::string_view key) const {
    return const_cast<Object*>(this)->at(key);
}

JSONValue::Object::size_type JSONValue::Object::erase(std::string_view key) {
    const iterator position = find(key);
    if (position == members_.end()) {
        return 0;
    }
    members_.erase(position);
    return 1;
}

// The vector comparison throws nothing itself: it compares keys and then values with the JSONValue
// comparison below.
// NOLINTNEXTLINE(bugprone-exception-escape)
bool operator==(const JSONValue::Object& a, const JSONValue::Object& b) noexcept {
    return a.members_ == b.members_;
}

const JSONValue* JSONValue::member(std::string_view key) const noexcept {
    const Object* members = objectValue();
    if (!members) {
        return nullptr;
    }
    auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

const std::string* JSONValue::stringValue() const noexcept {
    return std::get_if<std::string>(&storage_);
}
const JSONValue::Object* JSONValue::objectValue() const noexcept {
    return std::get_if<Object>(&storage_);
}
const JSONValue::Array* JSONValue::arrayValue() const noexcept {
    return std::get_if<Array>(&storage_);
}
std::string* JSONValue::stringValue() noexcept {
    return std::get_if<std::string>(&storage_);
}
JSONValue::Object* JSONValue::objectValue() noexcept {
    return std::get_if<Object>(&storage_);
}
JSONValue::Array* JSONValue::arrayValue() noexcept {
    return std::get_if<Array>(&storage_);
}

std::optional<bool> JSONValue::boolValue() const noexcept {
    if (const bool* flag = std::get_if<bool>(&storage_)) {
        return *flag;
    }
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
    if (const std::int64_t* integer = std::get_if<std::int64_t>(&storage_)) {
        return *integer;
    }
    if (const double* number = std::get_if<double>(&storage_)) {
        // Both bounds are exact doubles (-2^63 and 2^63); NaN fails both comparisons.
        constexpr double lower = -9223372036854775808.0;
        constexpr double upper = 9223372036854775808.0;
        if (*number >= lower && *number < upper) {
            return static_cast<std::int64_t>(*number);
        }
    }
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept {
    if (const double* number = std::get_if<double>(&storage_)) {
        return *number;
    }
    if (const std::int64_t* integer = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

namespace {

// One container pair under comparison. Objects keep their members ordered by key, so two equal objects
// list their members in the same order and compare pairwise like arrays.
struct ComparisonFrame {
    JSONValue::Array::const_iterator leftElement, leftElementEnd, rightElement;
    JSONValue::Object::const_iterator leftMember, leftMemberEnd, rightMember;
    bool isObject;
};

} // namespace

// Throws nothing that could be caught: std::get is asked only for the alternative that both sides were
// just found to hold, and a comparison stack that cannot grow ends the process (see below).
bool operator==(const JSONValue& a, const JSONValue& b) noexcept { // NOLINT(bugprone-exception-escape)
    // Compares the payloads of a and b one level deep; for containers of equal size, the
    // elements are left to the caller. Returns false when a and b differ at this level.
    // NOLINTNEXTLINE(bugprone-exception-escape): std::get only of the alternative both hold
    auto shallowEqual = [](const JSONValue& left, const JSONValue& right) noexcept {
        if (left.storage_.index() != right.storage_.index()) {
            return false;
        }
        switch (left.kind()) {
        case JSONValue::Kind::boolean:
            return std::get<bool>(left.storage_) == std::get<bool>(right.storage_);
        case JSONValue::Kind::integer:
            return std::get<std::int64_t>(left.storage_) == std::get<std::int64_t>(right.storage_);
        case JSONValue::Kind::number:
            return std::get<double>(left.storage_) == std::get<double>(right.storage_);
        case JSONValue::Kind::string:
            return std::get<std::string>(left.storage_) == std::get<std::string>(right.storage_);
        case JSONValue::Kind::array:
            return std::get<JSONValue::Array>(left.storage_).size() ==
                   std::get<JSONValue::Array>(right.storage_).size();
        case JSONValue::Kind::object:
            return std::get<JSONValue::Object>(left.storage_).size() ==
                   std::get<JSONValue::Object>(right.storage_).size();
        case JSONValue::Kind::null:
            return true;
        }
        return false;
    };

    if (!shallowEqual(a, b)) {
        return false;
    }
    if (a.kind() != JSONValue::Kind::array && a.kind() != JSONValue::Kind::object) {
        return true;
    }

    // Containers are walked with an explicit stack so that nesting of any depth compares without
    // exhausting the call stack. If the stack cannot grow, the process has no memory left anyway.
    std::vector<ComparisonFrame> stack;
    auto push = [&stack](const JSONValue& left, const JSONValue& right) {
        if (const JSONValue::Array* elements = left.arrayValue()) {
            if (!elements->empty()) {
                stack.push_back(
                    {elements->begin(), elements->end(), right.arrayValue()->begin(), {}, {}, {}, false});
            }
        } else if (const JSONValue::Object* members = left.objectValue()) {
            if (!members->empty()) {
                stack.push_back(
                    {{}, {}, {}, members->begin(), members->end(), right.objectValue()->begin(), true});
            }
        }
    };
    push(a, b);
    while (!stack.empty()) {
        ComparisonFrame& frame = stack.back();
        const JSONValue* left;
        const JSONValue* right;
        if (frame.isObject) {
            if (frame.leftMember == frame.leftMemberEnd) {
                stack.pop_back();
                continue;
            }
            if (frame.leftMember->first != frame.rightMember->first) {
                return false;
            }
            left = &frame.leftMember->second;
            right = &frame.rightMember->second;
            ++frame.leftMember;
            ++frame.rightMember;
        } else {
            if (frame.leftElement == frame.leftElementEnd) {
                stack.pop_back();
                continue;
            }
            left = &*frame.leftElement;
            right = &*frame.rightElement;
            ++frame.leftElement;
            ++frame.rightElement;
        }
        if (!shallowEqual(*left, *right)) {
            return false;
        }
        push(*left, *right); // may reallocate: `frame` is not used past this point
    }
    return true;
}

namespace {

std::size_t mix(std::size_t seed, std::size_t value) noexcept {
    // boost::hash_combine's mixing step, widened to 64 bits.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

// Hashes `value`, ignoring whatever lies deeper than maxDepth containers: equal values are cut at
// the same place, so the hash still agrees with ==, and recursion stays bounded.
std::size_t hashValue(const JSONValue& value, std::size_t depth) noexcept {
    std::size_t seed = static_cast<std::size_t>(value.kind()) + 1;
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        return mix(seed, *value.boolValue() ? 1 : 2);
    case JSONValue::Kind::integer:
        return mix(seed, std::hash<std::int64_t>{}(*value.intValue()));
    case JSONValue::Kind::number: {
        double number = *value.doubleValue();
        // 0.0 == -0.0, so both hash as +0.0. A NaN equals nothing, so any hash serves.
        if (number == 0.0) {
            number = 0.0;
        }
        return mix(seed, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(number)));
    }
    case JSONValue::Kind::string:
        return mix(seed, std::hash<std::string>{}(*value.stringValue()));
    case JSONValue::Kind::array: {
        const JSONValue::Array& elements = *value.arrayValue();
        seed = mix(seed, elements.size());
        if (depth < JSONValue::maxDepth) {
            for (const JSONValue& element : elements) {
                seed = mix(seed, hashValue(element, depth + 1));
            }
        }
        return seed;
    }
    case JSONValue::Kind::object: {
        const JSONValue::Object& members = *value.objectValue();
        seed = mix(seed, members.size());
        if (depth < JSONValue::maxDepth) {
            for (const auto& [key, member] : members) {
                seed = mix(seed, std::hash<std::string>{}(key));
                seed = mix(seed, hashValue(member, depth + 1));
            }
        }
        return seed;
    }
    case JSONValue::Kind::null:
        return seed;
    }
    return seed;
}

} // namespace

std::size_t JSONValue::hash() const noexcept {
    return hashValue(*this, 0);
}

} // namespace morvane
