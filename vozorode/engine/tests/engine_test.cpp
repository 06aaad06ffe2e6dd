// Windows, frames, images, layers, tile maps, batches and the event entry
// points of the engine, run on the software renderer.
#include "engine_test_support.hpp"
#include "vozorode/error.hpp"
#include "vozorode/image_decode.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;
using test::Rgba8;

// Opaque white, as produced by palette index 15.
const Rgba8 kWhite{255, 255, 255, 255};

TEST(GfxEngineWindow, CreateWindowAnswersReadyAndResetsLayers) {
    EngineFixture f(0);
    // The Ready reply echoes the requested size, and the engine stores it as the screen size and
    // as layer 0's size.
    auto reply = f.run(proto::CreateWindowCmd{.width = 64, .height = 48, .title = "Game"});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, GfxEvent(GfxEvent::Ready{.width = 64, .height = 48, .is_mobile = false}));
    EXPECT_EQ(f.engine->state().screen_width, 64u);
    EXPECT_EQ(*f.engine->layer_manager().layer(0), (LayerInfo{.width = 64, .height = 48}));
}

TEST(GfxEngineWindow, TextWindowIsEightPixelsACell) {
    EngineFixture f(0);
    auto reply = f.run(proto::CreateTextWindowCmd{.columns = 40, .rows = 25});
    // Each text cell is 8 pixels, so 40 x 25 cells give 320 x 200 pixels, with a fixed window
    // title.
    EXPECT_EQ(*reply, GfxEvent(GfxEvent::Ready{.width = 320, .height = 200, .is_mobile = false}));
    EXPECT_EQ(f.renderer->calls_starting("create_window").front(),
              "create_window 320 200 VodadGFX Text Mode");
}

TEST(GfxEngineWindow, FailedWindowAnswersTheDriverHint) {
    EngineFixture f(0);
    f.renderer->fail_window_creation("no adapter");
    // The renderer's failure message reaches the Error reply unchanged, beside a fixed hint and
    // the operation name.
    auto reply = f.run(proto::CreateWindowCmd{.width = 64, .height = 48});
    const auto* error = reply->get_if<GfxEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->operation, "CreateWindow");
    EXPECT_EQ(error->message, "no adapter");
    EXPECT_EQ(error->hint, "Check that your graphics drivers are up to date");
}

TEST(GfxEngineFrames, PixelsInAFrameAppearOnlyAfterItEnds) {
    EngineFixture f;
    f.run(proto::ClsCmd{.color = 1});
    f.run(proto::BeginFrameCmd{});
    f.run(proto::PsetCmd{.x = 3, .y = 4, .color = 15});
    // While the frame is open, showing a frame presents nothing.
    f.show_frame();
    EXPECT_EQ(f.renderer->counters().presents, 0u);
    f.run(proto::EndFrameCmd{});
    f.show_frame();
    EXPECT_EQ(f.renderer->counters().presents, 1u);
    EXPECT_EQ(f.renderer->frame_pixel(3, 4), kWhite);
    // The pixel outside the frame's drawing keeps the Cls colour from before the frame began.
    EXPECT_EQ(f.renderer->frame_pixel(0, 0), test::rgba(f.engine->palette().entry(1)));
}

TEST(GfxEngineFrames, EndFrameAtDepthZeroStaysAtZero) {
    EngineFixture f;
    // An unmatched EndFrame does not take the depth below zero.
    f.run(proto::EndFrameCmd{});
    EXPECT_EQ(f.engine->state().frame_depth, 0u);
    f.run(proto::BeginFrameCmd{});
    f.run(proto::PsetCmd{.x = 1, .y = 1, .color = 15});
    // A new frame drops what the last one left unflushed.
    f.run(proto::BeginFrameCmd{});
    EXPECT_TRUE(f.engine->state().pset_buffer.empty());
    EXPECT_EQ(f.engine->state().frame_depth, 2u);
}

