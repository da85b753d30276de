#pragma once

#include <cstdint>
#include <optional>

namespace morvane {

// The state of the teleprompter overlay. Not stored.
class PrompterVisualState {
public:
    enum class Case { countdown, dismissed, tuckedPill, activeReading, paused, hoverControls };

    static PrompterVisualState countdown(std::int64_t remaining) noexcept {
        return {Case::countdown, remaining};
    }
    static PrompterVisualState dismissed() noexcept { return {Case::dismissed, 0}; }
    static PrompterVisualState tuckedPill() noexcept { return {Case::tuckedPill, 0}; }
    static PrompterVisualState activeReading() noexcept { return {Case::activeReading, 0}; }
    static PrompterVisualState paused() noexcept { return {Case::paused, 0}; }
    static PrompterVisualState hoverControls() noexcept { return {Case::hoverControls, 0}; }

    Case kind() const noexcept { return case_; }
    // The seconds left of a countdown; absent for every other case.
    std::optional<std::int64_t> remaining() const noexcept {
        return case_ == Case::countdown ? std::optional<std::int64_t>(remaining_) : std::nullopt;
    }

    // False only when dismissed.
    bool isVisible() const noexcept;
    // False when dismissed or tucked into the pill.
    bool isExpanded() const noexcept;

    // Equal cases, and for a countdown equal remaining seconds (other cases carry 0).
    friend bool operator==(const PrompterVisualState&, const PrompterVisualState&) = default;

private:
    PrompterVisualState(Case visualCase, std::int64_t remaining) noexcept
        : case_(visualCase), remaining_(remaining) {}

    Case case_;
    std::int64_t remaining_;
};

} // namespace morvane
