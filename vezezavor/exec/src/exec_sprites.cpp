// The sprite statements: SET SPRITE in its creating and modifying forms,
// MOVE, HIDE, SHOW, ENABLE and DISABLE SPRITE, the TAG, META and PARENT
// forms, SPRITE RESET and EMITPARTICLE.
//
// The behaviour engine holds the interpreter's record of every sprite; each
// statement writes there first and then tells the graphics engine, inside
// an automatic frame where the command draws. The tick thread may step the
// sprite between two operations of one statement.

#include <fmt/format.h>

#include "executors_sprites.hpp"
#include "gfx_support.hpp"
#include "texts_sprites.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

namespace gfx = vozorode_protocol;

// The first expression is evaluated before the second, each through to_scale.
gfx::Vec2f eval_pair(const ast::ExprPair& pair, ExecContext& ctx) {
    const float first = to_scale(eval_expr(pair.first, ctx));
    const float second = to_scale(eval_expr(pair.second, ctx));
    return {first, second};
}

gfx::BBox eval_bbox(const ast::ExprQuad& quad, ExecContext& ctx) {
    gfx::BBox box;
    // Corners are evaluated in written order as x1, y1, x2, y2.
    box.x1 = to_scale(eval_expr(quad[0], ctx));
    box.y1 = to_scale(eval_expr(quad[1], ctx));
    box.x2 = to_scale(eval_expr(quad[2], ctx));
    box.y2 = to_scale(eval_expr(quad[3], ctx));
    return box;
}

// Frames are numbered from 1 in the program and from 0 in the engines.
std::uint32_t engine_frame(std::uint32_t written) {
    // Both 0 and 1 give frame 0, and a written 4 gives 3. The test keeps 0 from wrapping to the
    // largest uint32.
    return written > 0 ? written - 1 : 0;
}

// The drawing modifiers of the creating form, all evaluated before any is
// applied.
struct DrawModifiers {
    // Each member stays empty when its modifier is not written.
    std::optional<float> alpha;
    std::optional<gfx::Vec2f> scale;
    std::optional<gfx::Vec2f> scale_to;
    std::optional<float> rotate;
    std::optional<gfx::Vec2f> rotate_origin;
    std::optional<gfx::Layer> layer;
    std::optional<std::int32_t> z_order;
    std::optional<gfx::BBox> bbox;
};

DrawModifiers eval_draw_modifiers(const ast::SpriteModifiers& m, ExecContext& ctx) {
    // Modifiers are evaluated in a fixed order with no halt check between them; each caller checks
    // afterwards.
    DrawModifiers d;
    if (m.alpha) d.alpha = to_scale(eval_expr(*m.alpha, ctx));
    if (m.scale) d.scale = eval_pair(*m.scale, ctx);
    if (m.scale_to) d.scale_to = eval_pair(*m.scale_to, ctx);
    if (m.rotate) {
        d.rotate = to_scale(eval_expr(m.rotate->angle, ctx));
        // The origin is evaluated only when a rotation is written.
        if (m.rotate->origin) d.rotate_origin = eval_pair(*m.rotate->origin, ctx);
    }
    // The layer number goes through to_size and is then cast to the engine's layer type.
    if (m.layer) d.layer = static_cast<gfx::Layer>(to_size(eval_expr(*m.layer, ctx)));
    if (m.z_order) d.z_order = to_palette_index(eval_expr(*m.z_order, ctx));
    if (m.bbox) d.bbox = eval_bbox(*m.bbox, ctx);
    return d;
}

// RESET: the look back to rest, behaviours and pattern ended. The
// behaviours' closing update is not sent: the command that follows carries
// the sprite's whole look.
void reset_look(SpriteId id, ExecContext& ctx) {
    if (BehaviorEngine* engine = ctx.behavior_engine()) {
        // Only the engine's record is reset here; the callers set the matching values in their own
        // commands.
        engine->update_sprite_alpha(id, 1.0);
        engine->update_sprite_scale(id, 1.0, 1.0);
        engine->update_sprite_rotation(id, 0.0);
        engine->update_sprite_flip(id, false, false);
        (void)engine->clear_behaviors(id);
    }
    // The pattern is removed even when there is no behaviour engine.
    if (interp::PatternControl* patterns = ctx.pattern_control())
        patterns->remove_sprite_pattern(id);
}

