// One budget for the textures of a run: a layer beyond the picture limits is
// refused whole, and the layers, images, copies and the pixels images keep
// share a total that a destroyed texture gives back once the renderer has
// let it go; the screen's own textures are held outside it.
#include "engine_test_support.hpp"
#include "vozorode_protocol/no_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;
using testing::Rgba8;

constexpr std::uint64_t kSide = 64;
constexpr std::uint64_t kLayerBytes = kSide * kSide * 4;

std::optional<std::string> error_message(const std::optional<GfxEvent>& reply) {
    if (!reply) return std::nullopt;
    const auto* error = reply->get_if<GfxEvent::Error>();
    if (!error) return std::nullopt;
    EXPECT_EQ(error->operation, "CreateLayer");
    return error->message;
}

std::optional<GfxEvent> create_layer(EngineFixture& f, Layer id, std::uint32_t width,
                                     std::uint32_t height) {
    return f.run(proto::CreateLayerCmd{.id = id, .width = width, .height = height});
}

TEST(TextureBudget, LayersBeyondThePictureLimitsAreRefusedWhole) {
    const std::string limits =
        " is too large (at most 16384 pixels a side and 33554432 pixels in all)";
    const struct {
        std::uint32_t width, height;
        bool made;
    } cases[] = {
        {16384, 16384, false}, {16385, 1, false},   {1, 16385, false},
        {16384, 2049, false},  {8192, 8192, false}, {4000000000u, 2, false},
        {16384, 1, true},      {1, 16384, true},    {64, 64, true},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        ASSERT_FALSE(create_layer(f, 3, 8, 8));
        const auto old_target = f.engine->layer_manager().target(3);
        const auto reply = create_layer(f, 3, c.width, c.height);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        if (c.made) {
            EXPECT_FALSE(reply) << size;
            EXPECT_EQ(f.engine->renderer().texture_size(*f.engine->layer_manager().target(3)),
                      (PixelSize{c.width, c.height}))
                << size;
            continue;
        }
        EXPECT_EQ(error_message(reply), "Layer size " + size + limits);
        // The layer that was there stays as it was.
        EXPECT_EQ(f.engine->layer_manager().target(3), old_target) << size;
        EXPECT_EQ(*f.engine->layer_manager().layer(3), (LayerInfo{.width = 8, .height = 8}))
            << size;
    }
}

TEST(TextureBudget, TheLayersAndImagesOfARunShareOneBudget) {
    EngineFixture f;
    TextureBudget& budget = f.engine->texture_budget();
    EXPECT_EQ(budget.budget(), kTextureBudgetBytes);
    // The screen's own layer is not the program's to spend.
    EXPECT_EQ(budget.used(), 0u);
    budget.set_budget(4 * kLayerBytes);
    for (Layer id = 1; id <= 4; ++id) EXPECT_FALSE(create_layer(f, id, kSide, kSide)) << int(id);
    const auto refused = error_message(create_layer(f, 5, kSide, kSide));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("No room for an image of 64x64: the images and layers of this run "
                             "already take ",
                             0),
              0u)
        << *refused;
    EXPECT_FALSE(f.engine->layer_manager().target(5));
    // A picture copied from a layer needs room too: no copy, no answer.
    EXPECT_FALSE(f.run(proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 8, .y2 = 8, .name = "copy"}));
    EXPECT_EQ(f.engine->texture_store().get_image_data("copy"), nullptr);

    // A destroyed layer gives its room back once the frame is presented:
    // until then the renderer may still hold its texture.
    ASSERT_FALSE(f.run(proto::DestroyLayerCmd{.id = 2}));
    EXPECT_TRUE(error_message(create_layer(f, 5, kSide, kSide)));
    f.show_frame();
    EXPECT_FALSE(create_layer(f, 5, kSide, kSide));
    EXPECT_TRUE(f.engine->layer_manager().target(5));

    // Resetting the layers gives back all of theirs.
    ASSERT_FALSE(f.run(proto::ResetLayersCmd{}));
    f.show_frame();
    EXPECT_EQ(budget.used(), 0u);
    for (Layer id = 1; id <= 3; ++id) EXPECT_FALSE(create_layer(f, id, kSide, kSide)) << int(id);
    const auto copied =
        f.run(proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 8, .y2 = 8, .name = "copy"});
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->get_if<GfxEvent::ResourceLoaded>());
}

