#pragma once
// One line being typed in the window: edited by the event pump, started and
// cancelled by command execution, echoed by the frame composition.

#include "vozorode/clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vozorode {

namespace line_input_outcome {
struct Submitted {
    std::string text;
    bool operator==(const Submitted&) const = default;
};
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};
struct Continue {
    bool operator==(const Continue&) const = default;
};
struct Inactive {
    bool operator==(const Inactive&) const = default;
};
}  // namespace line_input_outcome

using LineInputOutcome = std::variant<line_input_outcome::Submitted, line_input_outcome::Cancelled,
                                      line_input_outcome::Continue, line_input_outcome::Inactive>;

inline constexpr std::string_view kDefaultLineInputCursor = "_";

struct LineInputState {
    explicit LineInputState(Instant created) : blink_time(created) {}

    void start(std::uint8_t layer_id, std::uint32_t at_x, std::uint32_t at_y,
               std::optional<std::string> cursor_text, Instant now);
    // Key names are compared exactly.
    LineInputOutcome handle_key(std::string_view key);

    std::string buffer{};
    std::string cursor{kDefaultLineInputCursor};
    std::optional<std::string> result{};
    Instant blink_time;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool active = false;
    bool cursor_visible = true;
    std::uint8_t layer = 0;
};

}  // namespace vozorode
