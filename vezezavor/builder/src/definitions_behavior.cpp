// BEHAVIOR definitions: the two statement forms, the body, the 18 commands,
// the parameters a definition collects from its commands, and the @name =
// value lists that behaviour and shader attachments carry.
//
// These builders never fail on a tree the grammar makes: a missing argument
// takes its fixed default and children of rules a builder does not read are
// passed over.

#include <unordered_set>

#include "builders.hpp"

namespace vezezavor::builder {

using ast::BehaviorCommand;
using ast::FrameSpec;
using ast::OrbitCenter;
using ast::ParamRef;
using ast::VariantExpr;

namespace {

// The children of a command node sorted by what the builders read of them.
struct CommandParts {
    std::vector<ParseNode> values;       // variant_expression, in source order
    std::vector<ParseNode> expressions;  // expression, in source order
};

// Indices used by value_or and expression_or count only children of the matching rule. Values
// nested inside a modifier node, such as SPEED, are not direct children and so are never included.
CommandParts parts_of(ParseNode command) {
    CommandParts parts;
    for (ParseNode child : command.children()) {
        if (child.rule() == Rule::variant_expression) parts.values.push_back(child);
        if (child.rule() == Rule::expression) parts.expressions.push_back(child);
    }
    return parts;
}

bool has_child(ParseNode node, Rule rule) {
    return find_child(node, rule).has_value();
}

// Value `index` (from 0) of the command, or the fixed number when absent.
VariantExpr value_or(const CommandParts& parts, std::size_t index, double fallback) {
    // For example, with values [a, b], index 1 builds b, and index 2 gives the fixed fallback.
    if (index < parts.values.size()) return build_variant_expression(parts.values[index]);
    return VariantExpr::fixed(fallback);
}

std::optional<VariantExpr> optional_value(const CommandParts& parts, std::size_t index) {
    if (index < parts.values.size()) return build_variant_expression(parts.values[index]);
    return std::nullopt;
}

// The index counts expression children only, separately from variant_expression children.
Expr expression_or(const CommandParts& parts, std::size_t index, Expr fallback) {
    if (index < parts.expressions.size()) return build_expression(parts.expressions[index]);
    return fallback;
}

// The first variant_expression child of a modifier such as SPEED or DECAY.
std::optional<VariantExpr> modifier_value(ParseNode modifier) {
    // The value sits inside the modifier node, so it is looked up there rather than in the
    // command's parts.
    std::optional<ParseNode> value = find_child(modifier, Rule::variant_expression);
    if (!value) return std::nullopt;
    return build_variant_expression(*value);
}

// This is a substring test over the node's whole text, uppercased, not a test for a whole keyword.
bool upper_text_contains(ParseNode node, std::string_view word) {
    return to_upper(node.text()).find(word) != std::string::npos;
}

// The source text between the end of `before` (or the command's start) and
// the start of `child`: the keywords written there.
std::string keywords_before(ParseNode command, std::optional<ParseNode> before, ParseNode child) {
    // Offsets are absolute source positions. They are rebased on the command's start to index its
    // text. For a command at 100, a previous child ending at 120 and a child starting at 127, the
    // result is the command's text from 20, 7 characters long.
    const std::size_t from = before ? before->end() : command.start();
    const std::string_view text = command.text();
    const std::size_t begin = from - command.start();
    return to_upper(text.substr(begin, child.start() - from));
}

// The first plain expression is the image, and later plain expressions are single frames. Frame
// items add a single frame or a range, and event expressions are appended. The frame rate defaults
// to 1, and a later variant expression replaces an earlier one. A command with no image at all is
// refused.
BehaviorCommand build_animate(ParseNode node) {
    BehaviorCommand::Animate cmd;
    cmd.framerate = VariantExpr::fixed(1.0);
    bool have_image = false;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                if (!have_image) {
                    cmd.image = build_expression(child);
                    have_image = true;
                } else {
                    cmd.frames.push_back(FrameSpec{FrameSpec::Single{build_expression(child)}});
                }
                break;
            case Rule::animate_frame_item: {
                ParseNode item = required_child(child);
                if (item.rule() == Rule::expression) {
                    cmd.frames.push_back(FrameSpec{FrameSpec::Single{build_expression(item)}});
                } else if (item.rule() == Rule::animate_frame_range) {
                    cmd.frames.push_back(
                        FrameSpec{FrameSpec::Range{build_expression(required_child(item, 0)),
                                                   build_expression(required_child(item, 1))}});
                }
                break;
            }
            case Rule::eventson_clause:
                for (Expr& e : collect_expressions(child)) cmd.events_on.push_back(std::move(e));
                break;
            case Rule::variant_expression:
                cmd.framerate = build_variant_expression(child);
                break;
            default:
                break;
        }
    }
    if (!have_image) internal_error(errors::kMissingChild, node.rule());
    return BehaviorCommand{std::move(cmd)};
}

