// BEHAVIOR and PATTERN definitions, and SET SPRITE ... BEHAVIOR and
// SET SPRITE ... PATTERN.
//
// A definition becomes the engines' own form when its statement runs: the
// numbers marked fixed are evaluated now, variances and parameter
// references stay open until activation, and included definitions are
// copied in as they are at this moment, so they must already exist.

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "executors_sprites.hpp"
#include "gfx_support.hpp"
#include "texts_sprites.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using behavior::BehaviorCmd;
using behavior::VariantValue;

double eval_double(const ast::Expr& expr, ExecContext& ctx) {
    return to_float_or_zero(eval_expr(expr, ctx));
}

std::int64_t to_i64(const Value& value) {
    if (value.is_integer()) return value.as_integer();
    if (!value.is_float()) return 0;
    const double f = value.as_float();
    if (std::isnan(f)) return 0;
    if (f <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(f);
}

// The engines count frames from 0 upward; a negative frame means the first.
std::uint32_t frame_number(std::int32_t written) {
    // -1 gives 0 and 5 gives 5.
    return written < 0 ? 0 : static_cast<std::uint32_t>(written);
}

// An absent clause stays absent in the engine command and is not evaluated.
std::optional<VariantValue> convert_optional(const std::optional<ast::VariantExpr>& expr,
                                             ExecContext& ctx) {
    if (!expr) return std::nullopt;
    return convert_variant_expr(*expr, ctx);
}

// ANIMATE's frame list: single frames and ranges that count up or down. A
// range longer than the cap is refused: it would be a typo, and expanding
// it would exhaust memory.
std::vector<std::uint32_t> expand_frames(const std::vector<ast::FrameSpec>& specs,
                                         ExecContext& ctx) {
    std::vector<std::uint32_t> frames;
    for (const ast::FrameSpec& spec : specs) {
        // A single frame goes through to_palette_index and then frame_number, so a negative value
        // becomes frame 0.
        if (const auto* single = std::get_if<ast::FrameSpec::Single>(&spec.node)) {
            frames.push_back(frame_number(to_palette_index(eval_expr(single->frame, ctx))));
            continue;
        }
        const auto& range = std::get<ast::FrameSpec::Range>(spec.node);
        const std::int64_t first = to_palette_index(eval_expr(range.first, ctx));
        const std::int64_t last = to_palette_index(eval_expr(range.last, ctx));
        // If either end halted the run, the frames gathered so far are returned and the caller's
        // halt checks take over.
        if (ctx.is_halted()) return frames;
        // The count is inclusive and ignores direction: first 2 and last 5 give 4, and so do first
        // 5 and last 2.
        const std::uint64_t count = static_cast<std::uint64_t>(std::llabs(last - first)) + 1;
        // The length is checked before any frame is pushed, so an over-long range adds nothing.
        if (count > texts::kMaxAnimateFrames) {
            interp::runtime_error(ctx, texts::kAnimateKeyword,
                                  fmt::format(fmt::runtime(texts::kAnimateRangeTooLong), first,
                                              last, texts::kMaxAnimateFrames),
                                  texts::kAnimateRangeHint);
            return frames;
        }
        // The loop ends on equality with last. For example, 5 to 2 yields 5, 4, 3, 2 and 3 to 3
        // yields just 3.
        const std::int64_t step = last >= first ? 1 : -1;
        for (std::int64_t f = first;; f += step) {
            frames.push_back(frame_number(static_cast<std::int32_t>(f)));
            if (f == last) break;
        }
    }
    return frames;
}

// A std::visit visitor with one overload per behaviour command, each building the engine's cmd::
// form. The v helpers keep variances and parameter references open through convert_variant_expr.
// Image names, frames, path points, rotate origins, orbit centres and sprite targets are evaluated
// to final values immediately. Boolean flags are copied from the AST.
struct CommandConverter {
    ExecContext& ctx;

    VariantValue v(const ast::VariantExpr& e) { return convert_variant_expr(e, ctx); }
    std::optional<VariantValue> v(const std::optional<ast::VariantExpr>& e) {
        return convert_optional(e, ctx);
    }

    BehaviorCmd operator()(const ast::BehaviorCommand::Animate& c) {
        cmd::Animate out;
        out.image = eval_expr(c.image, ctx).display_text();
        out.frames = expand_frames(c.frames, ctx);
        out.framerate = v(c.framerate);
        // Event frames go through frame_number too, so negative ones become 0.
        for (const std::int32_t frame : eval_exprs_to_i32(c.events_on, ctx))
            out.events_on.push_back(frame_number(frame));
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Move& c) {
        cmd::Move out;
        out.x = v(c.x);
        out.y = v(c.y);
        out.absolute_x = c.absolute_x;
        out.absolute_y = c.absolute_y;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Velocity& c) {
        cmd::Velocity out;
        out.vx = v(c.vx);
        out.vy = v(c.vy);
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Acceleration& c) {
        cmd::Acceleration out;
        out.dx = v(c.dx);
        out.dy = v(c.dy);
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Path& c) {
        cmd::Path out;
        // Path points are fixed numbers once the definition runs, not variant values.
        for (const auto& [x, y] : eval_float_pairs(c.points, ctx)) out.points.push_back({x, y});
        out.speed = v(c.speed);
        out.loop = c.looping;
        out.pingpong = c.pingpong;
        out.absolute = c.absolute;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Alpha& c) {
        cmd::Alpha out;
        out.from = v(c.from);
        out.to = v(c.to);
        out.duration = v(c.duration);
        out.loop = c.looping;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Scale& c) {
        cmd::Scale out;
        out.from_x = v(c.from_x);
        out.from_y = v(c.from_y);
        out.to_x = v(c.to_x);
        out.to_y = v(c.to_y);
        out.duration = v(c.duration);
        out.loop = c.looping;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Rotate& c) {
        cmd::Rotate out;
        out.from = v(c.from);
        out.to = v(c.to);
        out.duration = v(c.duration);
        // A rotate origin is optional and, when given, fixed now as two doubles.
        if (c.origin) {
            const double x = eval_double(c.origin->first, ctx);
            const double y = eval_double(c.origin->second, ctx);
            out.origin = behavior::Vec2d{x, y};
        }
        out.loop = c.looping;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Origin& c) {
        cmd::Origin out;
        out.x = v(c.x);
        out.y = v(c.y);
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::FlipX& c) { return cmd::FlipX{c.on}; }
    BehaviorCmd operator()(const ast::BehaviorCommand::FlipY& c) { return cmd::FlipY{c.on}; }
    BehaviorCmd operator()(const ast::BehaviorCommand::Follow& c) {
        cmd::Follow out;
        // The followed sprite is resolved to a number when the definition runs, not at activation.
        out.target = eval_sprite_number(c.target, ctx);
        out.distance = v(c.distance);
        out.speed = v(c.speed);
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Orbit& c) {
        cmd::Orbit out;
        // The centre is either a point, fixed now as two doubles, or another sprite's number.
        if (const auto* point = std::get_if<ast::OrbitCenter::Point>(&c.center.node)) {
            out.center_x = eval_double(point->x, ctx);
            out.center_y = eval_double(point->y, ctx);
        } else {
            out.center_sprite =
                eval_sprite_number(std::get<ast::OrbitCenter::Sprite>(c.center.node).sprite, ctx);
        }
        out.distance = v(c.distance);
        out.speed = v(c.speed);
        out.decay = v(c.decay);
        out.clockwise = c.clockwise;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Oscillate& c) {
        cmd::Oscillate out;
        out.amp_x = v(c.amp_x);
        out.amp_y = v(c.amp_y);
        out.speed = v(c.speed);
        out.decay = v(c.decay);
        out.persistent = c.persistent;
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Shake& c) {
        return cmd::Shake{v(c.amplitude)};
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Blink& c) { return cmd::Blink{v(c.rate)}; }
    BehaviorCmd operator()(const ast::BehaviorCommand::Image& c) {
        cmd::Image out;
        out.image = eval_expr(c.image, ctx).display_text();
        // The frame is optional and, when present, clamped with frame_number like the ANIMATE
        // frames.
        if (c.frame) out.frame = frame_number(to_palette_index(eval_expr(*c.frame, ctx)));
        return out;
    }
    BehaviorCmd operator()(const ast::BehaviorCommand::Shader& c) {
        cmd::Shader out;
        out.shader = eval_expr(c.shader, ctx).display_text();
        // The shader parameter name is copied as written; only from, to and duration are variant
        // values.
        out.param = c.param;
        out.from = v(c.from);
        out.to = v(c.to);
        out.duration = v(c.duration);
        out.loop = c.looping;
        return out;
    }
};

}  // namespace