void apply_tag(const std::optional<ast::Expr>& tag, SpriteId id, ExecContext& ctx) {
    // With no tag written, the sprite's existing tag is left as it is.
    if (!tag) return;
    std::string text = eval_expr(*tag, ctx).display_text();
    // The halt is checked after evaluation, so an expression that halts sets no tag.
    if (ctx.is_halted()) return;
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->set_sprite_tag(id, std::move(text));
}

void apply_cap(const std::optional<ast::VelocityCap>& cap, bool acceleration, SpriteId id,
               ExecContext& ctx) {
    if (!cap) return;
    // Both axes stay empty unless the cap is the Limit form, so any other form hands the engine
    // empty values for x and y.
    std::optional<double> cap_x;
    std::optional<double> cap_y;
    if (const auto* limit = std::get_if<ast::VelocityCap::Limit>(&cap->node)) {
        cap_x = to_float_or_zero(eval_expr(limit->x, ctx));
        cap_y = to_float_or_zero(eval_expr(limit->y, ctx));
    }
    BehaviorEngine* engine = ctx.behavior_engine();
    if (ctx.is_halted() || !engine) return;
    // The flag chooses between the acceleration limit and the velocity limit of the same record.
    if (acceleration) {
        engine->update_sprite_max_acceleration(id, cap_x, cap_y);
    } else {
        engine->update_sprite_max_velocity(id, cap_x, cap_y);
    }
}

void apply_parent(const std::optional<ast::Expr>& parent, SpriteId id, ExecContext& ctx) {
    std::optional<SpriteId> parent_id;
    // With no parent expression, the engine is given an empty parent.
    if (parent) parent_id = eval_sprite_number(*parent, ctx);
    if (ctx.is_halted()) return;
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->set_sprite_parent(id, parent_id);
}

// What both forms apply after the drawing modifiers, in this order.
void apply_sprite_logic(const ast::SpriteModifiers& m, SpriteId id, ExecContext& ctx) {
    // Tag and caps check for a halt themselves. The later steps are skipped once any earlier one
    // has halted.
    apply_tag(m.tag, id, ctx);
    apply_cap(m.max_velocity, false, id, ctx);
    apply_cap(m.max_acceleration, true, id, ctx);
    if (m.behavior && !ctx.is_halted()) apply_behavior_op(*m.behavior, id, ctx);
    if (m.pattern && !ctx.is_halted()) apply_pattern_op(*m.pattern, id, ctx);
    if (m.parent && !ctx.is_halted()) apply_parent(*m.parent, id, ctx);
}

// Sprite number and ownership check; none when the statement ends there.
std::optional<SpriteId> owned_sprite(const ast::Expr& sprite, std::string_view keyword,
                                     ExecContext& ctx) {
    const SpriteId id = eval_sprite_number(sprite, ctx);
    // When the ownership check refuses, nothing beyond the sprite number has been evaluated.
    if (!check_sprite_ownership(ctx, id, keyword)) return std::nullopt;
    return id;
}

}  // namespace

