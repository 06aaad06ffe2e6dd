// SET SPRITE in its eight forms with the sprite modifiers, the one-sprite
// statements, MOVE SPRITE, EMITPARTICLE, the boundaries and the mutations.

#include "graphics_support.hpp"

namespace vezezavor::builder {

using namespace graphics;

namespace {

std::vector<ast::ParamAssignment> behavior_params_of(ParseNode clause) {
    if (std::optional<ParseNode> list = find_child(clause, Rule::behavior_params))
        return build_behavior_params(*list);
    return {};
}

std::vector<ast::ParamAssignment> shader_params_of(ParseNode clause) {
    if (std::optional<ParseNode> list = find_child(clause, Rule::shader_params))
        return build_shader_params(*list);
    return {};
}

// The keywords written before the clause's first expression (all of the
// clause when it has none): "BEHAVIORDELETE", "PATTERNNONE", "PARENT".
std::string clause_words(ParseNode clause) {
    // Because blanks are dropped and letters upper-cased, "behavior  delete" gives
    // "BEHAVIORDELETE", which is why callers test these words with ends_with rather than equality.
    return words_before_first(clause, Rule::expression);
}

// BEHAVIOR NONE | DELETE name | name [params]. Nothing when a name is missing.
std::optional<ast::SpriteBehaviorOp> behavior_op(ParseNode clause) {
    const std::string words = clause_words(clause);
    std::optional<Expr> name = first_expression(clause);
    // Without a name the only form that yields a result is NONE; a bare DELETE gives nullopt,
    // leaving the caller to decide.
    if (!name) {
        if (ends_with(words, "NONE")) return ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Clear{}};
        return std::nullopt;
    }
    // DELETE is checked only once a name exists, so "DELETE x" removes x while a plain name adds
    // it.
    if (ends_with(words, "DELETE"))
        return ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Remove{std::move(*name)}};
    std::vector<ast::ParamAssignment> params = behavior_params_of(clause);
    // An empty parameter list yields Add, so a written but empty list cannot be told from no list.
    if (params.empty()) return ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Add{std::move(*name)}};
    return ast::SpriteBehaviorOp{
        ast::SpriteBehaviorOp::AddWithParams{std::move(*name), std::move(params)}};
}

// PATTERN NONE | DELETE | name [params]. Nothing when a name is missing.
std::optional<ast::SpritePatternOp> pattern_op(ParseNode clause) {
    // Unlike behaviors, pattern DELETE takes no name: the keywords are inspected only when no
    // expression is present.
    std::optional<Expr> name = first_expression(clause);
    if (!name) {
        const std::string words = clause_words(clause);
        if (ends_with(words, "NONE")) return ast::SpritePatternOp{ast::SpritePatternOp::Clear{}};
        if (ends_with(words, "DELETE")) return ast::SpritePatternOp{ast::SpritePatternOp::Delete{}};
        return std::nullopt;
    }
    // Pattern parameters come from the same behavior_params child that behaviors use.
    std::vector<ast::ParamAssignment> params = behavior_params_of(clause);
    if (params.empty()) return ast::SpritePatternOp{ast::SpritePatternOp::Set{std::move(*name)}};
    return ast::SpritePatternOp{
        ast::SpritePatternOp::SetWithParams{std::move(*name), std::move(params)}};
}

// MAXVELOCITY / MAXACCELERATION: NONE or (x, y).
std::optional<ast::VelocityCap> velocity_cap(ParseNode clause) {
    std::vector<Expr> e = collect_expressions(clause);
    // NONE counts only when no expression is written; exactly one expression yields nothing, and
    // any beyond the second are ignored.
    if (e.empty() && ends_with(clause_words(clause), "NONE"))
        return ast::VelocityCap{ast::VelocityCap::Off{}};
    if (std::optional<ast::ExprPair> pair = pair_of(e))
        return ast::VelocityCap{
            ast::VelocityCap::Limit{std::move(pair->first), std::move(pair->second)}};
    return std::nullopt;
}