TEST(GfxEngineImages, LoadTextureReplies) {
    EngineFixture f;
    const std::string png = test::base64(test::read_fixture("quadrants.png"));
    // A hash with no data for an image not yet held answers CacheMiss carrying that hash.
    EXPECT_EQ(*f.run(proto::LoadTextureCmd{.name = "hero", .hash = "abc"}),
              GfxEvent(GfxEvent::CacheMiss{"abc"}));
    auto missing = f.run(proto::LoadTextureCmd{.name = "hero"});
    const auto* error = missing->get_if<GfxEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "No image data provided for 'hero'");
    EXPECT_EQ(error->operation, "LoadTexture");
    EXPECT_EQ(error->hint, "Provide image data with LOADIMAGE");

    EXPECT_EQ(*f.run(proto::LoadTextureCmd{.name = "hero", .data = png}),
              GfxEvent(GfxEvent::ResourceLoaded{"hero", 16, 16}));
    // Once "hero" is held, the same hash answers ResourceLoaded from the held image rather than
    // CacheMiss.
    EXPECT_EQ(*f.run(proto::LoadTextureCmd{.name = "hero", .hash = "abc"}),
              GfxEvent(GfxEvent::ResourceLoaded{"hero", 16, 16}));

    // "AAAA" is valid base64 but not an image, so the decode error is wrapped into the texture
    // error text.
    auto bad = f.run(proto::LoadTextureCmd{.name = "bad", .data = "AAAA"});
    error = bad->get_if<GfxEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message,
              "Failed to load texture 'bad': Image decode error: unrecognised image format");
}

TEST(GfxEngineImages, LoadSpriteSheetKeepsFrameSizeWhenAlreadyHeld) {
    EngineFixture f;
    const std::string png = test::base64(test::read_fixture("quadrants.png"));
    f.run(proto::LoadSpriteSheetCmd{.name = "s", .data = png, .frame_width = 8, .frame_height = 8});
    // Reloading a held sheet without data answers with its size and keeps the frame width 8 from
    // the first load, ignoring the new 4.
    EXPECT_EQ(*f.run(proto::LoadSpriteSheetCmd{.name = "s", .frame_width = 4, .frame_height = 4}),
              GfxEvent(GfxEvent::ResourceLoaded{"s", 16, 16}));
    EXPECT_EQ(f.engine->texture_store().get_image_data("s")->frame_width, 8u);
    auto missing = f.run(proto::LoadSpriteSheetCmd{.name = "t"});
    EXPECT_EQ(missing->get_if<GfxEvent::Error>()->message, "No sprite sheet data provided for 't'");
}

TEST(GfxEngineImages, CreateTextureFillsWithThePaletteColour) {
    EngineFixture f;
    EXPECT_EQ(
        *f.run(proto::CreateTextureCmd{.name = "clear", .width = 4, .height = 2, .color = -1}),
        GfxEvent(GfxEvent::ResourceLoaded{"clear", 4, 2}));
    const ImageData* image = f.engine->texture_store().get_image_data("clear");
    // Colour -1 gives 4 x 2 pixels x 4 bytes = 32 zero bytes.
    EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(32, 0));
    // Index 9 + 256 = 265 yields (85,85,255,255).
    f.run(proto::CreateTextureCmd{.name = "blue", .width = 1, .height = 1, .color = 9 + 256});
    EXPECT_EQ(f.engine->texture_store().get_image_data("blue")->pixels,
              (std::vector<std::uint8_t>{85, 85, 255, 255}));
    // 70000 x 70000 pixels at 4 bytes each is about 19.6 billion bytes; the request fails with an
    // Error and no image is stored.
    auto huge = f.run(proto::CreateTextureCmd{.name = "huge", .width = 70000, .height = 70000});
    EXPECT_EQ(huge->get_if<GfxEvent::Error>()->operation, "CreateTexture");
    EXPECT_EQ(f.engine->texture_store().get_image_data("huge"), nullptr);
}

TEST(GfxEngineImages, ToSpriteSheetCropsAndPads) {
    EngineFixture f;
    f.run(proto::CreateTextureCmd{.name = "A", .width = 16, .height = 16, .color = 4});
    f.run(proto::CreateTextureCmd{.name = "B", .width = 32, .height = 8, .color = 2});
    // A 16x16 and a 32x8 source give a 32x16 sheet of two 16-pixel frames side by side.
    EXPECT_EQ(*f.run(proto::ToSpriteSheetCmd{.output_name = "sheet", .source_images = {"A", "B"}}),
              GfxEvent(GfxEvent::ResourceLoaded{"sheet", 32, 16}));
    const ImageData* sheet = f.engine->texture_store().get_image_data("sheet");
    EXPECT_EQ(sheet->frame_width, 16u);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Pixels are row-major RGBA, so a row of the 32-wide sheet is 128 bytes.
        const auto* p = sheet->pixels.data() + (y * 32 + x) * 4;
        return Rgba8{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(15, 15), (Rgba8{170, 0, 0, 255}));
    // B's frame is cropped to 16 columns, so (31,7) is B's green; (16,8), below B's 8 rows, is
    // transparent padding.
    EXPECT_EQ(pixel(31, 7), (Rgba8{0, 170, 0, 255}));
    EXPECT_EQ(pixel(16, 8), (Rgba8{0, 0, 0, 0}));
    // Neither an empty source list nor an unknown source name gives any reply.
    EXPECT_FALSE(f.run(proto::ToSpriteSheetCmd{.output_name = "none", .source_images = {}}));
    EXPECT_FALSE(f.run(proto::ToSpriteSheetCmd{.output_name = "none", .source_images = {"?"}}));
}

