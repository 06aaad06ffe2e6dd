#pragma once
// Pseudo-variables: names read like variables whose value is computed at
// every read (PI, RND, TIME$, INKEY$, ...). They are getters in the variable
// registry, not builtins.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "vezezavor/interp/getter_context.hpp"
#include "vezezavor/interp/registry.hpp"

namespace vezezavor::builtins::pseudo {

// One reading of the local wall clock.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    long nanosecond = 0;
};

using Clock = LocalTime (*)();

// The current local time (system UTC offset applied).
LocalTime local_now();

// "%H:%M:%S", e.g. "09:05:03".
std::string format_time(const LocalTime& time);
// "%m-%d-%Y", month first, e.g. "07-03-2026".
std::string format_date(const LocalTime& time);
// Seconds since local midnight, fraction included.
double seconds_since_midnight(const LocalTime& time);

// The process-wide input state and the screen check, as the input getters
// read them. Implemented by the screen and input side of the interpreter.
class InputSource {
  public:
    virtual ~InputSource() = default;
    // Whether the reading context's graphics bus has a screen open.
    virtual bool has_screen(const interp::GetterContext& context) const = 0;
    // The last key pressed, upper-case; empty when none. Does not clear it.
    virtual std::string inkey() const = 0;
    virtual std::pair<std::int32_t, std::int32_t> mouse_position() const = 0;
    virtual std::uint32_t screen_width() const = 0;
    virtual std::uint32_t screen_height() const = 0;
    virtual bool is_typing() const = 0;
};

// RND, PI, E, TRUE, FALSE.
void register_math_getters(interp::Registry& registry);
// TIME$, DATE$, TIMER.
void register_time_getters(interp::Registry& registry, Clock clock = local_now);
// INKEY$, MOUSEX, MOUSEY, SCREENWIDTH, SCREENHEIGHT, TYPING. Without an
// input source they read as before any input: empty text and zeros.
void register_input_getters(interp::Registry& registry, std::shared_ptr<const InputSource> input);
// INSTATE$.
void register_state_getters(interp::Registry& registry);

// All fifteen, in that order.
void register_(interp::Registry& registry, std::shared_ptr<const InputSource> input,
               Clock clock = local_now);

}  // namespace vezezavor::builtins::pseudo