void exec_set_sprite(const ast::Stmt::SetSprite& s, ExecContext& ctx) {
    const std::optional<SpriteId> owned = owned_sprite(s.sprite, texts::kSetSpriteKeyword, ctx);
    if (!owned) return;
    const SpriteId id = *owned;
    gfx::SetSpriteCmd cmd;
    cmd.id = id;
    // Expressions run in written order: x, y, image, frame, the drawing modifiers, then LOCATION.
    cmd.x = to_scale(eval_expr(s.x, ctx));
    cmd.y = to_scale(eval_expr(s.y, ctx));
    cmd.texture = eval_expr(s.image, ctx).display_text();
    if (s.frame) cmd.frame = engine_frame(to_size(eval_expr(*s.frame, ctx)));
    const ast::SpriteModifiers& m = s.modifiers;
    // The drawing modifiers are evaluated before LOCATION, although LOCATION is applied first
    // below.
    const DrawModifiers d = eval_draw_modifiers(m, ctx);
    std::optional<gfx::Vec2f> location;
    if (m.location) location = eval_pair(*m.location, ctx);
    // There is one halt check after all evaluation, and nothing is written to either engine before
    // it, so a failing expression changes nothing.
    if (ctx.is_halted()) return;

    BehaviorEngine* engine = ctx.behavior_engine();
    // When update_sprite returns true, the command copies the record's visibility, or stays hidden
    // if no state comes back. Otherwise the sprite is registered and tracked by the scene.
    if (engine && engine->update_sprite(id, cmd.texture, cmd.frame, cmd.x, cmd.y)) {
        const std::optional<behavior::SpriteState> state = engine->get_sprite_state(id);
        cmd.visible = state && state->visible;
    } else {
        // A new sprite starts hidden until SHOW SPRITE.
        if (engine) engine->register_sprite(id, cmd.texture, cmd.frame, cmd.x, cmd.y);
        // Scene tracking happens even without a behaviour engine.
        ctx.scene_track_sprite(id);
    }
    // RESET, LOCATION and the sprite logic act here as in the modifying
    // form; RESET comes first so that the modifiers written with it win.
    if (m.reset) {
        reset_look(id, ctx);
        // Flips are not set here, because the command takes them from the statement further below.
        cmd.alpha = 1.0f;
        cmd.scale = gfx::Vec2f{1.0f, 1.0f};
        cmd.rotate = 0.0f;
    }
    if (location) {
        if (engine) engine->update_sprite_position(id, location->x, location->y);
        // LOCATION replaces the x and y evaluated at the start of the statement.
        cmd.x = location->x;
        cmd.y = location->y;
    }
    if (engine) {
        // The record is written before the command is sent, and only for modifiers that were
        // written.
        if (m.solid) engine->update_sprite_solid(id, true);
        if (d.alpha) engine->update_sprite_alpha(id, *d.alpha);
        if (d.scale) engine->update_sprite_scale(id, d.scale->x, d.scale->y);
        if (d.rotate) engine->update_sprite_rotation(id, *d.rotate);
        if (d.rotate_origin)
            engine->update_sprite_rotate_origin(id, d.rotate_origin->x, d.rotate_origin->y);
        if (m.flip_x || m.flip_y) engine->update_sprite_flip(id, m.flip_x, m.flip_y);
        if (d.layer) engine->update_sprite_layer(id, *d.layer);
    }
    // The sprite logic runs after the drawing modifiers reach the record, and a halt inside it
    // stops the command.
    apply_sprite_logic(m, id, ctx);
    if (ctx.is_halted()) return;

    // Alpha, scale and rotation override the reset values only when written. The remaining fields
    // are copied as they are, empty or false when not written.
    if (d.alpha) cmd.alpha = d.alpha;
    if (d.scale) cmd.scale = d.scale;
    if (d.rotate) cmd.rotate = d.rotate;
    cmd.rotate_origin = d.rotate_origin;
    cmd.scale_to = d.scale_to;
    cmd.z_order = d.z_order;
    cmd.bbox = d.bbox;
    cmd.layer = d.layer;
    cmd.flip_x = m.flip_x;
    cmd.flip_y = m.flip_y;
    cmd.solid = m.solid;
    // The command goes out only after both the record and the sprite logic are up to date.
    send_in_auto_frame(ctx, std::move(cmd));
}

