#pragma once
// One sprite's pattern in one tick, run by the tick thread without any lock
// of the pattern tables held.

#include "vezezavor/pattern/pattern_engine.hpp"

namespace vezezavor {
class BehaviorEngine;
}

namespace vezezavor::pattern {

// Advances `instance` by one tick of `pattern`. The instance is the tick's
// own copy; the caller writes it back.
void step_sprite_pattern(interp::ExecContext& ctx, BehaviorEngine* behaviors, SpriteId id,
                         PatternInstance& instance, const RuntimePattern& pattern);

// Ends a behaviour the pattern started and sends the sprite's new state.
void send_delete_behavior(interp::ExecContext& ctx, BehaviorEngine* behaviors, SpriteId id,
                          std::string_view name);

}  // namespace vezezavor::pattern