// An empty value leaves the field as an earlier clause set it, so an unusable clause never erases
// a prior setting, while a later usable clause of the same kind overwrites it.
template <typename T>
void set_if(std::optional<T>& field, std::optional<T> value) {
    if (value) field = std::move(value);
}

}  // namespace

// One line per clause reads best as a table.
// clang-format off
void build_sprite_modifier(ParseNode node, ast::SpriteModifiers& m) {
    // Clauses are applied into m in source order, so for repeated kinds the last usable clause
    // wins.
    for (ParseNode clause : node.children()) {
        std::vector<Expr> e;
        switch (clause.rule()) {
            case Rule::alpha_mod: set_if(m.alpha, first_expression(clause)); break;
            case Rule::scale_mod: e = collect_expressions(clause); set_if(m.scale, pair_of(e)); break;
            case Rule::scaleto_mod: e = collect_expressions(clause); set_if(m.scale_to, pair_of(e)); break;
            case Rule::rotate_mod: set_if(m.rotate, build_rotation(clause)); break;
            case Rule::flipx_mod: m.flip_x = true; break;
            case Rule::flipy_mod: m.flip_y = true; break;
            case Rule::sprite_layer_mod: set_if(m.layer, first_expression(clause)); break;
            case Rule::sprite_zorder_mod: set_if(m.z_order, first_expression(clause)); break;
            case Rule::sprite_solid_mod: m.solid = true; break;
            case Rule::sprite_bbox_mod:
                e = collect_expressions(clause);
                // Fewer than four expressions leave bbox unchanged; extra expressions are ignored.
                if (e.size() >= 4)
                    m.bbox = ast::ExprQuad{std::move(e[0]), std::move(e[1]), std::move(e[2]),
                                           std::move(e[3])};
                break;
            case Rule::set_sprite_tag: set_if(m.tag, first_expression(clause)); break;
            // Unlike the set_if fields, parent is always written, even with an empty optional, so
            // a later PARENT NONE overrides an earlier parent.
            case Rule::set_sprite_parent:
                // PARENT NONE is the form without an expression.
                m.parent.emplace(first_expression(clause));
                break;
            case Rule::set_sprite_behavior: set_if(m.behavior, behavior_op(clause)); break;
            case Rule::set_sprite_pattern: set_if(m.pattern, pattern_op(clause)); break;
            case Rule::set_sprite_shader: {
                std::optional<Expr> name = first_expression(clause);
                // A shader clause always overwrites the field: no name removes the shader,
                // otherwise the name is attached with its parameters, which may be an empty list.
                if (!name)
                    m.shader = ast::LayerShaderOp{ast::LayerShaderOp::Remove{}};
                else
                    m.shader = ast::LayerShaderOp{
                        ast::LayerShaderOp::Attach{std::move(*name), shader_params_of(clause)}};
                break;
            }
            case Rule::sprite_location_mod: e = collect_expressions(clause); set_if(m.location, pair_of(e)); break;
            case Rule::sprite_reset_mod: m.reset = true; break;
            case Rule::sprite_maxvelocity_mod: set_if(m.max_velocity, velocity_cap(clause)); break;
            case Rule::sprite_maxacceleration_mod: set_if(m.max_acceleration, velocity_cap(clause)); break;
            default: break;
        }
    }
}
// clang-format on

// -- SET SPRITE