void exec_update_sprite(const ast::Stmt::UpdateSprite& s, ExecContext& ctx) {
    // The modifying form reports under the same keyword as the creating form.
    const std::optional<SpriteId> owned = owned_sprite(s.sprite, texts::kSetSpriteKeyword, ctx);
    if (!owned) return;
    const SpriteId id = *owned;
    BehaviorEngine* engine = ctx.behavior_engine();
    const std::optional<behavior::SpriteState> state =
        engine ? engine->get_sprite_state(id) : std::nullopt;
    // Modifying needs an existing record, so with no behaviour engine this always fails.
    if (!state) {
        interp::runtime_error(ctx, texts::kSetSpriteKeyword,
                              fmt::format(fmt::runtime(texts::kModifyMissingMessage), id),
                              texts::kModifyMissingHint);
        return;
    }
    gfx::SetSpriteCmd cmd;
    cmd.id = id;
    // The command starts as a full copy of the record, so the engine receives the sprite's whole
    // look and not just the changes.
    cmd.texture = state->texture;
    cmd.frame = state->frame;
    cmd.x = static_cast<float>(state->x);
    cmd.y = static_cast<float>(state->y);
    cmd.flip_x = state->flip_x;
    cmd.flip_y = state->flip_y;
    cmd.layer = state->layer;
    cmd.solid = state->solid;
    cmd.visible = state->visible;
    cmd.alpha = static_cast<float>(state->alpha);
    cmd.scale = gfx::Vec2f{static_cast<float>(state->scale_x), static_cast<float>(state->scale_y)};
    cmd.rotate = static_cast<float>(state->rotation);

    const ast::SpriteModifiers& m = s.modifiers;
    // Unlike the creating form, RESET here also clears both flips in the command.
    if (m.reset) {
        reset_look(id, ctx);
        cmd.alpha = 1.0f;
        cmd.scale = gfx::Vec2f{1.0f, 1.0f};
        cmd.rotate = 0.0f;
        cmd.flip_x = false;
        cmd.flip_y = false;
    }
    if (m.location) {
        // Each modifier is evaluated, checked for a halt and written to the record at once. A halt
        // in a later one therefore keeps the earlier record changes but sends no command.
        const gfx::Vec2f p = eval_pair(*m.location, ctx);
        if (ctx.is_halted()) return;
        // engine is not null here, since the state came from it.
        engine->update_sprite_position(id, p.x, p.y);
        cmd.x = p.x;
        cmd.y = p.y;
    }
    if (m.alpha) {
        const float alpha = to_scale(eval_expr(*m.alpha, ctx));
        if (ctx.is_halted()) return;
        engine->update_sprite_alpha(id, alpha);
        cmd.alpha = alpha;
    }
    if (m.scale) {
        const gfx::Vec2f scale = eval_pair(*m.scale, ctx);
        if (ctx.is_halted()) return;
        engine->update_sprite_scale(id, scale.x, scale.y);
        cmd.scale = scale;
    }
    // SCALE TO, Z order and the bounding box go into the command only; the record is not changed.
    if (m.scale_to) cmd.scale_to = eval_pair(*m.scale_to, ctx);
    if (m.rotate) {
        const float angle = to_scale(eval_expr(m.rotate->angle, ctx));
        if (ctx.is_halted()) return;
        engine->update_sprite_rotation(id, angle);
        cmd.rotate = angle;
        if (m.rotate->origin) {
            const gfx::Vec2f origin = eval_pair(*m.rotate->origin, ctx);
            if (ctx.is_halted()) return;
            engine->update_sprite_rotate_origin(id, origin.x, origin.y);
            cmd.rotate_origin = origin;
        }
    }
    if (m.flip_x || m.flip_y) {
        engine->update_sprite_flip(id, m.flip_x, m.flip_y);
        cmd.flip_x = m.flip_x;
        cmd.flip_y = m.flip_y;
    }
    if (m.layer) {
        const auto layer = static_cast<gfx::Layer>(to_size(eval_expr(*m.layer, ctx)));
        if (ctx.is_halted()) return;
        engine->update_sprite_layer(id, layer);
        cmd.layer = layer;
    }
    if (m.z_order) cmd.z_order = to_palette_index(eval_expr(*m.z_order, ctx));
    if (m.solid) {
        cmd.solid = true;
        engine->update_sprite_solid(id, true);
    }
    if (m.bbox) cmd.bbox = eval_bbox(*m.bbox, ctx);
    // This check also covers the three evaluations above that are not checked on their own.
    if (ctx.is_halted()) return;
    apply_sprite_logic(m, id, ctx);
    if (ctx.is_halted()) return;
    send_in_auto_frame(ctx, std::move(cmd));
}

