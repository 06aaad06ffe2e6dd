/*
 * Tests TextureStore through a RecordingRenderer. Images are decoded from base64 PNG or GIF
 * fixtures, or inserted as raw pixels, and the store keeps their CPU pixels. GPU textures appear
 * only when a sprite or render handle is asked for. Replacing, capturing or freeing an image drops
 * the textures made for it, and the renderer no longer resolves them. Each test gets a fresh
 * fixture, so no state passes between tests.
 */
#include "vozorode/texture_store.hpp"
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

using testing::RecordingRenderer;

// Members are built in declaration order, so budget exists before store takes it, and store is
// destroyed before budget and renderer.
struct TextureStoreTest : ::testing::Test {
    std::string png = test::base64(test::read_fixture("quadrants.png"));
    std::string gif = test::base64(test::read_fixture("quadrants.gif"));
    RecordingRenderer renderer;
    TextureBudget budget;
    TextureStore store{budget};
};

TEST_F(TextureStoreTest, LoadingStoresPixelsAndMakesTexturesOnlyOnFirstUse) {
    auto size = store.load_image_data("hero", png, std::nullopt, std::nullopt, renderer);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (ImageSize{16, 16}));
    ASSERT_NE(store.get_image_data("hero"), nullptr);
    // Four bytes a pixel: the 16x16 fixture decodes to 16 × 16 × 4 = 1024 bytes.
    EXPECT_EQ(store.get_image_data("hero")->pixels.size(), 16u * 16u * 4u);
    // Loading keeps pixels only; no renderer texture exists until a handle is requested.
    EXPECT_EQ(renderer.live_textures(), 0u);

    auto first = store.ensure_sprite_handle("hero", renderer);
    ASSERT_TRUE(first.has_value());
    // A second request returns the cached handle instead of creating a texture, so the live count
    // stays at one.
    EXPECT_EQ(store.ensure_sprite_handle("hero", renderer), first);
    EXPECT_EQ(renderer.live_textures(), 1u);

    // A new picture under the same name drops the old sprite texture.
    ASSERT_TRUE(store.load_image_data("hero", gif, std::nullopt, std::nullopt, renderer));
    // The handle made for the PNG no longer resolves once the GIF replaces it.
    EXPECT_EQ(renderer.texture(*first), nullptr);
    auto second = store.ensure_sprite_handle("hero", renderer);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
}

TEST_F(TextureStoreTest, BadDataLeavesTheEarlierImage) {
    ASSERT_TRUE(store.load_image_data("hero", png, std::nullopt, std::nullopt, renderer));
    auto bad_base64 =
        store.load_image_data("hero", "not base64!", std::nullopt, std::nullopt, renderer);
    ASSERT_FALSE(bad_base64.has_value());
    EXPECT_TRUE(bad_base64.error().starts_with("Base64 decode error: "));
    // These four bytes are valid base64 but match no image format, so the failure comes from the
    // image decoder rather than the base64 step.
    auto no_picture = store.load_image_data("hero", test::base64({1, 2, 3, 4}), std::nullopt,
                                            std::nullopt, renderer);
    ASSERT_FALSE(no_picture.has_value());
    EXPECT_EQ(no_picture.error(), "Image decode error: unrecognised image format");
    // Neither failed load touched the 16-pixel-wide PNG image already stored under the name.
    EXPECT_EQ(store.get_image_data("hero")->width, 16u);
}

TEST_F(TextureStoreTest, InsertRefusesPixelsOfTheWrongLength) {
    auto refused = store.insert_image_data("img", 2, 2, std::vector<std::uint8_t>(15), std::nullopt,
                                           std::nullopt, renderer);
    ASSERT_FALSE(refused.has_value());
    // 2 × 2 pixels at four bytes each need 16 bytes; 15 is refused and no entry is created.
    EXPECT_EQ(refused.error(), "Pixel data of 15 bytes does not match 2x2 (16 bytes expected)");
    EXPECT_EQ(store.get_image_data("img"), nullptr);
    EXPECT_TRUE(store.insert_image_data("img", 2, 2, std::vector<std::uint8_t>(16), std::nullopt,
                                        std::nullopt, renderer));
}