TEST(GfxEngineImages, TextWithoutPixelsBecomesAOnePixelImage) {
    EngineFixture f;
    // Text that renders no pixels still becomes a 1x1 transparent image.
    EXPECT_EQ(*f.run(proto::TextToImageCmd{.text = "", .name = "label", .font_size = 8}),
              GfxEvent(GfxEvent::ResourceLoaded{"label", 1, 1}));
    EXPECT_EQ(f.engine->texture_store().get_image_data("label")->pixels,
              std::vector<std::uint8_t>(4, 0));
}

TEST(GfxEngineImages, RenderTargetBindsOnlyVirtualIds) {
    EngineFixture f;
    // Id 99 is not bound while 100 is, so only ids from 100 up act as virtual targets here.
    f.run(proto::SetRenderTargetCmd{.name = "img", .layer = 99});
    EXPECT_EQ(f.engine->texture_store().virtual_layer_image(99), nullptr);
    f.run(proto::SetRenderTargetCmd{.name = "img", .layer = 100});
    EXPECT_EQ(*f.engine->texture_store().virtual_layer_image(100), "img");
}

TEST(GfxEngineImages, FreeTextureDisablesItsSprites) {
    EngineFixture f;
    auto& sprites = f.engine->state().sprites;
    sprites[3] = {.image = "hero", .active = true};
    sprites[4] = {.image = "other", .active = true};
    // Freeing an image deactivates and hides only the sprites that use it.
    f.run(proto::FreeTextureCmd{.name = "hero"});
    EXPECT_FALSE(sprites[3].active);
    EXPECT_FALSE(sprites[3].visible);
    EXPECT_TRUE(sprites[4].active);
}

TEST(GfxEngineBatch, FirstErrorIsTheReplyAndTheRestIsQueued) {
    EngineFixture f;
    proto::BatchCmd batch;
    batch.commands.push_back(proto::LoadTextureCmd{.name = "a"});
    batch.commands.push_back(proto::CreateTextureCmd{.name = "t", .width = 1, .height = 1});
    batch.commands.push_back(proto::LoadTextureCmd{.name = "b"});
    // The first failing command's Error becomes the reply; results after it, successes and errors
    // alike, are queued in order.
    auto reply = f.run(std::move(batch));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->get_if<GfxEvent::Error>()->message, "No image data provided for 'a'");
    ASSERT_EQ(f.queued.size(), 2u);
    EXPECT_EQ(f.queued[0], GfxEvent(GfxEvent::ResourceLoaded{"t", 1, 1}));
    EXPECT_EQ(f.queued[1].get_if<GfxEvent::Error>()->message, "No image data provided for 'b'");
}

TEST(GfxEngineLayers, SetLayerWithOnlyAnIdCreatesNothing) {
    EngineFixture f;
    f.run(proto::SetLayerCmd{.id = 7});
    EXPECT_EQ(f.engine->layer_manager().current_layer, 7);
    EXPECT_EQ(f.engine->layer_manager().layer(7), nullptr);
    // Only when a property comes with the id is the layer created, at the screen size 64x48.
    f.run(proto::SetLayerCmd{.id = 7, .alpha = 0.5f, .wrap_x = true});
    EXPECT_EQ(*f.engine->layer_manager().layer(7),
              (LayerInfo{.width = 64, .height = 48, .alpha = 0.5f, .wrap_x = true}));
    f.run(proto::SetScrollCmd{.x = 3, .y = -2, .layer = 7});
    EXPECT_EQ(f.engine->layer_manager().layer(7)->scroll_y, -2);
}