// The error of a reply, whatever the operation.
std::string refusal_of(const std::optional<GfxEvent>& reply) {
    if (!reply) return "no reply";
    const auto* error = reply->get_if<GfxEvent::Error>();
    return error ? error->message : "not an error";
}

TEST(TextureBudget, ImagesCountWithThePixelsTheyKeep) {
    EngineFixture f;
    TextureBudget& budget = f.engine->texture_budget();
    budget.set_budget(2 * kLayerBytes);
    const auto new_image = [&](const std::string& name) {
        return f.run(
            proto::CreateTextureCmd{.name = name, .width = kSide, .height = kSide, .color = 4});
    };
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(new_image("a")->get_if<GfxEvent::ResourceLoaded>());
    ASSERT_TRUE(new_image("b")->get_if<GfxEvent::ResourceLoaded>());
    EXPECT_EQ(budget.used(), 2 * kLayerBytes);
    const std::string spent = "No room for an image of ";
    EXPECT_EQ(refusal_of(new_image("c")).rfind(spent + "64x64: ", 0), 0u);
    EXPECT_EQ(f.engine->texture_store().get_image_data("c"), nullptr);
    // A new picture under a name in use takes the old one's place.
    EXPECT_TRUE(new_image("a")->get_if<GfxEvent::ResourceLoaded>());
    EXPECT_EQ(budget.used(), 2 * kLayerBytes);

    // Every way of making an image meets the same budget, and is answered
    // with the refusal alone, which a statement waiting for it knows to go
    // on after.
    const std::string png = test::base64(test::read_fixture("quadrants.png"));
    const struct {
        GfxCommand command;
        std::string refused;
    } cases[] = {
        {proto::LoadTextureCmd{.name = "d", .data = png}, spent + "16x16: "},
        {proto::LoadSpriteSheetCmd{.name = "f", .data = png, .frame_width = 8, .frame_height = 8},
         spent + "16x16: "},
        {proto::TextToImageCmd{.text = "hi", .name = "t", .font_size = 8}, spent},
        {proto::ToSpriteSheetCmd{.output_name = "s", .source_images = {"a", "b"}},
         spent + "128x64: "},
    };
    for (const auto& c : cases) {
        const auto reply = f.run(c.command);
        const std::string message = refusal_of(reply);
        EXPECT_EQ(message.rfind(c.refused, 0), 0u) << message;
        EXPECT_TRUE(reply && proto::is_no_room_answer(*reply)) << message;
    }
    for (const char* name : {"d", "f", "t", "s"})
        EXPECT_EQ(f.engine->texture_store().get_image_data(name), nullptr) << name;
    // A picture that cannot be read is no refusal for want of room.
    const auto broken = f.run(proto::LoadTextureCmd{.name = "x", .data = test::base64({1, 2, 3})});
    EXPECT_EQ(refusal_of(broken).rfind("Failed to load texture 'x': Image decode error: ", 0), 0u)
        << refusal_of(broken);
    EXPECT_FALSE(proto::is_no_room_answer(*broken));
    EXPECT_EQ(refusal_of(new_image("e")).rfind(spent, 0), 0u);
    EXPECT_EQ(refusal_of(create_layer(f, 1, kSide, kSide)).rfind(spent, 0), 0u);
    EXPECT_FALSE(f.run(proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 8, .y2 = 8, .name = "copy"}));

    // A freed image's pixels are given back at once; a texture made from
    // an image counts besides its pixels, so with no room left the image
    // is not drawn.
    ASSERT_FALSE(f.run(proto::FreeTextureCmd{.name = "b"}));
    EXPECT_EQ(budget.used(), kLayerBytes);
    ASSERT_TRUE(new_image("c")->get_if<GfxEvent::ResourceLoaded>());
    f.run(proto::PutImageCmd{.x = 0, .y = 0, .texture = "c", .layer = 0});
    EXPECT_FALSE(f.engine->texture_store().sprite_handle("c"));
    EXPECT_EQ(f.layer_pixel(0, 0, 0), Rgba8{});
    ASSERT_FALSE(f.run(proto::FreeTextureCmd{.name = "a"}));
    f.run(proto::PutImageCmd{.x = 0, .y = 0, .texture = "c", .layer = 0});
    EXPECT_EQ(f.layer_pixel(0, 0, 0), test::rgba(f.engine->palette().entry(4)));
    EXPECT_EQ(budget.used(), 2 * kLayerBytes);

    // Of all these refusals only the first was told.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[quasogfx] Failed to create image 'c' (64x64): " + spent, 0), 0u) << err;
    EXPECT_EQ(err.find(spent, err.find(spent) + 1), std::string::npos) << err;
}

