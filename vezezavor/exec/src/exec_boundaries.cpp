// BOUNDARY ADD, BOUNDARY DELETE, BOUNDARY CLEAR, SET MUTATIONPOINT and
// SET MUTATION ... BEHAVIOR. None reports an error of its own: a wrong value
// gives zeros or ends the statement silently.

#include "executors_graphics.hpp"
#include "gfx_support.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"

namespace vezezavor::exec {
namespace {

// A range's corner number as the engine stores it: through a 32-bit float,
// as the graphics engine sees coordinates.
double corner(const std::vector<std::int64_t>& point, std::size_t index) {
    // A missing index gives 0.0, so a one-number range has y corners of 0. Passing through float
    // rounds large values: 16777217 is stored as 16777216.0.
    return index < point.size() ? static_cast<double>(static_cast<float>(point[index])) : 0.0;
}

// The result keeps the order of the coordinates, so point i on the wire is coordinate i of the
// mutation. Each value is narrowed to 32 bits by a plain cast.
std::vector<vozorode_protocol::Vec2i> wire_points(const std::vector<Coord2D>& points) {
    std::vector<vozorode_protocol::Vec2i> out;
    out.reserve(points.size());
    for (const Coord2D& p : points)
        out.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)});
    return out;
}

}  // namespace

// All expressions are evaluated before the halt check. A halt raised by any of them drops the
// boundary. A non-range area leaves the corners as behavior::Boundary sets them.
void exec_boundary_add(const ast::Stmt::BoundaryAdd& s, ExecContext& ctx) {
    behavior::Boundary boundary;
    boundary.tag = eval_expr(s.tag, ctx).display_text();
    const Value area = eval_expr(s.rect, ctx);
    if (area.is_range()) {
        const Range& range = area.as_range();
        boundary.x1 = corner(range.start, 0);
        boundary.y1 = corner(range.start, 1);
        boundary.x2 = corner(range.end, 0);
        boundary.y2 = corner(range.end, 1);
    }
    // The layer is only set when given; otherwise it keeps the Boundary's own default.
    if (s.layer) boundary.layer = to_size(eval_expr(*s.layer, ctx));
    boundary.solid = s.solid;
    boundary.enclosure = s.enclosure;
    if (ctx.is_halted()) return;
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->add_boundary(std::move(boundary));
}

// Both add and delete turn the tag into display text, so a tag given as the number 5 removes a
// boundary added with tag 5.
void exec_boundary_delete(const ast::Stmt::BoundaryDelete& s, ExecContext& ctx) {
    const std::string tag = eval_expr(s.tag, ctx).display_text();
    if (ctx.is_halted()) return;
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->remove_boundary(tag);
}

void exec_boundary_clear(ExecContext& ctx) {
    if (BehaviorEngine* engine = ctx.behavior_engine()) engine->clear_boundaries();
}

// The index, x and y are evaluated in that order before the halt check. A variable that is not a
// mutation or an index outside the coordinates ends the statement. For example, with three points,
// index 3 or -1 does nothing.
void exec_set_mutationpoint(const ast::Stmt::SetMutationPoint& s, ExecContext& ctx) {
    const std::int64_t index = eval_expr(s.index, ctx).to_integer();
    const std::int64_t x = eval_expr(s.x, ctx).to_integer();
    const std::int64_t y = eval_expr(s.y, ctx).to_integer();
    if (ctx.is_halted()) return;
    const Value current = ctx.get(s.var_name);
    if (!current.is_mutation()) return;
    const Mutation& mutation = current.as_mutation();
    if (index < 0 || static_cast<std::uint64_t>(index) >= mutation.coords.size()) return;
    // The point is changed in a copy, which is then stored back as a new Mutation value.
    std::vector<Coord2D> points = mutation.coords;
    points[static_cast<std::size_t>(index)] = Coord2D{x, y};
    // A mutation not yet registered only changes the variable and sends nothing.
    if (!mutation.registered) {
        ctx.set(s.var_name, Value(Mutation{std::move(points), std::nullopt, false}));
        return;
    }
    // The wire points must be built before points is moved into the stored value, which leaves it
    // empty.
    std::vector<vozorode_protocol::Vec2i> wire = wire_points(points);
    ctx.set(s.var_name, Value(Mutation{std::move(points), mutation.name, true}));
    // The send result is ignored. Without a graphics bus, only the variable changes.
    if (GraphicsBus* bus = ctx.graphics())
        (void)bus->client().send(
            vozorode_protocol::RegisterMutationCoordsCmd{s.var_name, std::move(wire)});
}

void exec_set_mutation_behavior(const ast::Stmt::SetMutationBehavior& s, ExecContext& ctx) {
    const Value current = ctx.get(s.var_name);
    if (!current.is_mutation()) return;
    const Mutation mutation = current.as_mutation();
    BehaviorEngine* engine = ctx.behavior_engine();
    // Only Add and AddWithParams name a behaviour; any other operation removes it.
    const ast::Expr* name = nullptr;
    if (const auto* add = std::get_if<ast::SpriteBehaviorOp::Add>(&s.op.node))
        name = &add->behavior;
    if (const auto* add = std::get_if<ast::SpriteBehaviorOp::AddWithParams>(&s.op.node))
        name = &add->behavior;
    // Removal evaluates nothing and has no halt check. It keeps the mutation's name but clears
    // registered.
    if (!name) {
        if (engine) engine->remove_mutation_behavior(s.var_name);
        ctx.set(s.var_name, Value(Mutation{mutation.coords, mutation.name, false}));
        return;
    }
    const std::string behavior_name = eval_expr(*name, ctx).display_text();
    if (ctx.is_halted()) return;
    if (engine) {
        // The coordinates are registered under the variable's name before the behaviour is set on
        // that same name.
        engine->register_mutation(s.var_name, mutation.coords);
        engine->set_mutation_behavior(s.var_name, behavior_name);
    }
    // The variable is marked registered under its own name even without an engine, so a later SET
    // MUTATIONPOINT sends its coordinates to the graphics channel.
    ctx.set(s.var_name, Value(Mutation{mutation.coords, s.var_name, true}));
}

}  // namespace vezezavor::exec
