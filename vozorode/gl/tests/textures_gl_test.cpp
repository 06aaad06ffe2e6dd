/*
 * Tests texture handling in a GL test window: numbering, tiling of large images, pixel reads and
 * writes, region copies, deferred destroy, map textures and error messages. Images come from
 * gradient, whose pixels all differ, so a read from the wrong tile or row shows up as a byte
 * mismatch, and crop gives the expected bytes for a region. Some tests count GPU work through
 * gpu_work_stats to check which upload path a batch of pixel writes takes.
 */
#include <gtest/gtest.h>

#include "gl_test_window.hpp"

namespace vozorode::gl::testing {
namespace {

namespace text = wgpu_renderer_text;

// Red is the low byte of x and green the low byte of y; blue holds the high bits of x in its low
// nibble and those of y in its high nibble. At (600, 300) that gives 88, 44 and 2 | 16 = 18, and
// every pixel differs while both sides stay under 4096.
Pixels gradient(std::uint32_t w, std::uint32_t h) {
    Pixels p(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(std::size_t{y} * w + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
            px[3] = 255;
        }
    }
    return p;
}

// Takes the rows of r from a tightly packed RGBA buffer of width w; the region must lie inside it.
Pixels crop(const Pixels& p, std::uint32_t w, Rect r) {
    Pixels out;
    for (std::uint32_t y = 0; y < r.h; ++y) {
        const auto* row = &p[((std::size_t{y} + r.y) * w + r.x) * 4];
        out.insert(out.end(), row, row + std::size_t{r.w} * 4);
    }
    return out;
}

using TexturesGl = GlWindowTest;

TEST_F(TexturesGl, HandlesAreNumberedFromOneAndTilesFirst) {
    EXPECT_EQ(target(4, 4).id, 1u);
    const TextureHandle tiled = from_pixels(1000, 600, gradient(1000, 600));
    EXPECT_EQ(tiled.id, 6u);  // tiles 2 to 5, then the picture
    EXPECT_EQ(r().texture_size(tiled), (PixelSize{1000, 600}));
    // Tiles take numbers in layout order: tile 3 is second in the top row, 1000 - 512 = 488 wide,
    // and tile 5 is last, 600 - 512 = 88 high.
    EXPECT_EQ(r().texture_size(TextureHandle{3}), (PixelSize{488, 512}));
    EXPECT_EQ(r().texture_size(TextureHandle{5}), (PixelSize{488, 88}));

    // A region of zero width is refused.
    auto zero = r().copy_texture_region(TextureHandle{1}, Rect{0, 0, 0, 4});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), text::kZeroSizeRegion);
    EXPECT_EQ(target(1, 1).id, 7u);  // the failed copy took no number
}

TEST_F(TexturesGl, PixelsRoundTripWithRowZeroOnTop) {
    struct Case {
        std::uint32_t w, h;
        std::optional<Rect> region;
    };
    // Each case reads back and compares with crop of the source. On the 513-wide image, (510, 0,
    // 3, 1) takes two pixels from the first tile and the single pixel of the second.
    const Case cases[] = {
        {3, 2, std::nullopt},         {5, 4, Rect{1, 2, 3, 2}},
        {1000, 600, std::nullopt},    {1000, 600, Rect{500, 500, 30, 20}},  // spans four tiles
        {513, 1, Rect{510, 0, 3, 1}},
    };
    for (const Case& c : cases) {
        const Pixels pixels = gradient(c.w, c.h);
        const TextureHandle t = from_pixels(c.w, c.h, pixels);
        const Rect region = c.region.value_or(Rect{0, 0, c.w, c.h});
        EXPECT_EQ(read(t, c.region), crop(pixels, c.w, region)) << c.w << "x" << c.h;
    }
}

