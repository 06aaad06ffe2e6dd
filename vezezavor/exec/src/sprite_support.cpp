// What the sprite, behaviour and pattern statements share: the sprite
// number conversion, the ownership check, the parameter map, the immediate
// forwarding of a sprite update and the BEHAVIOR and PATTERN attachments.

#include <fmt/format.h>

#include "executors_sprites.hpp"
#include "gfx_support.hpp"
#include "texts_sprites.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/behavior/state_entry.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/net_state/net_state.hpp"

namespace vezezavor::exec {

namespace gfx = vozorode_protocol;

// The value goes through to_size first, and the result is then cast to SpriteId.
SpriteId to_sprite_number(const Value& value) {
    return static_cast<SpriteId>(to_size(value));
}

// Callers check ctx.is_halted() after this call, as the BEHAVIOR and PATTERN code does after each
// eval_expr.
SpriteId eval_sprite_number(const ast::Expr& expr, ExecContext& ctx) {
    return to_sprite_number(eval_expr(expr, ctx));
}

// Returns true when the statement may change sprite id and false when it must be skipped. A halted
// context gives false with no report. A refused change reports a runtime error under keyword, with
// id placed in kNotOwnedMessage, and then returns false.
bool check_sprite_ownership(ExecContext& ctx, SpriteId id, std::string_view keyword) {
    if (ctx.is_halted()) return false;
    // Only a multiplayer session assigns sprites to players; a run without
    // one lets every statement change every sprite.
    const NetState* net = ctx.net_state();
    if (net == nullptr) return true;
    const bool multiplayer = ctx.is_multiplayer();
    // The host flag is only computed in a multiplayer run and stays false outside one.
    const bool host = multiplayer && net->is_host(ctx.player());
    if (net->sprite_ownership().can_modify(id, multiplayer, ctx.player(), host)) return true;
    interp::runtime_error(ctx, keyword, fmt::format(fmt::runtime(texts::kNotOwnedMessage), id),
                          texts::kNotOwnedHint);
    return false;
}

// Sends one update straight to the graphics service in a fixed order: one state command holding
// the single state entry, then a shader command per attachment, a parameter command per parameter
// update, and a shader-clearing command per detachment, each tagged with update.generation. For
// example, two attachments and one detachment give four sends. Results of send are discarded, and
// a null bus sends nothing.
void send_sprite_update(GraphicsBus* bus, const behavior::SpriteUpdate& update) {
    if (bus == nullptr) return;
    gfx::GfxServiceClient& client = bus->client();
    gfx::SpriteStateUpdateCmd states;
    states.updates.push_back(behavior::state_entry(update));
    (void)client.send(std::move(states));
    for (const behavior::ShaderAttachment& a : update.shader_attachments)
        (void)client.send(gfx::SetSpriteShaderCmd{
            update.id, a.shader, {{a.param, a.value}}, {}, update.generation});
    for (const behavior::ShaderParamUpdate& p : update.shader_param_updates)
        (void)client.send(gfx::UpdateSpriteShaderParamsCmd{
            update.id, {{p.param, p.value}}, 0, update.generation});
    // Only the number of detachments is used, and each one sends the same command with no shader
    // for the sprite.
    for (std::size_t i = 0; i < update.shader_detachments.size(); ++i)
        (void)client.send(
            gfx::SetSpriteShaderCmd{update.id, std::nullopt, {}, {}, update.generation});
}

// Assignments are evaluated in order, and a later one with the same name replaces the earlier. For
// example, speed = 1 then speed = 2 leaves speed at 2.
behavior::BehaviorParams eval_param_map(std::span<const ast::ParamAssignment> params,
                                        ExecContext& ctx) {
    behavior::BehaviorParams out;
    for (const ast::ParamAssignment& param : params)
        out.insert_or_assign(param.name, to_float_or_zero(eval_expr(param.value, ctx)));
    return out;
}

// The halt check comes after each name and parameter evaluation, so a halt during evaluation skips
// the change, and a missing engine also leaves the behaviours unchanged. Only a removal or the
// final branch, which clears without evaluating anything or checking for a halt, yields an update,
// and that update is forwarded at once. Activations send nothing here.
void apply_behavior_op(const ast::SpriteBehaviorOp& op, SpriteId id, ExecContext& ctx) {
    BehaviorEngine* engine = ctx.behavior_engine();
    std::optional<behavior::SpriteUpdate> ended;
    if (const auto* add = std::get_if<ast::SpriteBehaviorOp::Add>(&op.node)) {
        const std::string name = eval_expr(add->behavior, ctx).display_text();
        if (!ctx.is_halted() && engine) (void)engine->activate_behavior_with_params(id, name, {});
    } else if (const auto* with = std::get_if<ast::SpriteBehaviorOp::AddWithParams>(&op.node)) {
        const std::string name = eval_expr(with->behavior, ctx).display_text();
        behavior::BehaviorParams params = eval_param_map(with->params, ctx);
        if (!ctx.is_halted() && engine)
            (void)engine->activate_behavior_with_params(id, name, std::move(params));
    } else if (const auto* remove = std::get_if<ast::SpriteBehaviorOp::Remove>(&op.node)) {
        const std::string name = eval_expr(remove->behavior, ctx).display_text();
        if (!ctx.is_halted() && engine) ended = engine->deactivate_behavior(id, name);
    } else if (engine) {
        ended = engine->clear_behaviors(id);
    }
    if (ended) send_sprite_update(ctx.graphics(), *ended);
}

// Follows the shape of apply_behavior_op: names and parameters are evaluated before the halt
// check, a missing pattern control skips the change, and the final branch removes the pattern
// without a halt check. Nothing is forwarded to the graphics service here.
void apply_pattern_op(const ast::SpritePatternOp& op, SpriteId id, ExecContext& ctx) {
    interp::PatternControl* patterns = ctx.pattern_control();
    if (const auto* set = std::get_if<ast::SpritePatternOp::Set>(&op.node)) {
        const std::string name = eval_expr(set->pattern, ctx).display_text();
        if (!ctx.is_halted() && patterns) patterns->set_sprite_pattern(id, name);
    } else if (const auto* with = std::get_if<ast::SpritePatternOp::SetWithParams>(&op.node)) {
        const std::string name = eval_expr(with->pattern, ctx).display_text();
        behavior::BehaviorParams params = eval_param_map(with->params, ctx);
        if (!ctx.is_halted() && patterns)
            patterns->set_sprite_pattern_with_params(id, name, std::move(params));
    } else if (patterns) {
        patterns->remove_sprite_pattern(id);
    }
}

}  // namespace vezezavor::exec