TEST(GfxEngineLayers, FreeLayerHidesItButKeepsItsPixels) {
    EngineFixture f;
    f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 15, .layer = 2});
    f.engine->state().sprites[1] = {.active = true, .layer = 2};
    f.engine->state().layers[2].shader = "glow";
    // The layer record goes, but its pixels stay readable, its sprites are deactivated and its
    // shader is cleared.
    f.run(proto::FreeLayerCmd{.id = 2});
    EXPECT_EQ(f.engine->layer_manager().layer(2), nullptr);
    EXPECT_EQ(f.layer_pixel(2, 0, 0), kWhite);
    EXPECT_FALSE(f.engine->state().sprites[1].active);
    EXPECT_FALSE(f.engine->state().layers[2].shader.has_value());
}

TEST(GfxEngineLayers, ResetLayersKeepsLayerZeroTextAndSprites) {
    EngineFixture f;
    f.run(proto::SetLayerCmd{.id = 3, .alpha = 1.0f});
    f.engine->state().text_state(0).cursor_x = 5;
    f.engine->state().text_state(3).cursor_x = 6;
    f.engine->state().sprites[0] = {.active = true, .layer = 0};
    f.engine->state().sprites[1] = {.active = true, .layer = 3};
    // Only layer 0 remains and becomes current; layer 0's text state survives with its cursor, and
    // sprites on other layers are disabled.
    f.run(proto::ResetLayersCmd{});
    EXPECT_EQ(f.engine->layer_manager().layers.size(), 1u);
    EXPECT_EQ(f.engine->layer_manager().current_layer, 0);
    EXPECT_EQ(f.engine->state().text_states.size(), 1u);
    EXPECT_EQ(f.engine->state().text_state(0).cursor_x, 5);
    EXPECT_TRUE(f.engine->state().sprites[0].active);
    EXPECT_FALSE(f.engine->state().sprites[1].active);
}

TEST(GfxEngineTilemaps, MapTextureIsReplacedAndReleased) {
    EngineFixture f;
    const auto create = [&] {
        f.run(proto::CreateTilemapCmd{.layer_id = 1,
                                      .width = 2,
                                      .height = 1,
                                      .tile_width = 8,
                                      .tile_height = 8,
                                      .tileset = "tiles",
                                      .tiles = {5, -5}});
        // The map texture stores tiles as pixels: 5 and -5 both put 5 in red, and only the
        // negative one sets blue to 128.
        return *f.engine->layer_manager().tilemap_mut(1)->map_texture;
    };
    const auto first = create();
    const auto* map = f.renderer->texture(first);
    EXPECT_EQ(map->pixel(0, 0), (Rgba8{5, 0, 0, 255}));
    EXPECT_EQ(map->pixel(1, 0), (Rgba8{5, 0, 128, 255}));
    // Creating the map again releases the previous texture, and destroying the map releases the
    // current one.
    const auto second = create();
    EXPECT_EQ(f.renderer->texture(first), nullptr);
    f.run(proto::DestroyTilemapCmd{.layer_id = 1});
    EXPECT_EQ(f.renderer->texture(second), nullptr);
    EXPECT_EQ(f.engine->layer_manager().tilemap_mut(1), nullptr);
}

TEST(GfxEngineReset, ResetGraphicsFreesImagesAndTextState) {
    EngineFixture f;
    f.run(proto::CreateTextureCmd{.name = "a", .width = 1, .height = 1});
    f.engine->state().text_state(0);
    f.engine->palette().set(1, {1, 2, 3, 4});
    f.run(proto::ResetGraphicsCmd{});
    EXPECT_EQ(f.engine->texture_store().get_image_data("a"), nullptr);
    EXPECT_TRUE(f.engine->state().text_states.empty());
    // Resetting graphics keeps palette changes but drops images and every text state, and leaves
    // the current font set to "IBM EGA 8x8".
    EXPECT_EQ(f.engine->palette().entry(1), (palette::Rgba{1, 2, 3, 4}));
    EXPECT_EQ(f.engine->current_font(), "IBM EGA 8x8");
}

TEST(GfxEngineEvents, ProcessCommandShowsQueuedEventsToTheTap) {
    EngineFixture f;
    std::vector<GfxEvent> tapped;
    f.engine->set_event_tap([&](const GfxEvent& event) { tapped.push_back(event); });
    proto::BatchCmd batch;
    batch.commands.push_back(proto::CreateTextureCmd{.name = "t", .width = 1, .height = 1});
    // A batch with no error gives no reply; its result arrives as an event, is shown to the tap,
    // and is not left pending.
    auto outcome = f.engine->process_command(std::move(batch));
    EXPECT_FALSE(outcome.reply.has_value());
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(tapped, outcome.events);
    EXPECT_TRUE(f.engine->drain_pending_events().empty());
}

