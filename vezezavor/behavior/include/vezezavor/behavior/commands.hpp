#pragma once
// Parameter resolution and the per-tick arithmetic of the eighteen behaviour
// command kinds.

#include <cstdint>
#include <string_view>

#include "vezezavor/behavior/random.hpp"
#include "vezezavor/behavior/records.hpp"

namespace vezezavor::behavior {

// The number a value stands for; variance draws from `random`. A parameter
// reference that was never resolved gives its default.
double resolve_variant(const VariantValue& value, const RandomSource& random);

// A parameter reference becomes Fixed with the parameter's value from
// `params`, else its default; every other form is returned unchanged.
VariantValue resolve_variant_to_fixed(const VariantValue& value, const BehaviorParams& params);

// A copy of the command with every numeric field through
// resolve_variant_to_fixed; absent optional fields stay absent.
BehaviorCmd resolve_command_to_fixed(const BehaviorCmd& cmd, const BehaviorParams& params);

// What one tick of a command reports: only ANIMATE raises, with the frame
// that appeared.
struct AnimationEvent {
    bool raise = false;
    std::uint32_t frame = 0;
    bool operator==(const AnimationEvent&) const = default;
};

// Advances one command by one tick on the given sprite. The caller adds 1 to
// `state.elapsed` after the call (wrapping: -1 restarts the command).
AnimationEvent tick_behavior_cmd_with_snapshot(SpriteState& sprite, BehaviorCmdState& state,
                                               const PositionSnapshot& snapshot,
                                               std::string_view behavior_name,
                                               const RandomSource& random);

// Point i of a PATH command; i must be in range.
Vec2d path_point(const BehaviorCmdState& state, std::size_t i);

}  // namespace vezezavor::behavior