BehaviorCommand build_bmove(ParseNode node) {
    const CommandParts parts = parts_of(node);
    // X and Y default to 0. Each absolute modifier marks its axis as absolute independently of the
    // other.
    return BehaviorCommand{BehaviorCommand::Move{value_or(parts, 0, 0.0), value_or(parts, 1, 0.0),
                                                 has_child(node, Rule::absolutex_mod),
                                                 has_child(node, Rule::absolutey_mod)}};
}

BehaviorCommand build_bvelocity(ParseNode node) {
    const CommandParts parts = parts_of(node);
    return BehaviorCommand{
        BehaviorCommand::Velocity{value_or(parts, 0, 0.0), value_or(parts, 1, 0.0)}};
}

BehaviorCommand build_bacceleration(ParseNode node) {
    const CommandParts parts = parts_of(node);
    return BehaviorCommand{
        BehaviorCommand::Acceleration{value_or(parts, 0, 0.0), value_or(parts, 1, 0.0)}};
}

// A point needs at least two expressions; a point with fewer is dropped without error. Speed is
// set only when its modifier holds a value.
BehaviorCommand build_path(ParseNode node) {
    BehaviorCommand::Path cmd;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::path_absolute_mod:
                cmd.absolute = true;
                break;
            case Rule::path_loop_mod:
                cmd.looping = true;
                break;
            case Rule::path_pingpong_mod:
                cmd.pingpong = true;
                break;
            case Rule::path_speed_mod:
                if (std::optional<VariantExpr> speed = modifier_value(child)) cmd.speed = speed;
                break;
            case Rule::path_point_list:
                for (ParseNode point : child.children()) {
                    if (point.rule() != Rule::path_point) continue;
                    std::vector<Expr> xy = collect_expressions(point);
                    if (xy.size() >= 2) cmd.points.emplace_back(std::move(xy[0]), std::move(xy[1]));
                }
                break;
            default:
                break;
        }
    }
    return BehaviorCommand{std::move(cmd)};
}

BehaviorCommand build_balpha(ParseNode node) {
    const CommandParts parts = parts_of(node);
    // With no values, alpha goes from 1 to 0 over 60. The loop flag comes from the presence of the
    // loop modifier.
    return BehaviorCommand{BehaviorCommand::Alpha{value_or(parts, 0, 1.0), value_or(parts, 1, 0.0),
                                                  value_or(parts, 2, 60.0),
                                                  has_child(node, Rule::behavior_loop_mod)}};
}

BehaviorCommand build_bscale(ParseNode node) {
    const CommandParts parts = parts_of(node);
    // The values are read in order as from-x, from-y, to-x, to-y and duration. Each missing one
    // defaults to 1, except the duration, which defaults to 60.
    return BehaviorCommand{BehaviorCommand::Scale{value_or(parts, 0, 1.0), value_or(parts, 1, 1.0),
                                                  value_or(parts, 2, 1.0), value_or(parts, 3, 1.0),
                                                  value_or(parts, 4, 60.0),
                                                  has_child(node, Rule::behavior_loop_mod)}};
}