// The screen's own layer, the text, the line being typed and the on-screen
// gamepad are the engine's: a program that takes the whole budget, with
// layers or with images, still shows them, after a reset of its layers too.
TEST(TextureBudget, TheScreenShowsWhenTheProgramTookTheWholeBudget) {
    constexpr std::uint32_t kWidth = 640, kHeight = 480;
    constexpr std::uint64_t kScreenBytes = std::uint64_t{kWidth} * kHeight * 4;
    for (const bool with_layers : {true, false}) {
        EngineFixture f(0, 0);
        f.engine->texture_budget().set_budget(2 * kScreenBytes);
        ASSERT_TRUE(f.run(proto::CreateWindowCmd{.width = kWidth, .height = kHeight}));
        ::testing::internal::CaptureStderr();
        for (Layer id = 1; id <= 3; ++id) {
            if (with_layers)
                (void)create_layer(f, id, kWidth, kHeight);
            else
                f.run(proto::CreateTextureCmd{
                    .name = std::to_string(id), .width = kWidth, .height = kHeight, .color = 2});
        }
        for (const bool reset : {false, true}) {
            if (reset) ASSERT_FALSE(f.run(proto::ResetLayersCmd{}));
            f.run(proto::SetLayerCmd{.id = 0});
            f.run(proto::ClsCmd{.color = 1});
            f.run(proto::PrintCmd{.text = "still running", .x = 0, .y = 0});
            f.run(proto::LineCmd{
                .x1 = 10, .y1 = 100, .x2 = 60, .y2 = 150, .color = 4, .is_box = true, .fill = 4});
            f.run(proto::StartLineInputCmd{.x = 200, .y = 200, .cursor_char = "#"});
            f.run(proto::VirtualGamepadVisibleCmd{true});
            // The pad's layer is made in one frame and shown from the next.
            f.show_frame();
            f.show_frame();
            const std::string what =
                std::string(with_layers ? "layers" : "images") + (reset ? ", layers reset" : "");
            const Rgba8 blue = test::rgba(f.engine->palette().entry(1));
            EXPECT_EQ(f.renderer->frame_pixel(300, 60), blue) << what;
            EXPECT_EQ(f.renderer->frame_pixel(35, 125), test::rgba(f.engine->palette().entry(4)))
                << what;
            const auto drawn = [&](std::int32_t left, std::int32_t top) {
                for (std::int32_t y = top; y < top + 8; ++y)
                    for (std::int32_t x = left; x < left + 8; ++x)
                        if (f.renderer->frame_pixel(x, y) != blue) return true;
                return false;
            };
            EXPECT_TRUE(drawn(0, 0)) << what << ": the text";
            EXPECT_TRUE(drawn(200, 200)) << what << ": the line being typed";
            EXPECT_NE(f.renderer->frame_pixel(576 + 20, 355), blue) << what << ": the gamepad";
            f.run(proto::VirtualGamepadVisibleCmd{false});
            f.run(proto::CancelLineInputCmd{});
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string refused = with_layers
                                        ? "[quasogfx] Failed to create layer 3 texture (640x480): "
                                        : "[quasogfx] Failed to create image '3' (640x480): ";
        EXPECT_EQ(err.rfind(refused + "No room for an image of 640x480: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(TextureBudget, TheExitDialogOpensWhenTheBudgetIsSpent) {
    EngineFixture f(640, 480);
    f.engine->set_dialog_sleep([](std::chrono::milliseconds) {});
    f.engine->texture_budget().set_budget(f.engine->texture_budget().used());
    EXPECT_TRUE(error_message(create_layer(f, 1, 8, 8)));
    f.renderer->script_events({});
    f.renderer->script_events({raw_input::KeyDown{.key = "Y"}});
    // The renderer's fallback would answer no.
    EXPECT_TRUE(f.engine->show_exit_confirmation());
}

}  // namespace
}  // namespace vozorode