TEST_F(TexturesGl, WritePixelAndUpdate) {
    const TextureHandle t = from_pixels(3, 2, picture({"RGB", "KWY"}));
    EXPECT_TRUE(r().write_pixel(t, 1, 1, 255, 0, 255, 255));
    // A write outside the texture reports success but changes nothing, as the read below shows.
    EXPECT_TRUE(r().write_pixel(t, -1, 0, 1, 1, 1, 1));  // outside: nothing written
    EXPECT_TRUE(r().write_pixel(t, 3, 0, 1, 1, 1, 1));
    EXPECT_EQ(unpicture(read(t), 3), (std::vector<std::string>{"RGB", "KMY"}));

    // Rows 16 bytes apart, the last 4 of each unused.
    Pixels padded = picture({"BBBR", "GGGR"});
    // With a 16-byte stride, only the first 12 bytes of each row, three pixels, are used, so the
    // trailing R is ignored.
    EXPECT_TRUE(r().update_texture_pixels(t, padded, 16));
    EXPECT_EQ(unpicture(read(t), 3), (std::vector<std::string>{"BBB", "GGG"}));

    const TextureHandle tiled = from_pixels(513, 2, gradient(513, 2));
    auto on_tiled = r().write_pixel(tiled, 0, 0, 1, 2, 3, 4);
    // A single-pixel write to a tiled texture is refused with the not-found message, while the
    // full update below is accepted.
    ASSERT_FALSE(on_tiled);
    EXPECT_EQ(on_tiled.error(), text::kTextureNotFound);
    const Pixels fresh = gradient(513, 2);
    Pixels reversed(fresh.rbegin(), fresh.rend());
    // The reversed bytes are just a second distinct pattern; the stride of 513 * 4 is one row with
    // no padding.
    EXPECT_TRUE(r().update_texture_pixels(tiled, reversed, 513 * 4));
    EXPECT_EQ(read(tiled), reversed);
}

TEST_F(TexturesGl, WritePixelsReplacesTexelsInOneTransfer) {
    const TextureHandle t = from_pixels(4, 2, picture({"RGBK", "KWYC"}));
    const std::vector<PixelWrite> writes{
        {0, 0, 0, 0, 0, 0},        // transparent replaces red, alpha included
        {3, 1, 255, 0, 255, 255},  // overwritten below: the later write wins
        {-1, 0, 1, 1, 1, 1},       // outside: skipped
        {4, 1, 1, 1, 1, 1},        // outside
        {3, 1, 0, 0, 255, 255},    //
        {1, 1, 12, 34, 56, 78},    // any bytes come out exactly
    };
    // A dense batch is one stamp: its colours and its mask, one draw; the
    // texels between the writes (green, blue, black, yellow) keep theirs.
    const GpuWorkStats before = r().gpu_work_stats();
    ASSERT_TRUE(r().write_pixels(t, writes));
    const GpuWorkStats after = r().gpu_work_stats();
    // Two texture uploads, one for the colours and one for the mask.
    EXPECT_EQ(after.texture_uploads, before.texture_uploads + 2);
    EXPECT_EQ(after.vertex_uploads, before.vertex_uploads);
    EXPECT_EQ(after.draw_calls, 1u);
    EXPECT_EQ(unpicture_exact(read(t), 4),
              (std::vector<std::string>{"0,0,0,0 0,255,0,255 0,0,255,255 0,0,0,255",
                                        "0,0,0,255 12,34,56,78 255,255,0,255 0,0,255,255"}));

    // A batch with every write outside succeeds without sending anything.
    EXPECT_TRUE(r().write_pixels(t, std::vector<PixelWrite>{{9, 9, 1, 1, 1, 1}}));
    EXPECT_EQ(r().gpu_work_stats().texture_uploads, after.texture_uploads)
        << "nothing inside, nothing sent";
    const TextureHandle tiled = from_pixels(513, 2, gradient(513, 2));
    auto on_tiled = r().write_pixels(tiled, writes);
    ASSERT_FALSE(on_tiled);
    EXPECT_EQ(on_tiled.error(), text::kTextureNotFound);
}

TEST_F(TexturesGl, FewPixelsFarApartGoAsPointsNotAStamp) {
    // Three writes spanning a 300 x 300 rectangle: a stamp would send 90,000
    // texels of mask for three pixels.
    const std::uint32_t size = 300;
    const TextureHandle t = from_pixels(size, size, gradient(size, size));
    const std::vector<PixelWrite> writes{
        {0, 0, 0, 0, 0, 0}, {299, 299, 1, 2, 3, 4}, {0, 0, 9, 8, 7, 6}};
    const GpuWorkStats before = r().gpu_work_stats();
    ASSERT_TRUE(r().write_pixels(t, writes));
    const GpuWorkStats after = r().gpu_work_stats();
    // This batch sends one vertex upload and no texture, which is the point path.
    EXPECT_EQ(after.texture_uploads, before.texture_uploads);
    EXPECT_EQ(after.vertex_uploads, before.vertex_uploads + 1);
    Pixels expected = gradient(size, size);
    const auto put = [&](std::uint32_t x, std::uint32_t y, Pixels rgba) {
        std::copy(rgba.begin(), rgba.end(), expected.begin() + (std::size_t{y} * size + x) * 4);
    };
    // Both writes to (0, 0) land, and the later one, 9, 8, 7, 6, is what remains.
    put(0, 0, {9, 8, 7, 6});
    put(299, 299, {1, 2, 3, 4});
    EXPECT_EQ(read(t), expected);
}