// The number of values picks the form. Three give from, to and duration. Two give to and duration,
// leaving from unset. Fewer than two use the fixed to 0 and duration 60. If several ORIGIN
// modifiers appear, the last one wins.
BehaviorCommand build_brotate(ParseNode node) {
    const CommandParts parts = parts_of(node);
    BehaviorCommand::Rotate cmd;
    cmd.looping = has_child(node, Rule::behavior_loop_mod);
    for (ParseNode child : node.children()) {
        if (child.rule() != Rule::origin_mod) continue;
        std::vector<Expr> xy = collect_expressions(child);
        // ORIGIN written without its point turns about (0, 0).
        if (xy.size() >= 2)
            cmd.origin = ast::ExprPair{std::move(xy[0]), std::move(xy[1])};
        else
            cmd.origin = ast::ExprPair{Expr::number(0.0), Expr::number(0.0)};
    }
    if (parts.values.size() >= 3) {
        cmd.from = build_variant_expression(parts.values[0]);
        cmd.to = build_variant_expression(parts.values[1]);
        cmd.duration = build_variant_expression(parts.values[2]);
    } else if (parts.values.size() == 2) {
        cmd.to = build_variant_expression(parts.values[0]);
        cmd.duration = build_variant_expression(parts.values[1]);
    } else {
        cmd.to = VariantExpr::fixed(0.0);
        cmd.duration = VariantExpr::fixed(60.0);
    }
    return BehaviorCommand{std::move(cmd)};
}

BehaviorCommand build_borigin(ParseNode node) {
    const CommandParts parts = parts_of(node);
    return BehaviorCommand{
        BehaviorCommand::Origin{value_or(parts, 0, 0.0), value_or(parts, 1, 0.0)}};
}

// ON or OFF is only in the command's text.
bool flip_on(ParseNode node) {
    // The flip is on only when ON is written and OFF is not, so text holding both words counts as
    // off.
    return upper_text_contains(node, "ON") && !upper_text_contains(node, "OFF");
}

BehaviorCommand build_bfollow(ParseNode node) {
    const CommandParts parts = parts_of(node);
    // The target is the first expression, defaulting to 0. The distance is the first variant
    // value, defaulting to 50, and the speed is the second, left unset when absent.
    return BehaviorCommand{BehaviorCommand::Follow{expression_or(parts, 0, Expr::number(0.0)),
                                                   value_or(parts, 0, 50.0),
                                                   optional_value(parts, 1)}};
}

BehaviorCommand build_borbit(ParseNode node) {
    const CommandParts parts = parts_of(node);
    BehaviorCommand::Orbit cmd;
    // The grammar gives the SPRITE form one centre expression and the point
    // form two, so the form is read from the tree: the letters SPRITE inside
    // a name of a point-form centre (SPRITEX) do not change it.
    if (parts.expressions.size() == 1) {
        cmd.center = OrbitCenter{OrbitCenter::Sprite{build_expression(parts.expressions[0])}};
    } else {
        cmd.center = OrbitCenter{OrbitCenter::Point{expression_or(parts, 0, Expr::number(0.0)),
                                                    expression_or(parts, 1, Expr::number(0.0))}};
    }
    // The first variant value is always the distance, defaulting to 50. The loop below skips it by
    // comparing start positions, so it is never read again as a speed or decay.
    cmd.distance = value_or(parts, 0, 50.0);
    // SPEED and DECAY may each be left out, so a later value is placed by the
    // keyword written before it: DECAY without SPEED is a decay.
    cmd.clockwise = true;
    // previous is the child just before the current one, whatever its rule, so keywords_before
    // reads only the text written directly before each value.
    std::optional<ParseNode> previous;
    for (ParseNode child : node.children()) {
        // The direction is clockwise unless a direction modifier lacks CLOCKWISE or contains
        // COUNTER. COUNTERCLOCKWISE therefore gives false.
        if (child.rule() == Rule::orbit_direction_mod) {
            cmd.clockwise =
                upper_text_contains(child, "CLOCKWISE") && !upper_text_contains(child, "COUNTER");
        } else if (child.rule() == Rule::variant_expression && previous &&
                   child.start() != parts.values.front().start()) {
            // parts.values is non-empty whenever this branch runs, since the child itself is one
            // of them. For "... 40 DECAY 0.9", the text before 0.9 holds DECAY, so 0.9 becomes the
            // decay.
            const std::string keywords = keywords_before(node, previous, child);
            if (keywords.find("DECAY") != std::string::npos)
                cmd.decay = build_variant_expression(child);
            else
                cmd.speed = build_variant_expression(child);
        }
        previous = child;
    }
    return BehaviorCommand{std::move(cmd)};
}

