/*
 * Links reads to change handlers: while a tracker's scope lasts, a thread-local pointer names its
 * state, and each tracked read records that state under its field. A change calls the handlers
 * recorded for the field. Registrations hold the state weakly; expired ones are swept on the next
 * tracked read.
 */
#include "MorvaneCore/Workspace/Observation.h"

#include <algorithm>

namespace morvane {

namespace {
// The innermost tracker that is reading on this thread; null outside any.
thread_local const std::shared_ptr<detail::ObservationTrackerState>* currentTracker = nullptr;
} // namespace

void ObservationRegistrar::access(FieldID field) const {
    if (currentTracker == nullptr) {
        return;
    }
    const std::shared_ptr<detail::ObservationTrackerState>& tracker = *currentTracker;
    std::erase_if(registrations_, [](const Registration& entry) { return entry.tracker.expired(); });
    const bool known =
        std::any_of(registrations_.begin(), registrations_.end(), [&](const Registration& entry) {
            return entry.field == field && entry.tracker.lock() == tracker;
        });
    if (!known) {
        registrations_.push_back({field, tracker});
    }
}

void ObservationRegistrar::didChange(FieldID field) {
    // Handlers may read (and so register) or change fields: work on a copy of the live observers.
    std::vector<std::shared_ptr<detail::ObservationTrackerState>> observers;
    for (const Registration& entry : registrations_) {
        if (entry.field == field) {
            if (auto tracker = entry.tracker.lock()) {
                observers.push_back(std::move(tracker));
            }
        }
    }
    // `stopped` is tested just before each call, since an earlier handler may have stopped a later
    // tracker.
    for (const auto& tracker : observers) {
        if (!tracker->stopped && tracker->onChange) {
            tracker->onChange();
        }
    }
}

ObservationTracker::ObservationTracker(std::function<void()> onChange)
    : state_(std::make_shared<detail::ObservationTrackerState>()) {
    state_->onChange = std::move(onChange);
}

ObservationTracker::~ObservationTracker() {
    // A didChange() in progress may still hold the state, so releasing it alone would not silence
    // the handler.
    state_->stopped = true;
}

ObservationTracker::Scope::Scope(const std::shared_ptr<detail::ObservationTrackerState>& state)
    : previous_(currentTracker) {
    // Points at the tracker's own shared_ptr, which must outlive the scope.
    currentTracker = &state;
}

ObservationTracker::Scope::~Scope() {
    // Restoring the outer tracker lets tracked reads nest.
    currentTracker = previous_;
}

} // namespace morvane