void exec_move_sprite(const ast::Stmt::MoveSprite& s, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(s.sprite, texts::kMoveSpriteKeyword, ctx);
    if (!id) return;
    // Both coordinates are evaluated before the halt check, so a failure moves nothing.
    const float x = to_scale(eval_expr(s.x, ctx));
    const float y = to_scale(eval_expr(s.y, ctx));
    if (ctx.is_halted()) return;
    // The record is updated only when a behaviour engine is attached; the command is sent either
    // way.
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->update_sprite_position(*id, x, y);
    send_in_auto_frame(ctx, gfx::MoveSpriteCmd{*id, x, y});
}

void exec_hide_sprite(const ast::Expr& sprite, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(sprite, texts::kHideSpriteKeyword, ctx);
    if (!id) return;
    // The record's visibility is changed before the command is sent, here and in SHOW.
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->set_sprite_visible(*id, false);
    send_in_auto_frame(ctx, gfx::HideSpriteCmd{*id});
}

void exec_show_sprite(const ast::Expr& sprite, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(sprite, texts::kShowSpriteKeyword, ctx);
    if (!id) return;
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->set_sprite_visible(*id, true);
    send_in_auto_frame(ctx, gfx::ShowSpriteCmd{*id});
}

void exec_enable_sprite(const ast::Expr& sprite, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(sprite, texts::kEnableSpriteKeyword, ctx);
    if (!id) return;
    // Unlike MOVE, HIDE and SHOW, this goes through send_or_report under the statement's keyword.
    send_or_report(ctx, texts::kEnableSpriteKeyword, gfx::EnableSpriteCmd{*id});
}

void exec_disable_sprite(const ast::Expr& sprite, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(sprite, texts::kDisableSpriteKeyword, ctx);
    if (!id) return;
    BehaviorEngine* engine = ctx.behavior_engine();
    // The generation returned by unregistering goes with the command; without an engine it is 0.
    const std::uint32_t generation = engine ? engine->unregister_sprite(*id) : 0;
    send_or_report(ctx, texts::kDisableSpriteKeyword, gfx::DisableSpriteCmd{*id, generation});
}

void exec_set_sprite_tag(const ast::Stmt::SetSpriteTag& s, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(s.sprite, texts::kSetSpriteTagKeyword, ctx);
    if (!id) return;
    apply_tag(s.tag, *id, ctx);
}

void exec_set_sprite_meta(const ast::Stmt::SetSpriteMeta& s, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(s.sprite, texts::kSetSpriteMetaKeyword, ctx);
    if (!id) return;
    std::optional<std::string> key;
    // The key, when written, is evaluated before the value; with no key, the engine receives an
    // empty key.
    if (s.key) key = eval_expr(*s.key, ctx).display_text();
    Value value = eval_expr(s.value, ctx);
    if (ctx.is_halted()) return;
    if (BehaviorEngine* engine = ctx.behavior_engine())
        engine->set_sprite_meta(*id, std::move(key), std::move(value));
}

void exec_set_sprite_parent(const ast::Stmt::SetSpriteParent& s, ExecContext& ctx) {
    const std::optional<SpriteId> id = owned_sprite(s.sprite, texts::kSetSpriteParentKeyword, ctx);
    if (!id) return;
    apply_parent(s.parent, *id, ctx);
}