TEST(GfxEngineEvents, AsyncPixelReadsBecomeEvents) {
    EngineFixture f;
    f.renderer->script_async_read({.request_id = 7,
                                   .width = 1,
                                   .height = 1,
                                   .pixels = std::vector<std::uint8_t>{1, 2, 3, 4}});
    f.renderer->script_async_read(
        {.request_id = 8, .pixels = common::unexpected(std::string("lost"))});
    // Scripted reads are turned into events in order: a success becomes PixelsReady, a failure
    // becomes an Error with operation "ReadPixels".
    auto events = f.engine->drain_pending_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], GfxEvent(GfxEvent::PixelsReady{7, 1, 1, {1, 2, 3, 4}}));
    EXPECT_EQ(events[1].get_if<GfxEvent::Error>()->operation, "ReadPixels");
}

TEST(GfxEngineShaders, TicksCountRendersAndRestartWhenSetAgain) {
    EngineFixture f;
    ASSERT_TRUE(f.renderer->create_shader("glow", "", {}, {}, {}));
    f.engine->state().set_sprite_shader(5, "glow");
    f.engine->state().set_layer_shader(2, "glow");
    f.engine->state().set_layer_shader(100, "glow");
    // Each render adds one tick to every shader in use, sprite or layer; only sprite 5 issues
    // update_sprite_shader_params calls here.
    for (int i = 0; i < 3; ++i) f.engine->render();
    EXPECT_EQ(f.engine->state().sprites[5].shader_tick, 3u);
    EXPECT_EQ(f.engine->state().layers[2].shader_tick, 3u);
    EXPECT_EQ(f.renderer->calls_starting("update_sprite_shader_params").size(), 3u);
    f.engine->state().set_sprite_shader(5, "glow");
    f.engine->render();
    // Setting the same shader again restarts its tick, so one render later it reads 1.
    EXPECT_EQ(f.engine->state().sprites[5].shader_tick, 1u);
    f.engine->state().sprites[5].shader_tick = 4294967295u;
    f.engine->render();
    // At 4294967295, the largest uint32 value, the tick stays put instead of wrapping to 0.
    EXPECT_EQ(f.engine->state().sprites[5].shader_tick, 4294967295u);
    // A disabled sprite's shader, and one taken off, count no more.
    f.engine->state().set_sprite_shader(6, "glow");
    f.run(proto::DisableSpriteCmd{.id = 5});
    f.engine->render();
    f.engine->state().set_sprite_shader(6, std::nullopt);
    f.engine->render();
    // Across all seven renders the calls total 6, since the disabled sprite and the one whose
    // shader was removed add no more calls.
    EXPECT_EQ(f.renderer->calls_starting("update_sprite_shader_params").size(), 6u);
}

TEST(GfxEngineState, FreshTextStateAndPalette) {
    EngineFixture f;
    const auto& text = f.engine->state().text_state(9);
    EXPECT_EQ(text.font, "IBM EGA 8x8");
    EXPECT_EQ(text.fg_color, 15);
    EXPECT_FALSE(text.bg_color.has_value());
    EXPECT_FALSE(text.window.has_value());
    EXPECT_EQ(text.cursor_x, 0);
    const struct {
        std::uint8_t index;
        palette::Rgba colour;
    } entries[] = {{6, {170, 85, 0, 255}}, {215, {255, 0, 153, 255}},   {216, {0, 0, 0, 255}},
                   {217, {6, 6, 6, 255}},  {255, {255, 255, 255, 255}}, {31, {255, 255, 255, 255}}};
    for (const auto& e : entries)
        EXPECT_EQ(f.engine->palette().entry(e.index), e.colour) << int(e.index);
    // Beyond the listed entries, every entry the shared default palette defines must match the
    // engine's palette exactly.
    const auto shared = vozorode_protocol::default_palette();
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const auto entry = f.engine->palette().entry(static_cast<std::uint8_t>(i));
        EXPECT_EQ((palette::Rgba{shared[i].r, shared[i].g, shared[i].b, shared[i].a}), entry) << i;
    }
}

}  // namespace
}  // namespace vozorode