namespace {

// Children before position first are skipped; the rest give x, y, image and an optional frame,
// with modifiers applied wherever they stand. Example: "SET SPRITE s, 10, 20" gives image "" and
// no frame.
Stmt build_positional_sprite(Expr sprite, ParseNode node, std::size_t first) {
    Stmt::SetSprite s;
    s.sprite = std::move(sprite);
    std::vector<Expr> e;
    std::size_t index = 0;
    for (ParseNode child : node.children()) {
        // The counter runs over every child, not only expressions, so first is a child position.
        if (index++ < first) continue;
        if (child.rule() == Rule::expression)
            e.push_back(build_expression(child));
        else if (child.rule() == Rule::sprite_modifier)
            build_sprite_modifier(child, s.modifiers);
    }
    s.x = nth_or(e, 0, Expr::number(0));
    s.y = nth_or(e, 1, Expr::number(0));
    s.image = nth_or(e, 2, Expr::string(""));
    s.frame = nth_optional(e, 3);
    return s;
}

// Only modifier children after position first are applied; any expression children there are
// ignored.
Stmt build_update_sprite(Expr sprite, ParseNode node, std::size_t first) {
    Stmt::UpdateSprite s;
    s.sprite = std::move(sprite);
    std::size_t index = 0;
    for (ParseNode child : node.children()) {
        if (index++ < first) continue;
        if (child.rule() == Rule::sprite_modifier) build_sprite_modifier(child, s.modifiers);
    }
    return s;
}

Stmt build_sprite_meta(Expr sprite, ParseNode meta) {
    std::vector<Expr> e = collect_expressions(meta);
    // META value, or META key, value.
    if (e.size() >= 2)
        return Stmt::SetSpriteMeta{std::move(sprite), std::move(e[0]), std::move(e[1])};
    // One expression gives no key and that value; none gives no key and number 0.
    return Stmt::SetSpriteMeta{std::move(sprite), std::nullopt, nth_or(e, 0, Expr::number(0))};
}

Stmt build_sprite_behavior(Expr sprite, ParseNode clause) {
    std::optional<ast::SpriteBehaviorOp> op = behavior_op(clause);
    // The fallback picks Remove or Add by the DELETE keyword, both with an empty-string name.
    if (!op) {
        // Only on trees the grammar does not make: an empty name.
        op = ends_with(clause_words(clause), "DELETE")
                 ? ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Remove{Expr::string("")}}
                 : ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Add{Expr::string("")}};
    }
    return Stmt::SetSpriteBehavior{std::move(sprite), std::move(*op)};
}

Stmt build_sprite_pattern(Expr sprite, ParseNode clause) {
    std::optional<ast::SpritePatternOp> op = pattern_op(clause);
    // A pattern clause that yields nothing becomes Set with an empty-string name.
    if (!op) op = ast::SpritePatternOp{ast::SpritePatternOp::Set{Expr::string("")}};
    return Stmt::SetSpritePattern{std::move(sprite), std::move(*op)};
}

Stmt build_sprite_shader(Expr sprite, ParseNode clause) {
    // NONE is honoured only when no expression is written; otherwise the first expression, or an
    // empty string, is attached with the clause's parameters.
    if (ends_with(clause_words(clause), "NONE") && !find_child(clause, Rule::expression))
        return Stmt::SetSpriteShader{std::move(sprite),
                                     ast::SpriteShaderOp{ast::SpriteShaderOp::Remove{}}};
    return Stmt::SetSpriteShader{
        std::move(sprite),
        ast::SpriteShaderOp{ast::SpriteShaderOp::Attach{
            first_expression(clause).value_or(Expr::string("")), shader_params_of(clause)}}};
}

}  // namespace