BehaviorCommand build_boscillate(ParseNode node) {
    const CommandParts parts = parts_of(node);
    // Both amplitudes default to 10. Speed and decay are read from their modifiers, because values
    // nested in a modifier are not among parts.values.
    BehaviorCommand::Oscillate cmd{value_or(parts, 0, 10.0), value_or(parts, 1, 10.0), std::nullopt,
                                   std::nullopt, has_child(node, Rule::persistent_mod)};
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::boscillate_speed_mod) {
            if (std::optional<VariantExpr> v = modifier_value(child)) cmd.speed = v;
        } else if (child.rule() == Rule::boscillate_decay_mod) {
            if (std::optional<VariantExpr> v = modifier_value(child)) cmd.decay = v;
        }
    }
    return BehaviorCommand{std::move(cmd)};
}

BehaviorCommand build_bshake(ParseNode node) {
    // Missing amplitude defaults to 5; BLINK below defaults its rate to 10.
    return BehaviorCommand{BehaviorCommand::Shake{value_or(parts_of(node), 0, 5.0)}};
}

BehaviorCommand build_bblink(ParseNode node) {
    return BehaviorCommand{BehaviorCommand::Blink{value_or(parts_of(node), 0, 10.0)}};
}

// The first expression is the image, defaulting to ""; a second expression, when written, is the
// frame.
BehaviorCommand build_bimage(ParseNode node) {
    const CommandParts parts = parts_of(node);
    std::optional<Expr> frame;
    if (parts.expressions.size() >= 2) frame = build_expression(parts.expressions[1]);
    return BehaviorCommand{
        BehaviorCommand::Image{expression_or(parts, 0, Expr::string("")), std::move(frame)}};
}

// The shader is taken from the last expression and the parameter from the last ident. From, to and
// duration stay unset when not written.
BehaviorCommand build_bshader(ParseNode node) {
    const CommandParts parts = parts_of(node);
    BehaviorCommand::Shader cmd;
    cmd.shader =
        parts.expressions.empty() ? Expr::string("") : build_expression(parts.expressions.back());
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident) cmd.param = name_of(child);
    }
    cmd.from = optional_value(parts, 0);
    cmd.to = optional_value(parts, 1);
    cmd.duration = optional_value(parts, 2);
    cmd.looping = has_child(node, Rule::behavior_loop_mod);
    return BehaviorCommand{std::move(cmd)};
}

// The variant arguments of one command, in declaration order, absent optional
// ones left out. One line per command reads best as a table.
// clang-format off
std::vector<const VariantExpr*> variant_arguments(const BehaviorCommand& command) {
    std::vector<const VariantExpr*> out;
    auto add = [&out](const VariantExpr& v) { out.push_back(&v); };
    auto add_opt = [&out](const std::optional<VariantExpr>& v) {
        if (v) out.push_back(&*v);
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, BehaviorCommand::Animate>) {
                add(c.framerate);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Move> ||
                                 std::is_same_v<C, BehaviorCommand::Origin>) {
                add(c.x); add(c.y);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Velocity>) {
                add(c.vx); add(c.vy);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Acceleration>) {
                add(c.dx); add(c.dy);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Path>) {
                add_opt(c.speed);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Alpha>) {
                add(c.from); add(c.to); add(c.duration);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Scale>) {
                add(c.from_x); add(c.from_y); add(c.to_x); add(c.to_y); add(c.duration);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Rotate>) {
                add_opt(c.from); add(c.to); add(c.duration);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Follow>) {
                add(c.distance); add_opt(c.speed);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Orbit>) {
                add(c.distance); add_opt(c.speed); add_opt(c.decay);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Oscillate>) {
                add(c.amp_x); add(c.amp_y); add_opt(c.speed); add_opt(c.decay);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Shake>) {
                add(c.amplitude);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Blink>) {
                add(c.rate);
            } else if constexpr (std::is_same_v<C, BehaviorCommand::Shader>) {
                add_opt(c.from); add_opt(c.to); add_opt(c.duration);
            }
        },
        command.node);
    return out;
}
// clang-format on

template <Rule Element>
std::vector<ast::ParamAssignment> build_assignments(ParseNode list) {
    std::vector<ast::ParamAssignment> out;
    for (ParseNode child : list.children()) {
        if (child.rule() != Element) continue;
        out.push_back(ast::ParamAssignment{name_of(required_child(child, 0)),
                                           build_expression(required_child(child, 1))});
    }
    return out;
}

}  // namespace

