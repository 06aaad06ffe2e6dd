/*
 * Turns the numeric fields of behaviour commands into plain doubles and builds the starting state
 * of a command. Each field is a VariantValue: a fixed number, a ranged draw, an integer draw or a
 * reference to a named parameter. resolve_command_to_fixed replaces parameter references with
 * Fixed values taken from a BehaviorParams table. BehaviorCmdState::new_ then draws each field
 * once through resolve_variant and stores the results by key in the state's CommandValues. The
 * random source is consumed in a fixed order: the phase first, then the fields in the order
 * fill_values visits them.
 */
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include "keys.hpp"
#include "overloaded.hpp"
#include "vezezavor/behavior/commands.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;

// Draws an integer between low and high, adds the base, and draws again while NONZERO is set and
// the sum is 0. For example, with base 5, low -6 and high -4 the draws give -1, 0 or 1, and a draw
// of 0 is repeated. Distinct draws give distinct sums, so a retry can always land on a nonzero
// value unless the range holds a single value.
double resolve_variance_int(const VariantValue::VarianceInt& v, const RandomSource& random) {
    const std::int64_t base = saturating_to_i64(v.base);
    std::int64_t low = v.low;
    std::int64_t high = v.high;
    // Bounds written the wrong way round still name a range.
    if (high < low) std::swap(low, high);
    // The sum is formed in 128 bits so that extreme bases cannot overflow.
    auto sum = [&](std::int64_t k) {
        return static_cast<double>(static_cast<__int128>(base) + static_cast<__int128>(k));
    };
    // With NONZERO but 0 the only outcome, no redraw can help: give it.
    const bool only_zero = low == high && static_cast<__int128>(base) + low == 0;
    for (;;) {
        const double result = sum(draw_integer(random, low, high));
        if (!v.nonzero || result != 0.0 || only_zero) return result;
    }
}

// Calls `fn` on every numeric field of the command in declaration order;
// absent optional fields are skipped.
template <typename Fn>
void for_each_numeric_field(BehaviorCmd& command, Fn&& fn) {
    // Optional fields reach fn only when present. fn receives the stored VariantValue itself, so
    // anything fn assigns changes the command.
    auto opt = [&](std::optional<VariantValue>& field) {
        if (field) fn(*field);
    };
    // Every alternative is listed, including those with no numeric field, so std::visit will not
    // compile if a command type is left unhandled.
    std::visit(Overloaded{
                   [&](cmd::Animate& c) { fn(c.framerate); },
                   [&](cmd::Move& c) { fn(c.x), fn(c.y); },
                   [&](cmd::Velocity& c) { fn(c.vx), fn(c.vy); },
                   [&](cmd::Acceleration& c) { fn(c.dx), fn(c.dy); },
                   [&](cmd::Path& c) { opt(c.speed); },
                   [&](cmd::Alpha& c) { fn(c.from), fn(c.to), fn(c.duration); },
                   [&](cmd::Scale& c) {
                       fn(c.from_x), fn(c.from_y), fn(c.to_x), fn(c.to_y), fn(c.duration);
                   },
                   [&](cmd::Rotate& c) { opt(c.from), fn(c.to), fn(c.duration); },
                   [&](cmd::FlipX&) {},
                   [&](cmd::FlipY&) {},
                   [&](cmd::Follow& c) { fn(c.distance), opt(c.speed); },
                   [&](cmd::Orbit& c) { fn(c.distance), opt(c.speed), opt(c.decay); },
                   [&](cmd::Oscillate& c) { fn(c.amp_x), fn(c.amp_y), opt(c.speed), opt(c.decay); },
                   [&](cmd::Shake& c) { fn(c.amplitude); },
                   [&](cmd::Blink& c) { fn(c.rate); },
                   [&](cmd::Image&) {},
                   [&](cmd::Origin& c) { fn(c.x), fn(c.y); },
                   [&](cmd::Shader& c) { opt(c.from), opt(c.to), opt(c.duration); },
               },
               static_cast<BehaviorCmd::variant&>(command));
}

