// One tick, in its fixed order: behaviours and their events, the sprite
// state sent to the graphics engine, expired particles, mutation variables,
// every sprite's pattern, render callbacks, network handlers; and the code
// of ticks that waited for the turn, in the same order.

#include <cctype>
#include <iterator>
#include <utility>

#include "pattern_step.hpp"
#include "sprite_updates.hpp"
#include "vaduvozovi_protocol/service.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/exec/events.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/net_state/net_state.hpp"
#include "vezezavor/pattern/pattern_engine.hpp"
#include "vezezavor/threads/event_manager.hpp"

namespace vezezavor {
namespace {

namespace gfx = vozorode_protocol;

constexpr std::string_view kFrameSuffix = "_FRAME";
constexpr std::string_view kCueSuffix = "_CUE";
constexpr std::string_view kJoinEvent = "JOIN";

std::string event_name(std::string_view name, std::string_view suffix) {
    std::string out;
    out.reserve(name.size() + suffix.size());
    for (const char c : name)
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    out.append(suffix);
    return out;
}

void send(gfx::GfxServiceClient* client, gfx::GfxCommand command) {
    if (client) (void)client->send(std::move(command));
}

}  // namespace

// Where a tick's program code goes: it runs now, in the context's turn, or
// joins the code that waits. A tick asks for the turn at its first program
// code, without waiting, and keeps a turn it got to its end. Without it,
// that code and every later one wait: code never runs ahead of code that
// waits.
class PatternEngine::Turn final : public pattern::CodeTurn {
  public:
    // `held`: the caller took the turn already.
    Turn(interp::ExecContext& ctx, pattern::WaitingCode& waiting, bool held)
        : ctx_(ctx), waiting_(waiting), held_(held), behind_(!held && !waiting.empty()) {}

    bool may_run() override {
        if (held_) return true;
        if (behind_) return false;
        held_ = ctx_.try_take_turn();
        behind_ = !held_;
        return held_;
    }

    // An event without a handler runs no program code and needs no turn.
    void raise(std::string event, std::span<const Value> args) override {
        if (!held_) {
            EventManager* events = ctx_.event_manager();
            if (!events || !events->get_handler(event)) return;
            if (!may_run()) {
                waiting_.events.push_back(
                    {std::move(event), std::vector<Value>(args.begin(), args.end())});
                return;
            }
        }
        exec::exec_event_with_args(event, args, ctx_);
    }

    pattern::WaitingCode& waiting() { return waiting_; }

