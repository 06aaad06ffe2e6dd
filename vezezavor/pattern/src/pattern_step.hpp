#pragma once
// One sprite's pattern in one tick, run by the tick thread without any lock
// of the pattern tables held.

#include <span>
#include <string>

#include "vezezavor/pattern/pattern_engine.hpp"

namespace vezezavor {
class BehaviorEngine;
}

namespace vezezavor::pattern {

// Where a step meets program code (tick.cpp): whether it may run now, in
// the tick context's turn, and where the events that it raises go.
class CodeTurn {
  public:
    virtual bool may_run() = 0;
    // Raises the event now, or once the turn comes.
    virtual void raise(std::string event, std::span<const Value> args) = 0;

  protected:
    ~CodeTurn() = default;
};

// Advances `instance` by one tick of `pattern`. The instance is the tick's
// own copy; the caller writes it back. False when the step stopped where
// program code would run without the turn: the instance holds what was done
// before, and a later call with the turn does the rest.
bool step_sprite_pattern(interp::ExecContext& ctx, CodeTurn& turn, BehaviorEngine* behaviors,
                         SpriteId id, PatternInstance& instance, const RuntimePattern& pattern);

// Ends a behaviour the pattern started and sends the sprite's new state.
void send_delete_behavior(interp::ExecContext& ctx, BehaviorEngine* behaviors, SpriteId id,
                          std::string_view name);

}  // namespace vezezavor::pattern