// Fixed evaluates to one double. Variance evaluates base, low and high as doubles. VarianceInt
// keeps base as a double and truncates low and high through to_i64. A parameter reference keeps
// its name and evaluates only its default.
VariantValue convert_variant_expr(const ast::VariantExpr& expr, ExecContext& ctx) {
    if (const auto* fixed = std::get_if<ast::VariantExpr::Fixed>(&expr.node))
        return VariantValue::Fixed{eval_double(fixed->value, ctx)};
    if (const auto* var = std::get_if<ast::VariantExpr::Variance>(&expr.node)) {
        VariantValue::Variance out;
        out.base = eval_double(var->base, ctx);
        out.low = eval_double(var->low, ctx);
        out.high = eval_double(var->high, ctx);
        return out;
    }
    if (const auto* var = std::get_if<ast::VariantExpr::VarianceInt>(&expr.node)) {
        VariantValue::VarianceInt out;
        out.base = eval_double(var->base, ctx);
        out.low = to_i64(eval_expr(var->low, ctx));
        out.high = to_i64(eval_expr(var->high, ctx));
        out.nonzero = var->nonzero;
        return out;
    }
    const ast::ParamRef& param = std::get<ast::VariantExpr::Param>(expr.node).param;
    return VariantValue::ParamRef{param.name, eval_double(param.default_, ctx)};
}