// One line per command rule reads best as a table.
// clang-format off
std::optional<BehaviorCommand> build_behavior_command(ParseNode node) {
    // A node of any other rule gives no command, and build_behavior_body then drops it.
    switch (node.rule()) {
    case Rule::animate_cmd: return build_animate(node);
    case Rule::bmove_cmd: return build_bmove(node);
    case Rule::bvelocity_cmd: return build_bvelocity(node);
    case Rule::bacceleration_cmd: return build_bacceleration(node);
    case Rule::path_cmd: return build_path(node);
    case Rule::balpha_cmd: return build_balpha(node);
    case Rule::bscale_cmd: return build_bscale(node);
    case Rule::brotate_cmd: return build_brotate(node);
    case Rule::borigin_cmd: return build_borigin(node);
    case Rule::bflipx_cmd: return BehaviorCommand{BehaviorCommand::FlipX{flip_on(node)}};
    case Rule::bflipy_cmd: return BehaviorCommand{BehaviorCommand::FlipY{flip_on(node)}};
    case Rule::bfollow_cmd: return build_bfollow(node);
    case Rule::borbit_cmd: return build_borbit(node);
    case Rule::boscillate_cmd: return build_boscillate(node);
    case Rule::bshake_cmd: return build_bshake(node);
    case Rule::bblink_cmd: return build_bblink(node);
    case Rule::bimage_cmd: return build_bimage(node);
    case Rule::bshader_cmd: return build_bshader(node);
    default: return std::nullopt;
    }
}
// clang-format on

Stmt build_behavior_def(ParseNode node) {
    // The first child picks the form. An expression gives one definition, and its includes and
    // body are read from the statement node itself. Named blocks give one definition each, in
    // source order. Any other first child leaves the list empty.
    Stmt::BehaviorDef stmt;
    ParseNode first = required_child(node);
    if (first.rule() == Rule::expression) {
        ast::BehaviorDef def;
        def.name = build_expression(first);
        for (ParseNode child : node.children()) {
            if (child.rule() == Rule::includes_clause) def.includes = build_includes_clause(child);
            if (child.rule() == Rule::behavior_body) def.commands = build_behavior_body(child);
        }
        // Parameters are collected after the commands are built, because they are found only in
        // the commands' variant arguments.
        def.params = collect_params_from_commands(def.commands);
        stmt.definitions.push_back(std::move(def));
    } else if (first.rule() == Rule::behavior_named_block) {
        for (ParseNode child : node.children()) {
            if (child.rule() == Rule::behavior_named_block)
                stmt.definitions.push_back(build_behavior_named_block(child));
        }
    }
    return stmt;
}

// Child 0 is the name. Includes are not read in this form, so a named block's definition has none.
ast::BehaviorDef build_behavior_named_block(ParseNode node) {
    ast::BehaviorDef def;
    def.name = build_expression(required_child(node, 0));
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::behavior_body) def.commands = build_behavior_body(child);
    }
    def.params = collect_params_from_commands(def.commands);
    return def;
}

std::vector<BehaviorCommand> build_behavior_body(ParseNode node) {
    std::vector<BehaviorCommand> commands;
    for (ParseNode child : node.children()) {
        if (child.rule() != Rule::behavior_command) continue;
        // Each behavior_command wraps exactly one command node, which required_child extracts.
        if (std::optional<BehaviorCommand> command = build_behavior_command(required_child(child)))
            commands.push_back(std::move(*command));
    }
    return commands;
}

std::vector<Expr> build_includes_clause(ParseNode node) {
    return collect_expressions(node);
}

// The set holds the names already kept. insert().second is true only on the first use, so that
// use's ParamRef, with its default, wins. For MOVE @dx, @dy then VELOCITY @dx, 3, the result is
// [@dx, @dy].
std::vector<ParamRef> collect_params_from_commands(const std::vector<BehaviorCommand>& commands) {
    std::vector<ParamRef> params;
    std::unordered_set<std::string> seen;
    for (const BehaviorCommand& command : commands) {
        for (const VariantExpr* argument : variant_arguments(command)) {
            const auto* param = std::get_if<VariantExpr::Param>(&argument->node);
            if (param != nullptr && seen.insert(param->param.name).second)
                params.push_back(param->param);
        }
    }
    return params;
}

std::vector<ast::ParamAssignment> build_behavior_params(ParseNode node) {
    return build_assignments<Rule::behavior_param>(node);
}

std::vector<ast::ParamAssignment> build_shader_params(ParseNode node) {
    return build_assignments<Rule::shader_param>(node);
}

}  // namespace vezezavor::builder
