// One tick, in its fixed order: behaviours and their events, the sprite
// state sent to the graphics engine, expired particles, mutation variables,
// every sprite's pattern, render callbacks.

#include <cctype>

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

// Program code of one tick (handlers, WHEN and DURATION expressions, render
// SUBs, mutation variables) runs in one turn of the tick's context, taken
// where the first of it is about to run and given back when the tick ends:
// a tick without program code leaves the interpreter thread on its fast
// path.
void PatternEngine::tick_patterns(interp::ExecContext& ctx, bool main_tick) {
    struct TurnEnd {
        interp::ExecContext& ctx;
        ~TurnEnd() { ctx.end_turn(); }
    } turn_end{ctx};
    if (main_tick) tick_behaviors(ctx);
    tick_mutations(ctx);
    tick_sprite_patterns(ctx);
    if (main_tick) tick_render_callbacks(ctx);
    tick_player_events(ctx);
}

void PatternEngine::tick_behaviors(interp::ExecContext& ctx) {
    BehaviorEngine* behaviors = ctx.behavior_engine();
    if (!behaviors) return;
    behavior::TickOutput out;
    {
        std::lock_guard lock(tick_output_mutex_);
        out = std::move(tick_output_);
    }
    behaviors->tick_into(out);
    send_tick_output(ctx, out);
    std::lock_guard lock(tick_output_mutex_);
    tick_output_ = std::move(out);
}

void PatternEngine::send_tick_output(interp::ExecContext& ctx, behavior::TickOutput& out) {
    BehaviorEngine* behaviors = ctx.behavior_engine();

    for (const behavior::FrameEvent& event : out.events) {
        const Value args[] = {Value(static_cast<std::int64_t>(event.sprite)),
                              Value(static_cast<std::int64_t>(event.frame))};
        exec::exec_event_with_args(event_name(event.name, kFrameSuffix), args, ctx);
    }
    if (audio_) {
        while (true) {
            auto event = audio_->try_recv_event();
            if (!event || !*event) break;
            if (const auto* cue = (*event)->get_if<vaduvozovi_protocol::AudioEvent::Mp3Cue>()) {
                const Value time(static_cast<double>(cue->timestamp));
                exec::exec_event_with_args(event_name(cue->name, kCueSuffix),
                                           std::span<const Value>(&time, 1), ctx);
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

void PatternEngine::tick_mutations(interp::ExecContext& ctx) {
    BehaviorEngine* behaviors = ctx.behavior_engine();
    if (!behaviors) return;
    behaviors->tick_mutations(tick_count_.load());
    for (const std::string& name : behaviors->get_active_mutation_names()) {
        std::optional<std::vector<Coord2D>> coords = behaviors->get_mutation_coords(name);
        if (!coords) continue;
        if (!ctx.take_turn()) return;
        // A variable reassigned to anything else no longer follows the points.
        if (!ctx.get(name).is_mutation()) continue;
        (void)ctx.registry().set(name, Value(Mutation{std::move(*coords), name, true}));
    }
}

void PatternEngine::tick_sprite_patterns(interp::ExecContext& ctx) {
    // Player threads step their own sprites; the step itself runs one at a
    // time so that two threads never step the same instance.
    std::lock_guard step_lock(pattern_step_mutex_);
    std::vector<SpriteId> ids;
    {
        std::shared_lock lock(sprite_patterns_mutex_);
        ids.reserve(sprite_patterns_.size());
        for (const auto& [id, instance] : sprite_patterns_) ids.push_back(id);
    }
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
        pattern::step_sprite_pattern(ctx, behaviors, id, instance, *definition);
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

void PatternEngine::tick_render_callbacks(interp::ExecContext& ctx) {
    RenderManager* renders = ctx.render_manager();
    if (!renders) return;
    for (const auto& [name, args] : renders->get_all_callbacks())
        (void)exec::run_sub_on_this_thread(name, args, ctx);
}

// Players joining and leaving reach the program's JOIN handlers, and a host
// hand-over for this slot its host handlers, on this tick's thread. A
// handler whose SUB is missing or takes other arguments is skipped.
void PatternEngine::tick_player_events(interp::ExecContext& ctx) {
    NetState* net = ctx.net_state();
    if (!net || !ctx.is_multiplayer()) return;
    for (const PlayerEvent& event : net->get_pending_events(ctx.player())) {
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