Stmt build_set_sprite(ParseNode node) {
    // Child 0 is the sprite id, number 0 when it is not an expression; child 1 alone selects which
    // statement is built.
    ParseNode first = node.child(0);
    Expr sprite = first.valid() && first.rule() == Rule::expression ? build_expression(first)
                                                                    : Expr::number(0);
    ParseNode form = node.child(1);
    // With only the sprite id written, the positional form is built with every default.
    if (!form.valid()) return build_positional_sprite(std::move(sprite), node, 1);
    switch (form.rule()) {
        case Rule::expression:
            return build_positional_sprite(std::move(sprite), node, 1);
        case Rule::sprite_modifier:
            return build_update_sprite(std::move(sprite), node, 1);
        case Rule::set_sprite_tag:
            return Stmt::SetSpriteTag{std::move(sprite),
                                      first_expression(form).value_or(Expr::string(""))};
        case Rule::set_sprite_meta:
            return build_sprite_meta(std::move(sprite), form);
        case Rule::set_sprite_parent:
            // PARENT NONE is the form without an expression.
            return Stmt::SetSpriteParent{std::move(sprite), first_expression(form)};
        case Rule::set_sprite_behavior:
            return build_sprite_behavior(std::move(sprite), form);
        case Rule::set_sprite_pattern:
            return build_sprite_pattern(std::move(sprite), form);
        case Rule::set_sprite_shader:
            return build_sprite_shader(std::move(sprite), form);
        default:
            // Passing child_count skips every child, so an unknown form builds a positional sprite
            // with all defaults and no modifiers.
            return build_positional_sprite(std::move(sprite), node, node.child_count());
    }
}

// -- one-sprite statements and MOVE SPRITE

namespace {

// The payload is aggregate-initialized from the first expression child, or number 0 when there is
// none.
template <typename Payload>
Stmt build_sprite_id(ParseNode node) {
    return Payload{first_expression(node).value_or(Expr::number(0))};
}

}  // namespace

Stmt build_enable_sprite(ParseNode node) {
    return build_sprite_id<Stmt::EnableSprite>(node);
}
Stmt build_disable_sprite(ParseNode node) {
    return build_sprite_id<Stmt::DisableSprite>(node);
}
Stmt build_hide_sprite(ParseNode node) {
    return build_sprite_id<Stmt::HideSprite>(node);
}
Stmt build_show_sprite(ParseNode node) {
    return build_sprite_id<Stmt::ShowSprite>(node);
}
Stmt build_sprite_reset(ParseNode node) {
    return build_sprite_id<Stmt::SpriteReset>(node);
}

Stmt build_move_sprite(ParseNode node) {
    // The first three expressions fill the statement in order, each defaulting to number 0.
    std::vector<Expr> e = collect_expressions(node);
    return Stmt::MoveSprite{nth_or(e, 0, Expr::number(0)), nth_or(e, 1, Expr::number(0)),
                            nth_or(e, 2, Expr::number(0))};
}

// -- EMITPARTICLE

Stmt build_emit_particle(ParseNode node) {
    Stmt::EmitParticle s;
    std::vector<Expr> e;
    // Starting at the node's own start lets the words before the first child be read too; each
    // step then reads from the previous child's end.
    std::size_t previous_end = node.start();
    std::string words_before_last;  // before the last expression child
    bool has_params = false;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            // This is overwritten for every expression, so after the loop it holds only the words
            // just before the last one.
            words_before_last = words_between(node, previous_end, child.start());
            e.push_back(build_expression(child));
        } else if (child.rule() == Rule::behavior_params && !has_params) {
            s.params = build_behavior_params(child);
            has_params = true;
        }
        previous_end = child.end();
    }
    // The tail is whatever keywords follow the last child.
    const std::string tail = words_between(node, previous_end, node.end());
    // SOLID and LAYER leave no node: LAYER stands right before the last
    // expression, SOLID before LAYER or at the end.
    const bool has_layer = !e.empty() && ends_with(words_before_last, "LAYER");
    s.solid = has_layer ? starts_with(words_before_last, "SOLID") : starts_with(tail, "SOLID");
    if (has_layer) {
        // The layer is removed from the list so it is not taken as a positional argument below.
        s.layer = std::move(e.back());
        e.pop_back();
    }
    // The executors read the third argument as the tag and the fourth as the
    // pattern the particle runs, which the tree keeps as `behavior`.
    if (e.size() >= 6) {
        std::vector<Expr> xy;
        xy.push_back(std::move(e[0]));
        xy.push_back(std::move(e[1]));
        s.position = Expr{Expr::Coordinate{std::move(xy)}};
        s.image = std::move(e[2]);
        s.tag = std::move(e[3]);
        s.behavior = std::move(e[4]);
        s.ticks_to_live = std::move(e[5]);
    } else {
        s.position = nth_or(e, 0, Expr::number(0));
        s.image = nth_or(e, 1, Expr::string(""));
        s.tag = nth_or(e, 2, Expr::string(""));
        s.behavior = nth_or(e, 3, Expr::string(""));
        s.ticks_to_live = nth_or(e, 4, Expr::number(60));
    }
    return s;
}

