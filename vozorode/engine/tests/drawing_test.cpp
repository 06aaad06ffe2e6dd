// The drawing commands, the pixel batch and the rasterising helpers.
#include "vozorode/drawing.hpp"
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using drawing::Edge;
using drawing::Point;
using drawing::Span;
using test::EngineFixture;
using test::Rgba8;

// Reference colours as 8-bit RGBA; kWhite is what palette index 15 produces in these tests, and
// kClear is a fully transparent pixel.
const Rgba8 kWhite{255, 255, 255, 255};
const Rgba8 kClear{0, 0, 0, 0};

// Layer 255 as the on-screen gamepad uses it, with a white pixel at (0, 0).
void make_gamepad_layer(EngineFixture& f) {
    auto& layers = f.engine->layer_manager();
    layers.ensure_layer(255, 8, 8, f.engine->renderer());
    ASSERT_TRUE(f.renderer->write_pixel(*layers.target(255), 0, 0, 255, 255, 255, 255));
}

// Builds a call string in the recorder's "name id rest" layout, e.g. fmt_call("write_pixels", 3,
// "2") gives "write_pixels 3 2", so expectations can embed texture ids known only at run time.
std::string fmt_call(const char* name, std::uint64_t id, const char* rest) {
    return std::string(name) + " " + std::to_string(id) + " " + rest;
}

// Position of the first call starting with `prefix`, or of the last one.
std::ptrdiff_t call_index(const std::vector<std::string>& calls, std::string_view prefix,
                          bool last) {
    // Stays -1 when no call matches, so a comparison against a missing call still yields an
    // ordered (and usually failing) result rather than an error.
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].starts_with(prefix)) continue;
        found = static_cast<std::ptrdiff_t>(i);
        // When last is false the first hit ends the scan; otherwise every later hit overwrites
        // found, leaving the final match.
        if (!last) break;
    }
    return found;
}

TEST(Rasterise, CircleFillSpans) {
    // A zero radius yields exactly one span at the centre; for radius 2 the first field steps
    // -2..2 and the other two bound inclusive runs of width 1, 3, 5, 3, 1.
    EXPECT_EQ(drawing::circle_fill(5, 5, 0), (std::vector<Span>{{5, 5, 5}}));
    EXPECT_EQ(drawing::circle_fill(0, 0, 2),
              (std::vector<Span>{{-2, 0, 0}, {-1, -1, 1}, {0, -2, 2}, {1, -1, 1}, {2, 0, 0}}));
    EXPECT_TRUE(drawing::circle_fill(0, 0, -1).empty());
}

TEST(Rasterise, CircleOutlineRepeatsBoundaryPoints) {
    // Radius 0 still yields all eight symmetric points, each equal to the centre, so a caller
    // drawing point by point plots the centre eight times.
    EXPECT_EQ(drawing::circle_outline(3, 4, 0), std::vector<Point>(8, Point{3, 4}));
    EXPECT_TRUE(drawing::circle_outline(3, 4, -1).empty());
    const auto points = drawing::circle_outline(0, 0, 1);
    ASSERT_EQ(points.size(), 8u);
    // For radius 1 the first two points are (cx+1, cy) and (cx, cy+1), fixing the order in which
    // the eight octant points are emitted.
    EXPECT_EQ(points[0], (Point{1, 0}));
    EXPECT_EQ(points[1], (Point{0, 1}));
}

TEST(Rasterise, PolygonOutlineIsClosed) {
    // Each vertex joins the next and the last joins back to the first, so a triangle gives three
    // edges.
    EXPECT_EQ(drawing::polygon_outline({{0, 0}, {4, 0}, {0, 3}}),
              (std::vector<Edge>{{0, 0, 4, 0}, {4, 0, 0, 3}, {0, 3, 0, 0}}));
    // Two vertices still close: the edge runs out and back. A single vertex gives no edges at all.
    EXPECT_EQ(drawing::polygon_outline({{1, 1}, {2, 2}}),
              (std::vector<Edge>{{1, 1, 2, 2}, {2, 2, 1, 1}}));
    EXPECT_TRUE(drawing::polygon_outline({{1, 1}}).empty());
}

