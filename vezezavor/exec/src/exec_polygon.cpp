// POLYGON: corners from an inline list or a mutation variable, texture
// coordinates inline or from UV(...), the transforms of UV(...) on the
// texture coordinates and then those of the statement on the positions, and
// one command inside an automatic frame.
//
// The transforms compute in 32-bit floats in a fixed order, so that the same
// statement gives the same corners to the last bit on every machine; this
// file is built without contracting multiply-adds for the same reason.

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <vector>

#include "executors_text.hpp"
#include "gfx_support.hpp"
#include "texts_text.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

using vozorode_protocol::PolygonCmd;
using vozorode_protocol::Vertex;

struct Pt {
    float x = 0.0f;
    float y = 0.0f;
};

// The texture coordinates inside UV(...) and the positions differ in two
// details kept as they are: the degree-to-radian factor, and whether the
// centre of SCALETO and ROTATE is the centroid of the original points or of
// the points as the earlier transforms left them.
enum class TransformMode { Position, TextureCoordinates };

struct Transforms {
    const std::optional<ast::ExprPair>& scale;
    const std::optional<ast::ExprPair>& scale_to;
    const std::optional<ast::Rotation>& rotate;
    const std::optional<ast::ExprPair>& offset;
};

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfTurnDegrees = 180.0f;

Pt to_pt(const Value& value) {
    const Point p = to_point(value);
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

float eval_f32(const ast::Expr& expr, ExecContext& ctx) {
    return static_cast<float>(to_float_or_zero(eval_expr(expr, ctx)));
}

Pt centroid(const std::vector<Pt>& points) {
    if (points.empty()) return {};
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (const Pt& p : points) {
        sum_x += p.x;
        sum_y += p.y;
    }
    const auto n = static_cast<float>(points.size());
    return {sum_x / n, sum_y / n};
}

void scale_about(std::vector<Pt>& points, Pt centre, float fx, float fy) {
    for (Pt& p : points) {
        p.x = (p.x - centre.x) * fx + centre.x;
        p.y = (p.y - centre.y) * fy + centre.y;
    }
}

void apply_transforms(std::vector<Pt>& points, const Transforms& t, TransformMode mode,
                      ExecContext& ctx) {
    if (!t.scale && !t.scale_to && !t.rotate && !t.offset) return;
    const bool texture = mode == TransformMode::TextureCoordinates;
    const Pt original_centroid = centroid(points);
    if (t.scale) {
        const float sx = eval_f32(t.scale->first, ctx);
        const float sy = eval_f32(t.scale->second, ctx);
        scale_about(points, original_centroid, sx, sy);
    }
    if (t.scale_to) {
        const float w = eval_f32(t.scale_to->first, ctx);
        const float h = eval_f32(t.scale_to->second, ctx);
        float min_x = std::numeric_limits<float>::infinity();
        float min_y = min_x;
        float max_x = -min_x;
        float max_y = -min_x;
        for (const Pt& p : points) {
            if (!std::isnan(p.x)) {
                min_x = std::min(min_x, p.x);
                max_x = std::max(max_x, p.x);
            }
            if (!std::isnan(p.y)) {
                min_y = std::min(min_y, p.y);
                max_y = std::max(max_y, p.y);
            }
        }
        const float width = max_x - min_x;
        const float height = max_y - min_y;
        // Points on one line (or none) have no box to stretch.
        if (!points.empty() && width > 0.0f && height > 0.0f) {
            const Pt centre = texture ? original_centroid : centroid(points);
            scale_about(points, centre, w / width, h / height);
        }
    }
    if (t.rotate) {
        const float degrees = eval_f32(t.rotate->angle, ctx);
        const float theta =
            texture ? degrees * kDegreesToRadians : degrees * kPi / kHalfTurnDegrees;
        const float sin_t = std::sin(theta);
        const float cos_t = std::cos(theta);
        Pt centre;
        if (t.rotate->origin) {
            centre.x = eval_f32(t.rotate->origin->first, ctx);
            centre.y = eval_f32(t.rotate->origin->second, ctx);
        } else {
            centre = texture ? original_centroid : centroid(points);
        }
        for (Pt& p : points) {
            const float dx = p.x - centre.x;
            const float dy = p.y - centre.y;
            p.x = centre.x + cos_t * dx - sin_t * dy;
            p.y = centre.y + sin_t * dx + cos_t * dy;
        }
    }
    if (t.offset) {
        const float dx = eval_f32(t.offset->first, ctx);
        const float dy = eval_f32(t.offset->second, ctx);
        for (Pt& p : points) {
            p.x += dx;
            p.y += dy;
        }
    }
}

// The points of a mutation held by the variable, each coordinate the nearest
// float; none, with the error reported, when the variable holds anything else.
std::optional<std::vector<Pt>> mutation_points(const std::string& name, std::string_view message,
                                               ExecContext& ctx) {
    const Value value = ctx.get(name);
    if (!value.is_mutation()) {
        interp::runtime_error(ctx, texts::kPolygonKeyword,
                              fmt::format(fmt::runtime(message), name, value.type_name()));
        return std::nullopt;
    }
    std::vector<Pt> points;
    points.reserve(value.as_mutation().coords.size());
    for (const Coord2D& c : value.as_mutation().coords)
        points.push_back({static_cast<float>(c.x), static_cast<float>(c.y)});
    return points;
}

std::optional<std::vector<Vertex>> eval_vertices(const ast::PolygonSource& source,
                                                 ExecContext& ctx) {
    std::vector<Vertex> vertices;
    if (const auto* inline_list = std::get_if<ast::PolygonSource::Vertices>(&source.node)) {
        vertices.reserve(inline_list->vertices.size());
        for (const ast::PolygonVertex& corner : inline_list->vertices) {
            const Pt at = to_pt(eval_expr(corner.position, ctx));
            Vertex v{.x = at.x, .y = at.y};
            if (corner.uv) {
                const Pt uv = to_pt(eval_expr(*corner.uv, ctx));
                v.u = uv.x;
                v.v = uv.y;
            }
            vertices.push_back(v);
        }
        return vertices;
    }
    const auto& variable = std::get<ast::PolygonSource::Variable>(source.node);
    std::optional<std::vector<Pt>> points =
        mutation_points(variable.name, texts::kPolygonNotMutation, ctx);
    if (!points) return std::nullopt;
    vertices.reserve(points->size());
    for (const Pt& p : *points) vertices.push_back(Vertex{.x = p.x, .y = p.y});
    return vertices;
}

// UV(...): its pairs, transformed, replace the texture coordinates of the
// first corners; later corners keep their own. False after a reported error.
bool apply_uv(const ast::PolygonUv& uv, std::vector<Vertex>& vertices, ExecContext& ctx) {
    std::vector<Pt> pairs;
    if (const auto* list = std::get_if<ast::PolygonUvSource::Coordinates>(&uv.source.node)) {
        pairs.reserve(list->coordinates.size());
        for (const ast::Expr& e : list->coordinates) pairs.push_back(to_pt(eval_expr(e, ctx)));
    } else {
        const auto& variable = std::get<ast::PolygonUvSource::Variable>(uv.source.node);
        std::optional<std::vector<Pt>> points =
            mutation_points(variable.name, texts::kPolygonUvNotMutation, ctx);
        if (!points) return false;
        pairs = std::move(*points);
    }
    const ast::UvModifiers& m = uv.modifiers;
    apply_transforms(pairs, Transforms{m.scale, m.scale_to, m.rotate, m.offset},
                     TransformMode::TextureCoordinates, ctx);
    const std::size_t shared = std::min(pairs.size(), vertices.size());
    for (std::size_t i = 0; i < shared; ++i) {
        vertices[i].u = pairs[i].x;
        vertices[i].v = pairs[i].y;
    }
    return true;
}

}  // namespace