// Fills the value table of a new state, resolving each field in key order.
void fill_values(const BehaviorCmd& command, CommandValues& values, const RandomSource& random) {
    // put always writes its key. put_or writes the given fallback constant when the field is
    // absent. put_if writes nothing when the field is absent, so that key stays out of the table.
    auto put = [&](std::string_view key, const VariantValue& value) {
        values.set(key, resolve_variant(value, random));
    };
    auto put_or = [&](std::string_view key, const std::optional<VariantValue>& value,
                      double fallback) {
        values.set(key, value ? resolve_variant(*value, random) : fallback);
    };
    auto put_if = [&](std::string_view key, const std::optional<VariantValue>& value) {
        if (value) put(key, *value);
    };
    std::visit(Overloaded{
                   [&](const cmd::Animate& c) { put(keys::kFramerate, c.framerate); },
                   [&](const cmd::Move& c) { put(keys::kX, c.x), put(keys::kY, c.y); },
                   [&](const cmd::Velocity& c) { put(keys::kVx, c.vx), put(keys::kVy, c.vy); },
                   [&](const cmd::Acceleration& c) { put(keys::kDx, c.dx), put(keys::kDy, c.dy); },
                   [&](const cmd::Path& c) { put_or(keys::kSpeed, c.speed, keys::kPathSpeed); },
                   [&](const cmd::Alpha& c) {
                       put(keys::kFrom, c.from), put(keys::kTo, c.to),
                           put(keys::kDuration, c.duration);
                   },
                   [&](const cmd::Scale& c) {
                       put(keys::kFromX, c.from_x), put(keys::kFromY, c.from_y);
                       put(keys::kToX, c.to_x), put(keys::kToY, c.to_y);
                       put(keys::kDuration, c.duration);
                   },
                   [&](const cmd::Rotate& c) {
                       put_if(keys::kFrom, c.from);
                       put(keys::kTo, c.to), put(keys::kDuration, c.duration);
                   },
                   [&](const cmd::FlipX&) {},
                   [&](const cmd::FlipY&) {},
                   [&](const cmd::Follow& c) {
                       put(keys::kDistance, c.distance);
                       put_or(keys::kSpeed, c.speed, keys::kFollowSpeed);
                   },
                   [&](const cmd::Orbit& c) {
                       put(keys::kDistance, c.distance);
                       put_or(keys::kSpeed, c.speed, keys::kOrbitSpeed);
                       put_or(keys::kDecay, c.decay, keys::kOrbitDecay);
                   },
                   [&](const cmd::Oscillate& c) {
                       // Speed is set directly rather than through put_or because only a given
                       // speed passes through the degrees-to-radians step, so a speed of 90 is
                       // stored as pi/2. The kOscillateSpeed fallback is stored as it stands.
                       put(keys::kAmpX, c.amp_x), put(keys::kAmpY, c.amp_y);
                       // The program gives degrees per tick; the arithmetic wants radians.
                       values.set(keys::kSpeed, c.speed ? resolve_variant(*c.speed, random) *
                                                              std::numbers::pi / 180.0
                                                        : keys::kOscillateSpeed);
                       put_or(keys::kDecay, c.decay, keys::kOscillateDecay);
                   },
                   [&](const cmd::Shake& c) { put(keys::kAmplitude, c.amplitude); },
                   [&](const cmd::Blink& c) { put(keys::kRate, c.rate); },
                   [&](const cmd::Image&) {},
                   [&](const cmd::Origin& c) { put(keys::kX, c.x), put(keys::kY, c.y); },
                   [&](const cmd::Shader& c) {
                       // Every Shader field is optional, and an absent one leaves its key out of
                       // the table rather than falling back.
                       put_if(keys::kFrom, c.from), put_if(keys::kTo, c.to);
                       put_if(keys::kDuration, c.duration);
                   },
               },
               static_cast<const BehaviorCmd::variant&>(command));
}

}  // namespace

// Searches linearly, so a key already present is overwritten in place. A new key is appended while
// fewer than kCapacity entries exist; beyond that the value is dropped without notice.
void CommandValues::set(std::string_view key, double value) {
    for (std::size_t i = 0; i < size_; ++i) {
        if (entries_[i].first == key) {
            entries_[i].second = value;
            return;
        }
    }
    if (size_ < kCapacity) entries_[size_++] = {key, value};
}

// A ParamRef yields its default here, because looking a parameter up by name happens only in
// resolve_variant_to_fixed. A command already passed through resolve_command_to_fixed reaches this
// point holding Fixed values instead.
double resolve_variant(const VariantValue& value, const RandomSource& random) {
    return std::visit(
        Overloaded{
            [](const VariantValue::Fixed& v) { return v.value; },
            [&](const VariantValue::Variance& v) {
                const double u = draw_unit(random);
                return ((v.high + v.low) * u + v.base) - v.low;
            },
            [&](const VariantValue::VarianceInt& v) { return resolve_variance_int(v, random); },
            [](const VariantValue::ParamRef& v) { return v.default_value; },
        },
        static_cast<const VariantValue::variant&>(value));
}

// Returns every alternative other than ParamRef unchanged. A reference whose name is in params
// becomes that value, and one whose name is missing becomes its default_value; both come back as
// Fixed.
VariantValue resolve_variant_to_fixed(const VariantValue& value, const BehaviorParams& params) {
    const auto* ref = std::get_if<VariantValue::ParamRef>(&value);
    if (!ref) return value;
    const auto found = params.find(ref->name);
    return VariantValue::Fixed{found != params.end() ? found->second : ref->default_value};
}

// Works on a copy, so the caller's command keeps its references. Only the numeric fields reached
// by for_each_numeric_field are changed.
BehaviorCmd resolve_command_to_fixed(const BehaviorCmd& command, const BehaviorParams& params) {
    BehaviorCmd resolved = command;
    for_each_numeric_field(resolved, [&](VariantValue& field) {
        if (std::holds_alternative<VariantValue::ParamRef>(field)) {
            field = resolve_variant_to_fixed(field, params);
        }
    });
    return resolved;
}

// The phase is drawn before any field, and fill_values then draws the fields in its visit order.
// Reordering these steps changes every value that a seeded source produces.
BehaviorCmdState BehaviorCmdState::new_(BehaviorCmd command, const RandomSource& random) {
    BehaviorCmdState state;
    state.phase = draw_unit(random) * std::numbers::pi * 2.0;
    // The command is moved into the state before fill_values reads it, so the values come from
    // state.cmd and command is not used again.
    state.cmd = std::move(command);
    fill_values(state.cmd, state.values, random);
    // Only Animate carries event frames; for other commands event_frames is left as it was
    // constructed.
    if (const auto* animate = std::get_if<cmd::Animate>(&state.cmd)) {
        state.event_frames = animate->events_on;
    }
    return state;
}

}  // namespace vezezavor::behavior