TEST(Rasterise, SaturatingConversion) {
    // Conversion truncates toward zero (-2.7 becomes -2), clamps out-of-range values to the int32
    // limits and maps NaN to 0.
    EXPECT_EQ(drawing::saturate_to_i32(-2.7), -2);
    EXPECT_EQ(drawing::saturate_to_i32(1e12), INT32_MAX);
    EXPECT_EQ(drawing::saturate_to_i32(-1e12), INT32_MIN);
    EXPECT_EQ(drawing::saturate_to_i32(std::nan("")), 0);
}

TEST(DrawingCommands, ColourRule) {
    EngineFixture f;
    const struct {
        std::int32_t index;
        Rgba8 expected;
    } cases[] = {{15, kWhite}, {256, {0, 0, 0, 255}}, {271, kWhite}, {1, {0, 0, 170, 255}}};
    for (const auto& c : cases) {
        f.run(proto::ClsCmd{.color = c.index});
        EXPECT_EQ(f.layer_pixel(0, 10, 10), c.expected) << c.index;
    }
    // A colour of -1 clears to fully transparent, while a Cls with no colour at all gives opaque
    // black.
    f.run(proto::ClsCmd{.color = -1});
    EXPECT_EQ(f.layer_pixel(0, 10, 10), kClear);
    f.run(proto::ClsCmd{});
    EXPECT_EQ(f.layer_pixel(0, 10, 10), (Rgba8{0, 0, 0, 255}));
}

TEST(DrawingCommands, PsetOutsideAFrameDrawsAtOnce) {
    EngineFixture f;
    // With no frame open the pixel is written during the command itself, so it is readable right
    // away.
    f.run(proto::PsetCmd{.x = 3, .y = 4, .color = 15});
    EXPECT_EQ(f.layer_pixel(0, 3, 4), kWhite);
}

TEST(DrawingCommands, BatchedPixelsTakeThePaletteAtFlushAndLieUnderALine) {
    EngineFixture f;
    f.run(proto::BeginFrameCmd{});
    f.run(proto::PsetCmd{.x = 2, .y = 2, .color = 1});
    f.run(proto::PsetCmd{.x = 5, .y = 2, .color = 1});
    // Palette index 1 changes after both pixels are queued; the pixels are still unwritten at this
    // point, shown by (2,2) staying clear.
    f.run(proto::SetPaletteCmd{.index = 1, .r = 9, .g = 9, .b = 9, .a = 255});
    EXPECT_EQ(f.layer_pixel(0, 2, 2), kClear);
    // The line forces the queued pixels out before it draws: (2,2) then shows the new palette
    // colour (9,9,9), and (5,2), shared with the line, ends white because the line comes second.
    f.run(proto::LineCmd{.x1 = 5, .y1 = 0, .x2 = 5, .y2 = 4, .color = 15});
    EXPECT_EQ(f.layer_pixel(0, 2, 2), (Rgba8{9, 9, 9, 255}));
    EXPECT_EQ(f.layer_pixel(0, 5, 2), kWhite);
    const auto& calls = f.renderer->calls();
    // Every write_pixel call must precede the first draw_line call.
    EXPECT_LT(call_index(calls, "write_pixel", true), call_index(calls, "draw_line", false));
}