void exec_polygon(const ast::PolygonSource& source, const ast::Expr& color,
                  const std::optional<ast::Expr>& fill, const std::optional<ast::Expr>& texture,
                  const ast::PolygonModifiers& modifiers, ExecContext& ctx) {
    std::optional<std::vector<Vertex>> vertices = eval_vertices(source, ctx);
    if (!vertices) return;
    if (modifiers.uv && !apply_uv(*modifiers.uv, *vertices, ctx)) return;

    std::vector<Pt> positions;
    positions.reserve(vertices->size());
    for (const Vertex& v : *vertices) positions.push_back({v.x, v.y});
    apply_transforms(
        positions,
        Transforms{modifiers.scale, modifiers.scale_to, modifiers.rotate, modifiers.offset},
        TransformMode::Position, ctx);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        (*vertices)[i].x = positions[i].x;
        (*vertices)[i].y = positions[i].y;
    }

    PolygonCmd command;
    command.vertices = std::move(*vertices);
    command.color = to_palette_index(eval_expr(color, ctx));
    if (fill) command.fill = to_palette_index(eval_expr(*fill, ctx));
    if (texture) command.texture = eval_expr(*texture, ctx).display_text();
    command.layer = ctx.get_current_layer();
    send_in_auto_frame(ctx, std::move(command));
}

}  // namespace vezezavor::exec