  private:
    interp::ExecContext& ctx_;
    pattern::WaitingCode& waiting_;
    bool held_;
    bool behind_;
};

// A tick without program code leaves the interpreter thread on its fast
// path: the turn is asked for only where code is about to run, and given
// back when the tick ends.
void PatternEngine::tick_patterns(interp::ExecContext& ctx, bool main_tick,
                                  pattern::WaitingCode& waiting) {
    struct TurnEnd {
        interp::ExecContext& ctx;
        ~TurnEnd() { ctx.end_turn(); }
    } turn_end{ctx};
    // Sprites that waited are stepped again by this tick, from where they
    // stopped.
    waiting.sprites.clear();
    Turn turn(ctx, waiting, false);
    if (main_tick) tick_behaviors(ctx, turn);
    tick_mutations(ctx, turn);
    tick_sprite_patterns(ctx, turn);
    if (main_tick) {
        RenderManager* renders = ctx.render_manager();
        if (renders && !renders->empty()) {
            if (turn.may_run()) {
                run_render_callbacks(ctx);
            } else {
                waiting.render = true;
            }
        }
    }
    tick_player_events(ctx, turn);
    // The answer may have come while the tick went on.
    if (!waiting.empty() && ctx.try_take_turn()) run_waiting_code(ctx, waiting);
}

// In the order of a tick; the events of the waiting steps go out at once.
void PatternEngine::run_waiting_code(interp::ExecContext& ctx, pattern::WaitingCode& waiting) {
    Turn turn(ctx, waiting, true);
    const std::vector<pattern::WaitingEvent> events = std::exchange(waiting.events, {});
    for (const pattern::WaitingEvent& event : events)
        exec::exec_event_with_args(event.name, event.args, ctx);
    if (std::exchange(waiting.mutations, false)) {
        if (BehaviorEngine* behaviors = ctx.behavior_engine())
            set_mutation_variables(ctx, behaviors->get_active_mutation_names());
    }
    step_sprite_patterns(ctx, std::exchange(waiting.sprites, {}), turn);
    if (std::exchange(waiting.render, false)) run_render_callbacks(ctx);
    run_player_events(ctx, std::exchange(waiting.player_events, {}));
}

void PatternEngine::tick_behaviors(interp::ExecContext& ctx, Turn& turn) {
    BehaviorEngine* behaviors = ctx.behavior_engine();
    if (!behaviors) return;
    behavior::TickOutput out;
    {
        std::lock_guard lock(tick_output_mutex_);
        out = std::move(tick_output_);
    }
    behaviors->tick_into(out);
    send_tick_output(ctx, out, turn);
    std::lock_guard lock(tick_output_mutex_);
    tick_output_ = std::move(out);
}

void PatternEngine::send_tick_output(interp::ExecContext& ctx, behavior::TickOutput& out,
                                     Turn& turn) {
    BehaviorEngine* behaviors = ctx.behavior_engine();

    for (const behavior::FrameEvent& event : out.events) {
        const Value args[] = {Value(static_cast<std::int64_t>(event.sprite)),
                              Value(static_cast<std::int64_t>(event.frame))};
        turn.raise(event_name(event.name, kFrameSuffix), args);
    }
    if (audio_) {
        while (true) {
            auto event = audio_->try_recv_event();
            if (!event || !*event) break;
            if (const auto* cue = (*event)->get_if<vaduvozovi_protocol::AudioEvent::Mp3Cue>()) {
                const Value time(static_cast<double>(cue->timestamp));
                turn.raise(event_name(cue->name, kCueSuffix), std::span<const Value>(&time, 1));
            }
        }
    }

    GraphicsBus* bus = ctx.graphics();
    gfx::GfxServiceClient* client = bus ? &bus->client() : nullptr;
    if (!out.updates.empty()) {
        gfx::SpriteStateUpdateCmd states;
        states.updates.reserve(out.updates.size());
        for (const behavior::SpriteUpdate& update : out.updates) {
            for (const behavior::ShaderAttachment& a : update.shader_attachments)
                send(client, gfx::SetSpriteShaderCmd{
                                 update.id, a.shader, {{a.param, a.value}}, {}, update.generation});
            for (const behavior::ShaderParamUpdate& p : update.shader_param_updates)
                send(client, gfx::UpdateSpriteShaderParamsCmd{
                                 update.id, {{p.param, p.value}}, 0, update.generation});
            for (std::size_t i = 0; i < update.shader_detachments.size(); ++i)
                send(client,
                     gfx::SetSpriteShaderCmd{update.id, std::nullopt, {}, {}, update.generation});
            states.updates.push_back(pattern::state_entry(update));
        }
        send(client, std::move(states));
    }
    for (const auto& [id, generation] : out.expired) {
        send(client, gfx::DisableSpriteCmd{id, generation});
        // The particle's pattern ends with it, unless the id was taken again
        // in the meantime.
        std::unique_lock lock(sprite_patterns_mutex_);
        if (!behaviors->get_sprite_pos(id)) sprite_patterns_.erase(id);
    }
}

void PatternEngine::tick_mutations(interp::ExecContext& ctx, Turn& turn) {
    BehaviorEngine* behaviors = ctx.behavior_engine();
    if (!behaviors) return;
    behaviors->tick_mutations(tick_count_.load());
    const std::vector<std::string> names = behaviors->get_active_mutation_names();
    if (names.empty()) return;
    if (turn.may_run()) {
        set_mutation_variables(ctx, names);
    } else {
        turn.waiting().mutations = true;
    }
}

void PatternEngine::set_mutation_variables(interp::ExecContext& ctx,
                                           const std::vector<std::string>& names) {
    BehaviorEngine* behaviors = ctx.behavior_engine();
    for (const std::string& name : names) {
        std::optional<std::vector<Coord2D>> coords = behaviors->get_mutation_coords(name);
        if (!coords) continue;
        // A variable reassigned to anything else no longer follows the points.
        if (!ctx.get(name).is_mutation()) continue;
        (void)ctx.registry().set(name, Value(Mutation{std::move(*coords), name, true}));
    }
}

void PatternEngine::tick_sprite_patterns(interp::ExecContext& ctx, Turn& turn) {
    std::vector<SpriteId> ids;
    {
        std::shared_lock lock(sprite_patterns_mutex_);
        ids.reserve(sprite_patterns_.size());
        for (const auto& [id, instance] : sprite_patterns_) ids.push_back(id);
    }
    step_sprite_patterns(ctx, ids, turn);
}

// A step that stopped before program code without the turn is written back
// with what it did, and its sprite waits for the turn.
void PatternEngine::step_sprite_patterns(interp::ExecContext& ctx, const std::vector<SpriteId>& ids,
                                         Turn& turn) {
    // Player threads step their own sprites; the step itself runs one at a
    // time so that two threads never step the same instance.
    std::lock_guard step_lock(pattern_step_mutex_);
    const auto range = ctx.player_sprite_range();
    BehaviorEngine* behaviors = ctx.behavior_engine();
    for (const SpriteId id : ids) {
        if (range && (id < range->first || id > range->second)) continue;
        PatternInstance instance;
        {
            std::shared_lock lock(sprite_patterns_mutex_);
            const auto found = sprite_patterns_.find(id);
            if (found == sprite_patterns_.end()) continue;
            instance = found->second;
        }
        const std::shared_ptr<const RuntimePattern> definition =
            find_definition(instance.pattern_name);
        if (!definition) continue;
        // User code (WHEN, DURATION, BEVENT) runs here with no table locked.
        const bool done =
            pattern::step_sprite_pattern(ctx, turn, behaviors, id, instance, *definition);
        if (!done) turn.waiting().sprites.push_back(id);
        std::unique_lock lock(sprite_patterns_mutex_);
        const auto found = sprite_patterns_.find(id);
        if (found == sprite_patterns_.end() || found->second.generation != instance.generation)
            continue;
        if (instance.ended) {
            sprite_patterns_.erase(found);
        } else {
            found->second = std::move(instance);
        }
    }
}

void PatternEngine::run_render_callbacks(interp::ExecContext& ctx) {
    RenderManager* renders = ctx.render_manager();
    if (!renders) return;
    for (const auto& [name, args] : renders->get_all_callbacks())
        (void)exec::run_sub_on_this_thread(name, args, ctx);
}

void PatternEngine::tick_player_events(interp::ExecContext& ctx, Turn& turn) {
    NetState* net = ctx.net_state();
    if (!net || !ctx.is_multiplayer()) return;
    std::vector<PlayerEvent> events = net->get_pending_events(ctx.player());
    if (events.empty()) return;
    if (turn.may_run()) {
        run_player_events(ctx, events);
        return;
    }
    std::vector<PlayerEvent>& waiting = turn.waiting().player_events;
    waiting.insert(waiting.end(), std::make_move_iterator(events.begin()),
                   std::make_move_iterator(events.end()));
}

// Players joining and leaving reach the program's JOIN handlers, and a host
// hand-over for this slot its host handlers, on this tick's thread. A
// handler whose SUB is missing or takes other arguments is skipped.
void PatternEngine::run_player_events(interp::ExecContext& ctx,
                                      const std::vector<PlayerEvent>& events) {
    NetState* net = ctx.net_state();
    if (!net) return;
    for (const PlayerEvent& event : events) {
        if (const auto* host = std::get_if<player_event::Host>(&event)) {
            if (host->slot != ctx.player()) continue;
            for (const HostHandler& handler : net->get_host_handlers())
                (void)exec::run_sub_on_this_thread(handler.sub, {}, ctx);
            continue;
        }
        const auto* joined = std::get_if<player_event::Joined>(&event);
        const auto* left = std::get_if<player_event::Left>(&event);
        const std::uint8_t slot = joined ? joined->slot : left->slot;
        Object player;
        if (std::optional<PlayerInfo> info = net->get_player(slot)) {
            player = PlayerInfo::to_object(*info);
        } else {
            player.set("SLOT", Value(static_cast<std::int64_t>(slot)));
            if (left) player.set("NAME$", Value(left->name));
        }
        player.set("JOINED", Value(joined ? 1 : 0));
        const Value argument(std::move(player));
        for (const PlayerHandler& handler : net->get_player_handlers(kJoinEvent))
            (void)exec::run_sub_on_this_thread(handler.sub, std::span<const Value>(&argument, 1),
                                               ctx);
    }
}

}  // namespace vezezavor