TEST(DrawingCommands, PixelRunsFollowTargetChanges) {
    for (bool fast : {true, false}) {
        EngineFixture f;
        f.renderer->set_fast_write_pixel(fast);
        // Drawing once on layers 1 and 2 outside a frame creates their targets, so their texture
        // ids can be read before the batched run starts.
        f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 0, .layer = 1});
        f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 0, .layer = 2});
        const auto a = f.engine->layer_manager().target(1)->id;
        const auto b = f.engine->layer_manager().target(2)->id;
        f.run(proto::BeginFrameCmd{});
        // Dropping the set-up calls leaves only the pixels of the frame in the recorder.
        f.renderer->clear_calls();
        f.run(proto::PsetCmd{.x = 1, .y = 1, .color = 15, .layer = 1});
        f.run(proto::PsetCmd{.x = 2, .y = 2, .color = 15, .layer = 1});
        f.run(proto::PsetCmd{.x = 3, .y = 3, .color = 15, .layer = 2});
        // The targets go 1, 1, 2, 1, so the batch splits into three runs (two pixels on a, one on
        // b, one on a), not two runs grouped by layer.
        f.run(proto::PsetCmd{.x = 4, .y = 4, .color = 15, .layer = 1});
        f.run(proto::EndFrameCmd{});
        std::vector<std::string> expected;
        if (fast) {
            // One transfer per run, each with its pixels in order.
            expected = {fmt_call("write_pixels", a, "2"),  fmt_call("write_pixel", a, "1 1"),
                        fmt_call("write_pixel", a, "2 2"), fmt_call("write_pixels", b, "1"),
                        fmt_call("write_pixel", b, "3 3"), fmt_call("write_pixels", a, "1"),
                        fmt_call("write_pixel", a, "4 4")};
            EXPECT_EQ(f.renderer->calls_starting("write_pixel"), expected);
        } else {
            // Without fast pixel writes each run instead becomes one draw_to_texture call on its
            // target, in the same a, b, a order.
            expected = {"draw_to_texture " + std::to_string(a),
                        "draw_to_texture " + std::to_string(b),
                        "draw_to_texture " + std::to_string(a)};
            EXPECT_EQ(f.renderer->calls_starting("draw_to_texture"), expected);
        }
        EXPECT_EQ(f.layer_pixel(1, 4, 4), kWhite) << fast;
        EXPECT_EQ(f.layer_pixel(2, 3, 3), kWhite) << fast;
    }
}

TEST(DrawingCommands, ABatchsPixelsFollowItsCommandsAndJoinThePixelBatch) {
    EngineFixture f;
    f.run(proto::BeginFrameCmd{});
    proto::BatchCmd batch;
    batch.commands.push_back(proto::PsetCmd{.x = 1, .y = 1, .color = 4});
    batch.pixels = {{.x = 1, .y = 1, .color = 15}, {.x = 2, .y = 1, .color = -1, .layer = 2}};
    // A batch's own commands run before its pixel list, so the list's white (1,1) is queued after
    // the command's colour 4 at the same spot.
    f.run(std::move(batch));
    // One pixel from the PsetCmd plus two from the pixel list make three entries, all held in the
    // shared buffer.
    EXPECT_EQ(f.engine->state().pset_buffer.size(), 3u) << "nothing drawn while the frame is open";
    f.run(proto::EndFrameCmd{});
    EXPECT_EQ(f.layer_pixel(0, 1, 1), kWhite);
    // The -1 pixel on layer 2 writes transparency.
    EXPECT_EQ(f.layer_pixel(2, 2, 1), kClear);
}

