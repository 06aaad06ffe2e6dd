// The per-sprite pattern step: WHEN conditions, DURATION and until-complete
// behaviour steps, and the sprite commands.

#include "pattern_step.hpp"

#include <cmath>
#include <limits>

#include "sprite_updates.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::pattern {
namespace {

namespace gfx = vozorode_protocol;
using Step = ast::PatternStep;
using Command = ast::PatternCommand;
using Mode = ast::PatternStepMode;

// The variable set to the sprite's id before each WHEN or DURATION expression is evaluated.
constexpr std::string_view kThisSprite = "THISSPRITE";

// Names inside steps are never evaluated: only a string literal names
// something.
std::string_view literal_text(const ast::Expr& expr) {
    // The view points into the expression's own string, so it stays valid as long as the pattern's
    // steps do.
    const auto* text = expr.get_if<ast::Expr::String>();
    return text ? std::string_view(text->value) : std::string_view();
}

void send(interp::ExecContext& ctx, gfx::GfxCommand command) {
    // Without a graphics bus the command is dropped; the result of the send is ignored.
    if (GraphicsBus* bus = ctx.graphics()) (void)bus->client().send(std::move(command));
}

// Turns a DURATION value into ticks: integers below 1, NaN and non-positive floats, and
// non-numbers give 0; floats are truncated (2.9 gives 2); floats too large for the type give its
// maximum.
std::uint64_t to_ticks(const Value& value) {
    if (value.is_integer())
        return value.as_integer() < 1 ? 0 : static_cast<std::uint64_t>(value.as_integer());
    if (value.is_float()) {
        const double d = value.as_float();
        if (std::isnan(d) || d <= 0.0) return 0;
        if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return 0;
}

bool is_when_step(const Step& step) {
    // A command counts as a WHEN step when it has a condition, a behaviour step when its mode is
    // When; any step that is not a command must be a behaviour, or `std::get` throws.
    if (const auto* command = std::get_if<Step::Command>(&step.node))
        return command->when.has_value();
    const auto& behavior = std::get<Step::Behavior>(step.node);
    return std::holds_alternative<Mode::When>(behavior.mode.node);
}

// Steps one sprite's instance through one tick, changing the instance it is given; it holds
// references only, so it must not outlive the call.
class SpriteStep {
  public:
    SpriteStep(interp::ExecContext& ctx, CodeTurn& turn, BehaviorEngine* behaviors, SpriteId id,
               PatternInstance& instance, const RuntimePattern& pattern)
        : ctx_(ctx),
          turn_(turn),
          behaviors_(behaviors),
          id_(id),
          instance_(instance),
          pattern_(pattern) {}

    // False when the step stopped before program code that has no turn.
    bool run() {
        run_until_code();
        return !waits_;
    }

  private:
    void run_until_code() {
        // WHEN conditions are evaluated first on every tick, before the current step moves on; a
        // command that stops processing, or a missing turn, ends the tick here.
        if (evaluate_when_conditions()) return;
        // An until-complete behaviour started on an earlier tick: the step moves on only once the
        // behaviour engine reports the behaviour completed.
        if (instance_.awaiting_completion) {
            const Step* step = current_step();
            if (!step) return;
            const auto* behavior = std::get_if<Step::Behavior>(&step->node);
            // When the current step is no longer an until-complete behaviour, the flag stays set
            // and the sprite does nothing this tick.
            if (!behavior || !std::holds_alternative<Mode::UntilComplete>(behavior->mode.node))
                return;
            const std::string_view name = literal_text(behavior->behavior);
            if (behaviors_ && behaviors_->is_behavior_completed(id_, name)) {
                send_delete_behavior(ctx_, behaviors_, id_, name);
                instance_.awaiting_completion = false;
                next_step();
                // `next_step` dropped the states of every step after the old one, so conditions
                // are evaluated again; a WHEN command whose condition already holds there counts
                // as newly true and fires.
                if (evaluate_when_conditions()) return;
            }
            // The behaviour has not completed yet, so the walk is skipped until a later tick.
            if (instance_.awaiting_completion) return;
        }
        walk();
    }

    // Before program code: without the turn the step stops here, with
    // nothing of what follows done.
    bool turn_for_code() {
        if (turn_.may_run()) return true;
        // Once set, `run` returns false and the caller steps the sprite again when the turn comes.
        waits_ = true;
        return false;
    }

    const Step* current_step() const {
        return instance_.step_index < pattern_.steps.size() ? &pattern_.steps[instance_.step_index]
                                                            : nullptr;
    }

    // Within one tick, WHEN steps are passed over because `evaluate_when_conditions` handles them,
    // commands run one after another, and the walk stops at the first behaviour step.
    void walk() {
        while (true) {
            const Step* step = current_step();
            if (!step) {
                // At the end of a looping pattern the instance rewinds, but step 0 first runs on
                // the next tick; a pattern that does not loop stays past its last step and does
                // nothing more.
                if (pattern_.is_loop) {
                    instance_.step_index = 0;
                    instance_.remaining_ticks = 0;
                    instance_.when_states.clear();
                    instance_.when_behaviors.clear();
                }
                return;
            }
            if (is_when_step(*step)) {
                ++instance_.step_index;
                continue;
            }
            if (const auto* command = std::get_if<Step::Command>(&step->node)) {
                // DISABLE and GOTOPATTERN stop processing without moving on; GOTOPATTERN has
                // already reset the step to 0 itself.
                if (execute_command(command->command)) return;
                ++instance_.step_index;
                continue;
            }
            const auto& behavior = std::get<Step::Behavior>(step->node);
            const std::string_view name = literal_text(behavior.behavior);
            if (std::holds_alternative<Mode::UntilComplete>(behavior.mode.node)) {
                if (instance_.awaiting_completion) return;
                start_behavior(name);
                // The step stays current; `run_until_code` checks for completion on the following
                // ticks.
                instance_.awaiting_completion = true;
                return;
            }
            // When and until-complete steps were handled above, so this step is a DURATION.
            run_duration_step(name, std::get<Mode::Duration>(behavior.mode.node).ticks);
            return;
        }
    }

    void run_duration_step(std::string_view name, const ast::Expr& duration) {
        // Zero remaining ticks marks a step that has not started: its behaviour starts and its
        // DURATION is evaluated only once.
        if (instance_.remaining_ticks == 0) {
            // Without the turn nothing is started, so a later attempt redoes the whole start.
            if (!turn_for_code()) return;
            start_behavior(name);
            set_this_sprite();
            const std::uint64_t ticks = to_ticks(exec::eval_expr(duration, ctx_));
            instance_.remaining_ticks = ticks;
            // A duration of 0 (for example DURATION -3) ends the step on the tick it started.
            if (ticks == 0) {
                end_step(name);
                return;
            }
        }
        // The starting tick counts as one: DURATION 3 leaves 2 after the first tick, 1 after the
        // second, and ends the step on the third.
        if (--instance_.remaining_ticks == 0) end_step(name);
    }

    void end_step(std::string_view name) {
        send_delete_behavior(ctx_, behaviors_, id_, name);
        next_step();
    }

    void next_step() {
        const std::size_t old = instance_.step_index;
        instance_.step_index = old + 1;
        // Keeps the states of steps up to and including the old index and drops those after it:
        // moving on from step 2 keeps steps 0 to 2 and forgets step 3 onward.
        instance_.when_states.erase(instance_.when_states.upper_bound(old),
                                    instance_.when_states.end());
    }

    void start_behavior(std::string_view name) {
        if (!behaviors_) return;
        (void)behaviors_->activate_behavior_with_params(
            id_, name, BehaviorEngine::BehaviorParams(instance_.params));
    }

    void set_this_sprite() {
        // The symbol is interned once, on the first call.
        static const ast::SymbolId symbol = ast::intern(kThisSprite);
        (void)ctx_.registry().set(symbol, Value(static_cast<std::int64_t>(id_)));
    }

    bool condition_holds(const ast::Expr& condition) {
        set_this_sprite();
        return exec::eval_expr(condition, ctx_).is_truthy();
    }

    // True when a command stopped the sprite's processing for this tick, or
    // the conditions wait for the turn. The first condition comes before
    // any change, so the step may stop there.
    bool evaluate_when_conditions() {
        // Every WHEN step in the pattern, wherever it stands, is checked on every tick in step
        // order.
        for (std::size_t i = 0; i < pattern_.steps.size(); ++i) {
            const Step& step = pattern_.steps[i];
            // When the turn fails at a later WHEN step, the earlier ones' effects stay, and on the
            // next attempt all of them are evaluated again from the first.
            if (is_when_step(step) && !turn_for_code()) return true;
            if (const auto* command = std::get_if<Step::Command>(&step.node)) {
                if (!command->when) continue;
                const bool holds = condition_holds(*command->when);
                const auto previous = instance_.when_states.find(i);
                const bool was_true =
                    previous != instance_.when_states.end() && previous->second == WhenState::True;
                // A WHEN command fires only when its condition goes from not true to true, its
                // first evaluation included; when it stops processing, its state is not recorded.
                if (!was_true && holds && execute_command(command->command)) return true;
                instance_.when_states[i] = holds ? WhenState::True : WhenState::False;
                continue;
            }
            const auto& behavior = std::get<Step::Behavior>(step.node);
            const auto* when = std::get_if<Mode::When>(&behavior.mode.node);
            if (!when) continue;
            const bool holds = condition_holds(when->condition);
            const auto previous = instance_.when_states.find(i);
            const bool known = previous != instance_.when_states.end();
            const bool was_true = known && previous->second == WhenState::True;
            // A WHEN behaviour acts only when its condition changes; the first evaluation always
            // records a state and starts the behaviour if the condition is true.
            if (known && was_true == holds) continue;
            if (holds) {
                const std::string_view name = literal_text(behavior.behavior);
                start_behavior(name);
                // Remembers the started behaviour, so the same one is stopped when the condition
                // turns false.
                instance_.when_behaviors.insert_or_assign(i, std::string(name));
                instance_.when_states[i] = WhenState::True;
            } else {
                if (was_true) {
                    const auto started = instance_.when_behaviors.find(i);
                    if (started != instance_.when_behaviors.end()) {
                        const std::string name = std::move(started->second);
                        instance_.when_behaviors.erase(started);
                        send_delete_behavior(ctx_, behaviors_, id_, name);
                    }
                }
                // A first evaluation that is false only records False; there is nothing to stop.
                instance_.when_states[i] = WhenState::False;
            }
        }
        return false;
    }

    // The sprite the step acts on, for the commands it sends: the program may
    // remove the sprite, and make another under its id, before they arrive.
    gfx::ForGeneration generation() const {
        // Without a behaviour engine the commands carry no generation.
        if (!behaviors_) return std::nullopt;
        return behaviors_->sprite_generation(id_);
    }

    // True when the sprite's processing stops for this tick.
    bool execute_command(const Command& command) {
        // The case numbers follow the order of the alternatives in the command's variant, as the
        // labels name them.
        switch (command.node.index()) {
            case 0: {  // SHOW
                const gfx::ForGeneration sprite = generation();
                if (behaviors_) behaviors_->set_sprite_visible(id_, true);
                send(ctx_, gfx::ShowSpriteCmd{id_, sprite});
                return false;
            }
            case 1: {  // HIDE
                const gfx::ForGeneration sprite = generation();
                if (behaviors_) behaviors_->set_sprite_visible(id_, false);
                send(ctx_, gfx::HideSpriteCmd{id_, sprite});
                return false;
            }
            case 2: {  // DISABLE: the pattern ends with its sprite.
                const std::uint32_t generation =
                    behaviors_ ? behaviors_->unregister_sprite(id_) : 0;
                send(ctx_, gfx::DisableSpriteCmd{id_, generation});
                // Tells the caller that the instance ends along with its sprite.
                instance_.ended = true;
                return true;
            }
            case 3:  // SOLID
                if (behaviors_) behaviors_->update_sprite_solid(id_, true);
                return false;
            case 4:  // GHOST
                if (behaviors_) behaviors_->update_sprite_solid(id_, false);
                return false;
            case 5: {  // FADE: the speed is not evaluated.
                const gfx::ForGeneration sprite = generation();
                // FADE sets the alpha straight to 0 in both the behaviour engine and the graphics
                // engine.
                if (behaviors_) behaviors_->update_sprite_alpha(id_, 0.0);
                send(ctx_, gfx::SetSpriteAlphaCmd{id_, 0.0f, sprite});
                return false;
            }
            case 6:  // RETAG
                if (behaviors_)
                    behaviors_->set_sprite_tag(
                        id_, std::string(literal_text(std::get<Command::Retag>(command.node).tag)));
                return false;
            case 7:  // GOTOPATTERN: takes effect from the next tick.
                // Only the name changes here; whether a pattern of that name is defined is not
                // checked.
                instance_.pattern_name =
                    std::string(literal_text(std::get<Command::GotoPattern>(command.node).name));
                instance_.step_index = 0;
                instance_.remaining_ticks = 0;
                instance_.awaiting_completion = false;
                instance_.when_states.clear();
                instance_.when_behaviors.clear();
                // Stops this tick, so the new pattern's first step runs on the next tick.
                return true;
            case 8: {  // BEVENT
                const Value sprite(static_cast<std::int64_t>(id_));
                // The event goes through the turn and carries the sprite's id as its only
                // argument.
                turn_.raise(std::string(literal_text(std::get<Command::Event>(command.node).name)),
                            std::span<const Value>(&sprite, 1));
                return false;
            }
        }
        return false;
    }

    interp::ExecContext& ctx_;
    CodeTurn& turn_;
    BehaviorEngine* behaviors_;
    SpriteId id_;
    PatternInstance& instance_;
    const RuntimePattern& pattern_;
    // Set once program code needed a turn it did not have.
    bool waits_ = false;
};

}  // namespace

void send_delete_behavior(interp::ExecContext& ctx, BehaviorEngine* behaviors, SpriteId id,
                          std::string_view name) {
    if (!behaviors) return;
    std::optional<behavior::SpriteUpdate> update = behaviors->deactivate_behavior(id, name);
    // A deactivation that gives back no update sends nothing to the graphics engine.
    if (!update) return;
    gfx::SpriteStateUpdateCmd command;
    // The command carries just the sprite's state after the behaviour is removed.
    command.updates.push_back(state_entry(*update));
    send(ctx, std::move(command));
}

bool step_sprite_pattern(interp::ExecContext& ctx, CodeTurn& turn, BehaviorEngine* behaviors,
                         SpriteId id, PatternInstance& instance, const RuntimePattern& pattern) {
    // True when the step ran as far as it goes this tick; false when the sprite must be stepped
    // again from where it stopped once the turn comes.
    return SpriteStep(ctx, turn, behaviors, id, instance, pattern).run();
}

}  // namespace vezezavor::pattern