TEST_F(TexturesGl, BadInputIsAnErrorNotACrash) {
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string expected_prefix;
    };
    const TextureHandle t = from_pixels(2, 2, picture({"RR", "RR"}));
    const Case cases[] = {
        {"short pixels", [&] { return r().create_texture_from_pixels(4, 4, Pixels(10)).error(); },
         text::kPixelsTooShort},
        {"zero size", [&] { return r().create_render_target(0, 5).error(); },
         text::kBadTextureSize},
        {"row too short", [&] { return r().update_texture_pixels(t, Pixels(16), 4).error(); },
         text::kBadRowLength},
        {"update unknown", [&] { return r().update_texture_pixels({99}, Pixels(16), 8).error(); },
         text::kTextureNotFound},
        {"read unknown", [&] { return r().read_pixels({99}, std::nullopt).error(); },
         text::kTextureNotFound},
        {"read outside",
         [&] {
             // The region covers columns 1 and 2 of a 2-wide texture, so it runs one pixel past
             // the edge.
             return r().read_pixels(t, Rect{1, 1, 2, 2}).error();
         },
         text::kRegionOutside},
        {"copy unknown",
         [&] {
             return r().copy_texture_region({99}, Rect{0, 0, 1, 1}).error();
         },
         text::kSourceTextureNotFound},
        {"copy outside",
         [&] {
             return r().copy_texture_region(t, Rect{-1, 0, 2, 2}).error();
         },
         text::kRegionOutside},
        {"write unknown", [&] { return r().write_pixel({99}, 0, 0, 0, 0, 0, 0).error(); },
         text::kTextureNotFound},
        {"async reads", [&] { return r().read_pixels_async({}).error(); },
         std::string(kAsyncPixelReadsUnsupported)},
    };
    for (const Case& c : cases) {
        // Matching on the prefix lets a message add detail after its fixed text.
        EXPECT_EQ(c.run().rfind(c.expected_prefix, 0), 0u) << c.name;
    }
    // The refused async request leaves nothing queued.
    EXPECT_TRUE(r().drain_async_pixel_reads().empty());
}

TEST_F(TexturesGl, CopyRegionMakesANewRenderTarget) {
    const TextureHandle t = from_pixels(3, 3, picture({"RGB", "CMY", "KWR"}));
    // The 2 x 2 region at (1, 1) is the lower-right corner of the 3 x 3 picture: M Y above W R.
    auto copy = r().copy_texture_region(t, Rect{1, 1, 2, 2});
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(unpicture(read(*copy), 2), (std::vector<std::string>{"MY", "WR"}));
}

TEST_F(TexturesGl, DestroyTakesEffectAtTheNextPresent) {
    const TextureHandle plain = target(4, 4);
    const TextureHandle tiled = from_pixels(600, 1, gradient(600, 1));
    r().destroy_texture(plain);
    r().destroy_texture(tiled);
    r().destroy_texture(TextureHandle{1234});
    // Until present, the destroyed texture still reports its size and reads back 4 * 4 * 4 = 64
    // bytes.
    EXPECT_EQ(r().texture_size(plain), (PixelSize{4, 4}));
    EXPECT_EQ(read(plain).size(), 64u);  // still usable until then
    r().present();
    EXPECT_EQ(r().texture_size(plain), std::nullopt);
    EXPECT_EQ(r().texture_size(tiled), std::nullopt);
    // The 600-wide image has two tiles numbered just before it, so tiled.id - 1 is its second
    // tile.
    EXPECT_EQ(r().texture_size(TextureHandle{tiled.id - 1}), std::nullopt);  // its tiles too
    // Destroying the unknown handle 1234 adds no device error.
    EXPECT_TRUE(r().drain_device_errors().empty());
}

TEST_F(TexturesGl, MapTexturesEncodeTileValues) {
    auto map = r().create_map_texture(3, 1, {5, -5, 0x123456});
    ASSERT_TRUE(map) << map.error();
    // Each value becomes one texel, low byte first, with alpha 255: 0x123456 reads back as 0x56,
    // 0x34, 0x12.
    EXPECT_EQ(read(*map), (Pixels{5, 0, 0, 255, 5, 0, 128, 255, 0x56, 0x34, 0x12, 255}));
}

TEST_F(TexturesGl, RenderTargetsStartTransparent) {
    // A 2 x 1 RGBA target is 8 bytes, all zero.
    EXPECT_EQ(read(target(2, 1)), Pixels(8, 0));
}

}  // namespace
}  // namespace vozorode::gl::testing