TEST(DrawingCommands, APlainClsDropsThePixelsWaitingForItsTarget) {
    EngineFixture f;
    f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 0, .layer = 1});
    const auto cleared = f.engine->layer_manager().target(1)->id;
    f.run(proto::BeginFrameCmd{});
    f.renderer->clear_calls();
    f.run(proto::PsetCmd{.x = 1, .y = 1, .color = 15, .layer = 1});
    f.run(proto::PsetCmd{.x = 2, .y = 2, .color = 15, .layer = 2});
    // The Cls on layer 1 discards the queued (1,1) pixel of layer 1 but keeps layer 2's (2,2) and
    // the later (3,3).
    f.run(proto::ClsCmd{.color = 4, .layer = 1});
    f.run(proto::PsetCmd{.x = 3, .y = 3, .color = 15, .layer = 1});
    f.run(proto::EndFrameCmd{});
    const auto layer2 = f.engine->layer_manager().target(2)->id;
    // Only two transfers of one pixel each remain: layer 2 first, then the pixel queued after the
    // Cls on layer 1.
    EXPECT_EQ(f.renderer->calls_starting("write_pixels"),
              (std::vector<std::string>{fmt_call("write_pixels", layer2, "1"),
                                        fmt_call("write_pixels", cleared, "1")}));
    const Rgba8 red = test::rgba(f.engine->palette().color(4));
    // (1,1) shows the Cls colour, proving the dropped pixel was never written over it.
    EXPECT_EQ(f.layer_pixel(1, 1, 1), red);
    EXPECT_EQ(f.layer_pixel(1, 3, 3), kWhite);
    EXPECT_EQ(f.layer_pixel(2, 2, 2), kWhite);
}

TEST(DrawingCommands, BoxCoversBothCornersWithTheOutlineOverTheFill) {
    EngineFixture f;
    // The corners are given in reverse order; the box still spans them inclusively: x 5..10 is
    // width 6 and y 2..20 is height 19.
    f.run(proto::LineCmd{
        .x1 = 10, .y1 = 20, .x2 = 5, .y2 = 2, .color = 15, .is_box = true, .fill = 4});
    EXPECT_EQ(f.renderer->calls_starting("fill_rect"),
              std::vector<std::string>{"fill_rect 5 2 6 19"});
    EXPECT_EQ(f.renderer->calls_starting("draw_rect"),
              std::vector<std::string>{"draw_rect 5 2 6 19"});
    const Rgba8 red{170, 0, 0, 255};
    // Both corners are white although the fill also covers them, so the outline lands over the
    // fill.
    EXPECT_EQ(f.layer_pixel(0, 5, 2), kWhite);
    EXPECT_EQ(f.layer_pixel(0, 10, 20), kWhite);
    EXPECT_EQ(f.layer_pixel(0, 7, 10), red);
    // One past the right edge (x 11) and one past the bottom (y 21) stay untouched.
    EXPECT_EQ(f.layer_pixel(0, 11, 10), kClear);
    EXPECT_EQ(f.layer_pixel(0, 7, 21), kClear);
}

TEST(DrawingCommands, Circles) {
    EngineFixture f;
    f.run(proto::CircleCmd{.x = 5, .y = 5, .radius = 0, .color = 15});
    // A zero radius outline still issues eight point draws, one for each symmetric point, all on
    // (5,5).
    EXPECT_EQ(f.renderer->calls_starting("draw_point").size(), 8u);
    EXPECT_EQ(f.layer_pixel(0, 5, 5), kWhite);
    f.renderer->clear_calls();
    for (std::int32_t radius : {-1, INT32_MAX})
        f.run(proto::CircleCmd{.x = 5, .y = 5, .radius = radius, .color = 15, .fill = 2});
    EXPECT_TRUE(f.renderer->calls_starting("draw_").empty());
    f.run(proto::CircleCmd{.x = 20, .y = 20, .radius = 3, .color = 15, .fill = 2});
    // A filled radius-3 circle gives 2*3+1 = 7 spans, one line draw each; the white outline then
    // covers (23,20) while the centre keeps fill colour 2.
    EXPECT_EQ(f.renderer->calls_starting("draw_line").size(), 7u);
    EXPECT_EQ(f.layer_pixel(0, 20, 20), (Rgba8{0, 170, 0, 255}));
    EXPECT_EQ(f.layer_pixel(0, 23, 20), kWhite);
}

