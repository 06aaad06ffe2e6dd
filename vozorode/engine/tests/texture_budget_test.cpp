// One budget for the textures of a run: a layer beyond the picture limits is
// refused whole, and the layers, images and copies of one run share a total
// that a destroyed texture gives back once the renderer has let it go.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;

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
    BudgetedRenderer& budget = f.engine->texture_budget();
    EXPECT_EQ(budget.budget(), kTextureBudgetBytes);
    // Room for four more layers of 64 x 64 besides the screen's own.
    budget.set_budget(budget.used() + 4 * kLayerBytes);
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

    // Resetting the layers gives back all of theirs, the screen's too.
    ASSERT_FALSE(f.run(proto::ResetLayersCmd{}));
    f.show_frame();
    ASSERT_FALSE(f.run(proto::PsetCmd{.x = 0, .y = 0, .color = 15, .layer = 0}));
    for (Layer id = 1; id <= 3; ++id) EXPECT_FALSE(create_layer(f, id, kSide, kSide)) << int(id);
    const auto copied =
        f.run(proto::GetImageCmd{.x1 = 0, .y1 = 0, .x2 = 8, .y2 = 8, .name = "copy"});
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->get_if<GfxEvent::ResourceLoaded>());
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