BehaviorCmd convert_behavior_command(const ast::BehaviorCommand& command, ExecContext& ctx) {
    return std::visit(CommandConverter{ctx}, command.node);
}

void exec_behavior_def(std::span<const ast::BehaviorDef> definitions, ExecContext& ctx) {
    // Without a behaviour engine, definitions are skipped with no error.
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return;
    // Each definition is stored before the next one is read, so a later definition in the same
    // span can include an earlier one.
    for (const ast::BehaviorDef& def : definitions) {
        std::string name = eval_expr(def.name, ctx).display_text();
        if (ctx.is_halted()) return;
        std::vector<BehaviorCmd> commands;
        behavior::BehaviorParams params;
        // Included commands come first, in include order, followed by the definition's own
        // commands. Parameters from a later include overwrite those of an earlier one with the
        // same name.
        for (const ast::Expr& include : def.includes) {
            const std::string included = eval_expr(include, ctx).display_text();
            if (ctx.is_halted()) return;
            std::optional<behavior::StoredBehavior> found =
                engine->get_behavior_definition(included);
            if (!found) {
                interp::runtime_error(
                    ctx, texts::kBehaviorKeyword,
                    fmt::format(fmt::runtime(texts::kUnknownBehaviorInclude), name, included),
                    texts::kUnknownBehaviorIncludeHint);
                return;
            }
            // found is a local copy, so moving its commands out leaves the engine's stored
            // definition intact.
            for (BehaviorCmd& c : found->commands) commands.push_back(std::move(c));
            for (auto& [param, value] : found->params) params.insert_or_assign(param, value);
        }
        for (const ast::BehaviorCommand& command : def.commands) {
            commands.push_back(convert_behavior_command(command, ctx));
            if (ctx.is_halted()) return;
        }
        for (const ast::ParamRef& param : def.params)
            params.insert_or_assign(param.name, eval_double(param.default_, ctx));
        if (ctx.is_halted()) return;
        engine->define_behavior(std::move(name), std::move(commands), std::move(params));
    }
}