TEST(DrawingCommands, PolygonOutlineFillAndTexture) {
    const std::vector<proto::Vertex> triangle = {{0, 0}, {8, 0}, {0, 8}};
    std::vector<proto::Vertex> textured = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}};
    // Same triangle with texture coordinates, but the third vertex lacks v.
    std::vector<proto::Vertex> missing_v = textured;
    missing_v[2].v.reset();
    const struct {
        const char* label;
        std::vector<proto::Vertex> vertices;
        std::optional<std::int32_t> fill;
        bool texture;
        std::vector<std::string> expected;
    } cases[] = {
        {"two vertices", {{0, 0}, {8, 0}}, std::nullopt, false, {}},
        {"outline", triangle, std::nullopt, false, {"draw_line", "draw_line", "draw_line"}},
        {"filled", triangle, 2, false, {"fill_polygon", "draw_line", "draw_line", "draw_line"}},
        {"textured and filled", textured, 2, true, {"textured_polygon"}},
        {"textured, no fill",
         textured,
         std::nullopt,
         true,
         {"textured_polygon", "draw_line", "draw_line", "draw_line"}},
        {"v missing, filled", missing_v, 2, true, {"fill_polygon"}},
        {"v missing, no fill",
         missing_v,
         std::nullopt,
         true,
         {"draw_line", "draw_line", "draw_line"}},
    };
    // A fresh fixture per case keeps each case's recorded calls apart; clearing calls after
    // creating the texture leaves only the polygon's own drawing.
    for (const auto& c : cases) {
        EngineFixture f;
        f.run(proto::CreateTextureCmd{.name = "img", .width = 2, .height = 2, .color = 4});
        f.renderer->clear_calls();
        f.run(proto::PolygonCmd{
            .vertices = c.vertices,
            .color = 15,
            .fill = c.fill,
            .texture = c.texture ? std::optional<std::string>("img") : std::nullopt});
        std::vector<std::string> shapes;
        for (const auto& call : f.renderer->calls())
            for (const char* kind : {"draw_line", "fill_polygon", "textured_polygon"})
                if (call.starts_with(kind)) shapes.push_back(kind);
        // Read with the table: fewer than three vertices draw nothing; a fill goes under the
        // outline; a textured fill replaces both fill and outline; a textured polygon without fill
        // still gets an outline; a vertex lacking v drops the texture and falls back to the plain
        // fill or the outline.
        EXPECT_EQ(shapes, c.expected) << c.label;
    }
}

TEST(DrawingCommands, ClsResetsTheCursorAndEndsTilemapsAndAnimations) {
    EngineFixture f;
    f.run(proto::CreateTilemapCmd{.layer_id = 3, .width = 1, .height = 1, .tiles = {1}});
    f.run(proto::SetLayerAnimationCmd{.layer_id = 3, .frame_layer_ids = {}, .frame_time = 10});
    f.engine->state().text_state(3).cursor_x = 4;
    f.engine->state().text_state(3).cursor_y = 2;
    // Cls on layer 3 ends its tile map and its animation and puts its text cursor back at (0,0).
    f.run(proto::ClsCmd{.color = 2, .layer = 3, .effect = proto::TransitionEffect::Dissolve});
    EXPECT_EQ(f.engine->layer_manager().tilemap_mut(3), nullptr);
    EXPECT_FALSE(f.engine->layer_manager().animations.contains(3));
    EXPECT_EQ(f.engine->state().text_state(3).cursor_x, 0);
    EXPECT_EQ(f.engine->state().text_state(3).cursor_y, 0);
    // The colour arrives through the transition, not at once.
    EXPECT_TRUE(f.engine->layer_manager().shader_transitions.contains(3));
    // The layer is still all zero right after the command because the fill is carried by the
    // shader transition.
    EXPECT_EQ(f.layer_pixel(3, 0, 0), Rgba8{});
}