// -- BOUNDARY

namespace {

// Children 0 and 1 are taken as tag and rect by position, whatever their rule; after them an
// expression sets the layer (the last one wins) and modifiers set flags.
Stmt build_boundary_add(ParseNode node) {
    Stmt::BoundaryAdd s;
    s.tag = Expr::string("");
    s.rect = Expr::number(0);
    std::size_t index = 0;
    for (ParseNode child : node.children()) {
        const std::size_t position = index++;
        if (position == 0) {
            s.tag = build_expression(child);
        } else if (position == 1) {
            s.rect = build_expression(child);
        } else if (child.rule() == Rule::expression) {
            s.layer = build_expression(child);
        } else if (child.rule() == Rule::boundary_modifier) {
            // The boundary_modifier wraps exactly one modifier node, whose rule selects the flag;
            // other rules are ignored.
            ParseNode modifier = required_child(child);
            if (modifier.rule() == Rule::boundary_solid_mod)
                s.solid = true;
            else if (modifier.rule() == Rule::boundary_enclosure_mod)
                s.enclosure = true;
        }
    }
    return s;
}

}  // namespace

Stmt build_boundary_stmt(ParseNode node) {
    // The single child selects the form; any other rule is an internal error reporting that rule.
    ParseNode form = required_child(node);
    switch (form.rule()) {
        case Rule::boundary_add_stmt:
            return build_boundary_add(form);
        case Rule::boundary_delete_stmt:
            return Stmt::BoundaryDelete{first_expression(form).value_or(Expr::string(""))};
        case Rule::boundary_clear_stmt:
            return Stmt::BoundaryClear{};
        default:
            internal_error(gfx_errors::kUnexpectedBoundaryRule, form.rule());
    }
}

// -- mutations

Stmt build_set_mutation_behavior(ParseNode node) {
    Stmt::SetMutationBehavior s;
    // Starting as Clear means a statement with no expression child clears the behavior.
    s.op = ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Clear{}};
    // Child 0 is the mutation variable's name; the loop below still visits it but reacts only to
    // expression children.
    ParseNode name = node.child(0);
    if (name.valid()) s.var_name = name_of(name);
    std::size_t previous_end = node.start();
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::expression) {
            // DELETE stands between BEHAVIOR and the name.
            if (ends_with(words_between(node, previous_end, child.start()), "DELETE"))
                s.op =
                    ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Remove{build_expression(child)}};
            else
                s.op = ast::SpriteBehaviorOp{ast::SpriteBehaviorOp::Add{build_expression(child)}};
        }
        previous_end = child.end();
    }
    return s;
}

Stmt build_set_mutationpoint(ParseNode node) {
    Stmt::SetMutationPoint s;
    ParseNode name = node.child(0);
    if (name.valid()) s.var_name = name_of(name);
    std::vector<Expr> e;
    std::size_t index = 0;
    for (ParseNode child : node.children())
        if (index++ > 0 && child.rule() == Rule::expression) e.push_back(build_expression(child));
    s.index = nth_or(e, 0, Expr::number(0));
    s.x = nth_or(e, 1, Expr::number(0));
    s.y = nth_or(e, 2, Expr::number(0));
    return s;
}

}  // namespace vezezavor::builder
