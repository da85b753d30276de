#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Change observation for a user interface: a reader (a view) runs its reads inside an
// ObservationTracker; every observable field it reads registers the tracker, and every later
// change of that field calls the tracker's change handler. Single-threaded: the registrar, its
// fields and the trackers belong to the main thread.
namespace morvane {

namespace detail {
struct ObservationTrackerState {
    std::function<void()> onChange;
    bool stopped = false;
};
} // namespace detail

// The observers of one observable object, per field.
class ObservationRegistrar {
public:
    using FieldID = std::size_t;

    ObservationRegistrar() = default;
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Registers the innermost tracker running on this thread (if any) as dependent on `field`.
    void access(FieldID field) const;
    // Calls the change handler of every live tracker registered on `field`, in registration order.
    // A tracker stays registered: it hears of every later change too.
    void didChange(FieldID field);

private:
    struct Registration {
        FieldID field;
        std::weak_ptr<detail::ObservationTrackerState> tracker;
    };
    mutable std::vector<Registration> registrations_;
};

// One reader. Destroying it, or stop(), ends its notifications.
class ObservationTracker {
public:
    explicit ObservationTracker(std::function<void()> onChange);
    ~ObservationTracker();
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;

    // Runs `read` with this tracker as the innermost one: the fields it reads register this tracker
    // (and no outer one).
    template <class Read> decltype(auto) track(Read&& read) {
        const Scope scope(state_);
        return std::forward<Read>(read)();
    }

    void stop() noexcept { state_->stopped = true; }

private:
    class Scope {
    public:
        explicit Scope(const std::shared_ptr<detail::ObservationTrackerState>& state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const std::shared_ptr<detail::ObservationTrackerState>* previous_;
    };

    std::shared_ptr<detail::ObservationTrackerState> state_;
};

// One observable field of an object with a registrar. Reading through get() registers the
// reader; set() of an equal value stores it and notifies nobody, of a different value notifies
// once; modify() changes the value in place and always notifies once.
template <class Value> class ObservableField {
public:
    ObservableField(ObservationRegistrar& registrar, ObservationRegistrar::FieldID field, Value initial)
        : registrar_(&registrar), field_(field), value_(std::move(initial)) {}

    const Value& get() const {
        registrar_->access(field_);
        return value_;
    }
    // The value without registering a reader: for the owner's own bookkeeping.
    const Value& peek() const noexcept { return value_; }

    void set(Value value) {
        const bool equal = value == value_;
        value_ = std::move(value);
        if (!equal) {
            registrar_->didChange(field_);
        }
    }

    template <class Change> void modify(Change&& change) {
        std::forward<Change>(change)(value_);
        registrar_->didChange(field_);
    }

private:
    ObservationRegistrar* registrar_;
    ObservationRegistrar::FieldID field_;
    Value value_;
};

} // namespace morvane
