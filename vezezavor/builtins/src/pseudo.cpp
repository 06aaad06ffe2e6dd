/*
 * Registers argument-free getters in an interp::Registry: math constants and random numbers,
 * wall-clock time and date read through an injected Clock, input and screen state read through a
 * shared InputSource, and an interpreter-state flag. register_ runs the four groups in turn. The
 * lambdas capture the clock and the input pointer by value, so each getter calls them again on
 * every evaluation instead of caching a result. The LocalTime helpers split the realtime clock
 * into local calendar fields and format them for the time getters.
 */
#include "vezezavor/builtins/pseudo.hpp"

#include <time.h>

#include <fmt/format.h>

namespace vezezavor::builtins::pseudo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

}  // namespace

// Reads CLOCK_REALTIME and splits it with localtime_r, undoing tm's years-since-1900 and
// zero-based month; the nanoseconds come straight from the timespec, because tm has no sub-second
// field.
LocalTime local_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     now.tv_nsec};
}

std::string format_time(const LocalTime& time) {
    // Zero-padded 24-hour fields, since tm_hour runs 0 to 23: hour 9, minute 5, second 3 gives
    // "09:05:03".
    return fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
}

std::string format_date(const LocalTime& time) {
    // Month first, then day, then the year padded to four digits.
    return fmt::format("{:02}-{:02}-{:04}", time.month, time.day, time.year);
}

// Adds the fraction of a second from the nanoseconds: 01:02:03 with 500000000 ns gives 3600 + 120
// + 3 + 0.5 = 3723.5.
double seconds_since_midnight(const LocalTime& time) {
    return time.hour * 3600.0 + time.minute * 60 + time.second +
           static_cast<double>(time.nanosecond) / 1e9;
}

void register_math_getters(interp::Registry& registry) {
    // RND is a context getter because each value is drawn from the random sequence held by the
    // getter context.
    registry.register_context_getter(
        "RND", [](const interp::GetterContext& context) { return Value(context.next_random()); });
    registry.register_getter("PI", [] { return Value(kPi); });
    registry.register_getter("E", [] { return Value(kE); });
    // Truth values are the integers 1 and 0, the same flags the other getters return.
    registry.register_getter("TRUE", [] { return Value(1); });
    registry.register_getter("FALSE", [] { return Value(0); });
}

void register_time_getters(interp::Registry& registry, Clock clock) {
    // Each getter reads the clock once per evaluation, so TIME$ and DATE$ in one statement make
    // two separate readings.
    registry.register_getter("TIME$", [clock] { return Value(format_time(clock())); });
    registry.register_getter("DATE$", [clock] { return Value(format_date(clock())); });
    registry.register_getter("TIMER", [clock] { return Value(seconds_since_midnight(clock())); });
}

void register_input_getters(interp::Registry& registry, std::shared_ptr<const InputSource> input) {
    registry.register_context_getter("INKEY$", [input](const interp::GetterContext& context) {
        // With no source, or no screen for this context, INKEY$ gives an empty string and inkey is
        // not called.
        if (!input || !input->has_screen(context)) return Value("");
        return Value(input->inkey());
    });
    registry.register_context_getter("MOUSEX", [input](const interp::GetterContext&) {
        // Without an input source the mouse coordinates read as 0.
        return Value(input ? std::int64_t{input->mouse_position().first} : 0);
    });
    registry.register_context_getter("MOUSEY", [input](const interp::GetterContext&) {
        return Value(input ? std::int64_t{input->mouse_position().second} : 0);
    });
    registry.register_getter(
        "SCREENWIDTH", [input] { return Value(input ? std::int64_t{input->screen_width()} : 0); });
    registry.register_getter("SCREENHEIGHT", [input] {
        return Value(input ? std::int64_t{input->screen_height()} : 0);
    });
    registry.register_context_getter("TYPING", [input](const interp::GetterContext&) {
        // 1 only when a source exists and reports typing; otherwise 0.
        return Value(input && input->is_typing() ? 1 : 0);
    });
}

void register_state_getters(interp::Registry& registry) {
    // An Integer despite the "$" in the name.
    registry.register_context_getter("INSTATE$", [](const interp::GetterContext& context) {
        return Value(context.is_in_expected_state() ? 1 : 0);
    });
}

void register_(interp::Registry& registry, std::shared_ptr<const InputSource> input, Clock clock) {
    register_math_getters(registry);
    register_time_getters(registry, clock);
    // The input pointer was taken by value, so it is moved here; each getter lambda below keeps
    // its own copy.
    register_input_getters(registry, std::move(input));
    register_state_getters(registry);
}

}  // namespace vezezavor::builtins::pseudo