TEST_F(TextureStoreTest, FrameSizeOnlyForKnownImages) {
    // Setting a frame size for an unknown name creates no image.
    store.set_frame_size("ghost", 8, 8);
    EXPECT_EQ(store.get_image_data("ghost"), nullptr);
    ASSERT_TRUE(store.load_image_data("hero", png, std::nullopt, std::nullopt, renderer));
    store.set_frame_size("hero", 8, 4);
    EXPECT_EQ(store.get_image_data("hero")->frame_width, 8u);
    EXPECT_EQ(store.get_image_data("hero")->frame_height, 4u);
}

TEST_F(TextureStoreTest, GpuTextureReplacesBothTextures) {
    ASSERT_TRUE(store.load_image_data("shot", png, std::nullopt, std::nullopt, renderer));
    auto render = store.ensure_image_render_handle("shot", renderer);
    ASSERT_TRUE(render.has_value());
    auto gpu = renderer.create_render_target(4, 3);
    // After the capture the render texture is released, the GPU texture itself becomes the sprite
    // handle, the stored image has no pixels, and its frame size is the captured 4x3.
    store.insert_gpu_texture("shot", *gpu, 4, 3, renderer);
    EXPECT_EQ(renderer.texture(*render), nullptr);
    EXPECT_EQ(store.sprite_handle("shot"), *gpu);
    const ImageData* image = store.get_image_data("shot");
    EXPECT_TRUE(image->pixels.empty());
    EXPECT_EQ(image->frame_width, 4u);
    EXPECT_EQ(image->frame_height, 3u);
}

TEST_F(TextureStoreTest, CapturedImageUsedAsTargetStartsFromItsPixels) {
    auto gpu = renderer.create_render_target(2, 1);
    ASSERT_TRUE(renderer.write_pixel(*gpu, 1, 0, 9, 8, 7, 255));
    store.insert_gpu_texture("shot", *gpu, 2, 1, renderer);
    auto target = store.ensure_image_render_handle("shot", renderer);
    ASSERT_TRUE(target.has_value());
    // The render target is a new texture, not the captured one, but it is seeded with the captured
    // pixels, so the write at (1, 0) shows up in it.
    EXPECT_NE(*target, *gpu);
    EXPECT_EQ(renderer.texture(*target)->pixel(1, 0), (testing::Rgba8{9, 8, 7, 255}));
}

TEST_F(TextureStoreTest, FreeForgetsImageButKeepsBindings) {
    ASSERT_TRUE(store.load_image_data("hero", png, std::nullopt, std::nullopt, renderer));
    auto sprite = store.ensure_sprite_handle("hero", renderer);
    auto render = store.ensure_image_render_handle("hero", renderer);
    // Virtual layer 120 is bound to the name, not to the image, so freeing the image leaves the
    // binding in place.
    store.set_virtual_layer(120, "hero");
    store.free_texture("hero", renderer);
    EXPECT_EQ(renderer.texture(*sprite), nullptr);
    EXPECT_EQ(renderer.texture(*render), nullptr);
    EXPECT_EQ(store.get_image_data("hero"), nullptr);
    ASSERT_NE(store.virtual_layer_image(120), nullptr);
    EXPECT_EQ(*store.virtual_layer_image(120), "hero");
}

TEST_F(TextureStoreTest, EnsureAllSkipsUnknownNames) {
    ASSERT_TRUE(store.load_image_data("a", png, std::nullopt, std::nullopt, renderer));
    // The unknown name is skipped and does not stop "a" from getting its handle.
    store.ensure_all_sprite_handles({"missing", "a"}, renderer);
    EXPECT_TRUE(store.sprite_handle("a").has_value());
    EXPECT_FALSE(store.sprite_handle("missing").has_value());
}

}  // namespace
}  // namespace vozorode