void exec_sprite_reset(const ast::Expr& sprite, ExecContext& ctx) {
    const std::optional<SpriteId> owned = owned_sprite(sprite, texts::kSpriteResetKeyword, ctx);
    if (!owned) return;
    const SpriteId id = *owned;
    BehaviorEngine* engine = ctx.behavior_engine();
    const std::optional<behavior::SpriteState> state =
        engine ? engine->get_sprite_state(id) : std::nullopt;
    if (!state) {
        interp::runtime_error(ctx, texts::kSpriteResetKeyword,
                              fmt::format(fmt::runtime(texts::kResetMissingMessage), id),
                              texts::kResetMissingHint);
        return;
    }
    // Unlike RESET in SET SPRITE, this resets physics and sends the behaviours' closing update.
    engine->reset_sprite_physics(id);
    if (const std::optional<behavior::SpriteUpdate> ended = engine->clear_behaviors(id))
        send_sprite_update(ctx.graphics(), *ended);
    if (interp::PatternControl* patterns = ctx.pattern_control())
        patterns->remove_sprite_pattern(id);

    // The command keeps the stored alpha, scale, layer and visibility, and zeroes only the
    // rotation.
    gfx::SetSpriteCmd cmd;
    cmd.id = id;
    cmd.texture = state->texture;
    cmd.frame = state->frame;
    cmd.x = static_cast<float>(state->x);
    cmd.y = static_cast<float>(state->y);
    cmd.alpha = static_cast<float>(state->alpha);
    cmd.scale = gfx::Vec2f{static_cast<float>(state->scale_x), static_cast<float>(state->scale_y)};
    cmd.layer = state->layer;
    cmd.visible = state->visible;
    cmd.solid = state->solid;
    cmd.rotate = 0.0f;
    send_in_auto_frame(ctx, std::move(cmd));
}

void exec_emit_particle(const ast::Stmt::EmitParticle& s, ExecContext& ctx) {
    const Value position = eval_expr(s.position, ctx);
    double x = 0.0;
    double y = 0.0;
    // A position that is not a coordinate places the particle at 0, 0, and one with a single
    // component gets y 0.
    if (position.is_coordinate()) {
        const std::vector<double>& c = position.as_coordinate().components;
        if (!c.empty()) x = c[0];
        if (c.size() > 1) y = c[1];
    }
    std::string image = eval_expr(s.image, ctx).display_text();
    std::string tag = eval_expr(s.tag, ctx).display_text();
    const std::string pattern = eval_expr(s.behavior, ctx).display_text();
    const std::uint32_t life = to_size(eval_expr(s.ticks_to_live, ctx));
    // Without a LAYER, the particle goes on the context's current layer.
    const gfx::Layer layer = s.layer
                                 ? static_cast<gfx::Layer>(eval_expr(*s.layer, ctx).to_integer())
                                 : ctx.get_current_layer();
    behavior::BehaviorParams params = eval_param_map(s.params, ctx);
    BehaviorEngine* engine = ctx.behavior_engine();
    // All expressions run before this check, so a halt or a missing engine creates no particle.
    if (ctx.is_halted() || !engine) return;

    // The engine creates the particle and returns its id.
    const std::optional<SpriteId> id =
        engine->emit_particle(image, tag, life, s.solid, layer, x, y);
    // When the engine gives no id, no command is sent and no tag or pattern is set.
    if (!id) return;
    gfx::SetSpriteCmd cmd;
    cmd.id = *id;
    cmd.texture = std::move(image);
    cmd.x = static_cast<float>(x);
    cmd.y = static_cast<float>(y);
    cmd.frame = 0;
    cmd.alpha = 1.0f;
    cmd.scale = gfx::Vec2f{1.0f, 1.0f};
    cmd.rotate = 0.0f;
    cmd.layer = layer;
    cmd.visible = true;
    cmd.solid = s.solid;
    // The particle lives in the engine whether or not the frame opened, so
    // its tag and pattern are set either way.
    send_in_auto_frame(ctx, std::move(cmd));
    // An empty tag text sets no tag.
    if (!tag.empty()) engine->set_sprite_tag(*id, std::move(tag));
    if (pattern.empty()) return;
    interp::PatternControl* patterns = ctx.pattern_control();
    if (!patterns) return;
    // Without parameters, the plain pattern call is used.
    if (params.empty()) {
        patterns->set_sprite_pattern(*id, pattern);
    } else {
        patterns->set_sprite_pattern_with_params(*id, pattern, std::move(params));
    }
}

}  // namespace vezezavor::exec