TEST(DrawingCommands, ClsToImageStretchesItOverTheLayer) {
    EngineFixture f;
    f.run(proto::CreateTextureCmd{.name = "bg", .width = 2, .height = 2, .color = 4});
    f.run(proto::ClsCmd{.target_image = "bg"});
    // The 2x2 image fills the whole layer, so even the far corner (63,47) takes its red.
    EXPECT_EQ(f.layer_pixel(0, 63, 47), (Rgba8{170, 0, 0, 255}));
    // An unknown image name falls back to the plain colour, here 2, green.
    f.run(proto::ClsCmd{.color = 2, .target_image = "missing"});
    EXPECT_EQ(f.layer_pixel(0, 63, 47), (Rgba8{0, 170, 0, 255}));
}

TEST(DrawingCommands, VirtualTargetsDrawIntoTheirImage) {
    for (bool fast : {true, false}) {
        EngineFixture f;
        f.renderer->set_fast_write_pixel(fast);
        // Layer 255 exists as a layer (the on-screen gamepad's) and is bound
        // to an image: drawing goes to the image.
        make_gamepad_layer(f);
        f.run(proto::CreateTextureCmd{.name = "canvas", .width = 4, .height = 4, .color = 1});
        f.run(proto::SetRenderTargetCmd{.name = "canvas", .layer = 255});
        // The sprite handle is taken before any drawing so the test can check it is released once
        // the image changes.
        auto sprite =
            f.engine->texture_store().ensure_sprite_handle("canvas", f.engine->renderer());
        f.run(proto::BeginFrameCmd{});
        f.run(proto::PsetCmd{.x = 1, .y = 1, .color = 15, .layer = 255});
        f.run(proto::EndFrameCmd{});
        // The line runs after the frame has ended, so it is drawn immediately, yet it still goes
        // into the image.
        f.run(proto::LineCmd{.x1 = 0, .y1 = 3, .x2 = 3, .y2 = 3, .color = 15, .layer = 255});
        auto render = f.engine->texture_store().image_render_handle("canvas");
        ASSERT_TRUE(render.has_value());
        const auto* canvas = f.renderer->texture(*render);
        EXPECT_EQ(canvas->pixel(1, 1), kWhite) << fast;
        EXPECT_EQ(canvas->pixel(2, 3), kWhite) << fast;
        // Pixels not drawn keep the image's starting colour 1, blue.
        EXPECT_EQ(canvas->pixel(0, 0), (Rgba8{0, 0, 170, 255})) << fast;
        EXPECT_EQ(f.layer_pixel(255, 1, 1), kClear) << fast;
        // Layer 255 itself keeps its set-up white pixel and never receives the new (1,1).
        EXPECT_EQ(f.layer_pixel(255, 0, 0), kWhite) << fast;
        // The sprite texture showed the old picture and is dropped.
        EXPECT_EQ(f.renderer->texture(*sprite), nullptr) << fast;
    }
}

TEST(DrawingCommands, ClsToImageOnABoundGamepadLayerLeavesTheLayer) {
    EngineFixture f;
    make_gamepad_layer(f);
    f.run(proto::CreateTextureCmd{.name = "bg", .width = 2, .height = 2, .color = 4});
    f.run(proto::CreateTextureCmd{.name = "canvas", .width = 2, .height = 2, .color = 1});
    f.run(proto::SetRenderTargetCmd{.name = "canvas", .layer = 255});
    // Cls with an image on the bound layer must not touch layer 255's pixels.
    f.run(proto::ClsCmd{.layer = 255, .target_image = "bg"});
    EXPECT_EQ(f.layer_pixel(255, 0, 0), kWhite);
}

TEST(DrawingCommands, UnboundVirtualTargetDrawsNothing) {
    EngineFixture f;
    // Layer 150 has no image bound, so the line produces no draw_to_texture call and does not
    // create a layer either.
    f.run(proto::LineCmd{.x1 = 0, .y1 = 0, .x2 = 3, .y2 = 3, .color = 15, .layer = 150});
    EXPECT_TRUE(f.renderer->calls_starting("draw_to_texture").empty());
    EXPECT_EQ(f.engine->layer_manager().layer(150), nullptr);
}

}  // namespace
}  // namespace vozorode