void exec_pattern_def(const ast::PatternDef& definition, ExecContext& ctx) {
    // Without pattern control, PATTERN definitions are skipped with no error.
    interp::PatternControl* patterns = ctx.pattern_control();
    if (!patterns) return;
    std::string name = eval_expr(definition.name, ctx).display_text();
    if (ctx.is_halted()) return;
    // Steps are stored as AST and are not evaluated here. Included steps come first, then the
    // definition's own steps, copied.
    ast::PatternDef stored;
    for (const ast::Expr& include : definition.includes) {
        const std::string included = eval_expr(include, ctx).display_text();
        if (ctx.is_halted()) return;
        std::optional<interp::StoredPattern> found = patterns->get_pattern_definition(included);
        if (!found) {
            interp::runtime_error(
                ctx, texts::kPatternKeyword,
                fmt::format(fmt::runtime(texts::kUnknownPatternInclude), name, included),
                texts::kUnknownPatternIncludeHint);
            return;
        }
        // found is a local copy, so its steps can be moved.
        for (ast::PatternStep& step : found->steps) stored.steps.push_back(std::move(step));
    }
    stored.steps.insert(stored.steps.end(), definition.steps.begin(), definition.steps.end());
    // The evaluated name replaces the name expression with a string literal, so the stored pattern
    // carries the name as it was when defined.
    stored.name = ast::Expr::string(std::move(name));
    stored.looping = definition.looping;
    patterns->define_pattern(stored);
}

void exec_set_sprite_behavior(const ast::Expr& sprite, const ast::SpriteBehaviorOp& op,
                              ExecContext& ctx) {
    const SpriteId id = eval_sprite_number(sprite, ctx);
    // The ownership check runs before anything else, so a refused sprite gets no behaviour change
    // and no scene record.
    if (!check_sprite_ownership(ctx, id, texts::kSetSpriteBehaviorKeyword)) return;
    const ast::Expr* name_expr = nullptr;
    std::span<const ast::ParamAssignment> assignments;
    // Only Add and AddWithParams name a behaviour; every other operation goes to apply_behavior_op
    // unchanged.
    if (const auto* add = std::get_if<ast::SpriteBehaviorOp::Add>(&op.node)) {
        name_expr = &add->behavior;
    } else if (const auto* with = std::get_if<ast::SpriteBehaviorOp::AddWithParams>(&op.node)) {
        name_expr = &with->behavior;
        assignments = with->params;
    }
    if (!name_expr) {
        apply_behavior_op(op, id, ctx);
        return;
    }
    const std::string name = eval_expr(*name_expr, ctx).display_text();
    // For a plain Add, the assignment span is empty.
    behavior::BehaviorParams params = eval_param_map(assignments, ctx);
    if (ctx.is_halted()) return;
    // An unknown behaviour or sprite changes nothing, yet the SCENE still
    // records the attachment.
    if (BehaviorEngine* engine = ctx.behavior_engine())
        (void)engine->activate_behavior_with_params(id, name, std::move(params));
    // The attachment is recorded even when the context has no behaviour engine.
    ctx.scene_track_behavior(id, name);
}

void exec_set_sprite_pattern(const ast::Expr& sprite, const ast::SpritePatternOp& op,
                             ExecContext& ctx) {
    const SpriteId id = eval_sprite_number(sprite, ctx);
    if (!check_sprite_ownership(ctx, id, texts::kSetSpritePatternKeyword)) return;
    // Every running behaviour ends here, whoever started it.
    if (BehaviorEngine* engine = ctx.behavior_engine()) {
        // The update returned by clear_behaviors, if any, is sent to graphics before the pattern
        // operation is applied.
        if (const std::optional<behavior::SpriteUpdate> ended = engine->clear_behaviors(id))
            send_sprite_update(ctx.graphics(), *ended);
    }
    apply_pattern_op(op, id, ctx);
    // Only Set and SetWithParams count as attaching a pattern, and nothing is recorded if the
    // operation halted the run.
    const bool attached = std::holds_alternative<ast::SpritePatternOp::Set>(op.node) ||
                          std::holds_alternative<ast::SpritePatternOp::SetWithParams>(op.node);
    if (attached && !ctx.is_halted()) ctx.scene_track_pattern(id);
}

}  // namespace vezezavor::exec
