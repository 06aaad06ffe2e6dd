// The Aseprite reader against files written by the test writer: what it
// composes, what it refuses, and that no prefix of a file crashes it.

#include "vezezavor/image_codec/aseprite.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

#include "common/testing/heap_peak.hpp"
#include "common/testing/test_paths.hpp"
#include "vezezavor/image_codec/testing/aseprite_writer.hpp"

namespace vezezavor::image_codec {
namespace {

using namespace testing;
using Pixel = std::array<std::uint8_t, 4>;

// Reads one RGBA pixel from the row-major buffer, four bytes per pixel. In a 4-pixel-wide image,
// (3, 1) starts at byte (1 * 4 + 3) * 4 = 28. x and y must lie inside the image.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Round-trips a document through the test writer and the parser, then composes one frame. A parse
// or compose failure is recorded as a test failure, with the parser's message, and an empty image
// comes back in its place. That lets a loop of cases go on past a failing one.
RgbaImage compose(const AseDocument& doc, std::uint32_t frame = 0) {
    auto file = AsepriteFile::parse(write_aseprite(doc));
    EXPECT_TRUE(file) << (file ? "" : file.error());
    if (!file) return {};
    auto image = file->frame_image(frame);
    EXPECT_TRUE(image);
    return image ? *image : RgbaImage{};
}

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
// The value a pixel keeps where no cel draws, as the missing-layer and tile-map cases below show.
constexpr Pixel kClear{0, 0, 0, 0};

// two_frame_document is a 4 by 2 canvas with two frames, and frame indices run from 0 to
// frame_count() - 1, so asking for frame 2 gives an empty result rather than an image.
TEST(Aseprite, TwoFramesAreComposedInFileOrder) {
    auto file = AsepriteFile::parse(write_aseprite(two_frame_document()));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->frame_count(), 2u);
    EXPECT_EQ(file->width(), 4u);
    EXPECT_EQ(file->height(), 2u);
    const RgbaImage first = *file->frame_image(0);
    const RgbaImage second = *file->frame_image(1);
    EXPECT_EQ(pixel_at(first, 3, 1), kRed);
    EXPECT_EQ(pixel_at(second, 0, 0), kBlue);
    EXPECT_EQ(pixel_at(second, 1, 0), kGreen);
    EXPECT_FALSE(file->frame_image(2));
}

// Loads a committed fixture whole as bytes. A file that cannot be opened yields an empty vector,
// which then fails the comparisons rather than throwing.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VZ_TEST_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The fixtures also seed the fuzz target.
TEST(Aseprite, TheCommittedFixturesRead) {
    // The committed file must match the writer byte for byte, so any change to the writer's output
    // shows up here before fixture and writer drift apart.
    EXPECT_EQ(fixture("two_frames.aseprite"), write_aseprite(two_frame_document()));
    // Indexed pixels in a group, a second layer drawn below it by its
    // z-index, and a linked cel in the second frame.
    auto file = AsepriteFile::parse(fixture("indexed_groups_linked.aseprite"));
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->frame_count(), 2u);
    const RgbaImage first = *file->frame_image(0);
    EXPECT_EQ(pixel_at(first, 0, 1), kRed);
    EXPECT_EQ(pixel_at(first, 1, 1), kGreen);
    EXPECT_EQ(pixel_at(first, 1, 2), kClear);
    // Half alpha survives composition: a half-transparent red over nothing is not made opaque.
    EXPECT_EQ(pixel_at(first, 1, 0), (Pixel{255, 0, 0, 128}));
    // A linked cel takes its source's place too.
    const RgbaImage second = *file->frame_image(1);
    EXPECT_EQ(pixel_at(second, 0, 2), kRed);
    EXPECT_EQ(pixel_at(second, 1, 0), kClear);
}

TEST(Aseprite, Composition) {
    AseCel half_red = solid_cel(0, 2, 1, {255, 0, 0, 255});
    half_red.opacity = 128;
    // A 3 by 3 green cel moved to x = -2, y = 1 covers canvas columns -2 to 0 and rows 1 to 3. On
    // the 2 by 2 canvas only (0, 1) remains, which the two offset cases check from both sides.
    AseCel offset = solid_cel(0, 3, 3, kGreen);
    offset.x = -2;
    offset.y = 1;
    AseCel raw = solid_cel(0, 1, 1, kGreen);
    // Only the stored kind changes; the same green must come out as with the default kind.
    raw.kind = AseCel::Kind::Raw;
    AseCel lifted = solid_cel(0, 1, 1, kGreen);
    // z_index 2 draws layer 0's cel above layer 1, so its green wins over the blue that would
    // otherwise be on top.
    lifted.z_index = 2;

    // Each case builds a 2 by 2 document from its layers and one frame of cels, then checks a
    // single pixel. solid_cel's first argument is the layer index, then width, height and colour.
    struct Case {
        const char* what;
        std::vector<AseLayer> layers;
        std::vector<AseCel> cels;
        std::uint32_t x, y;
        Pixel expected;
    };
    // A default AseLayer is visible, so .flags = 0 hides one, and a child_level 1 layer belongs to
    // the group listed before it. In "half layer opacity over blue", red at opacity 128 over
    // opaque blue gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127, with alpha
    // staying 255.
    const Case cases[] = {
        {"upper layer wins",
         {{}, {}},
         {solid_cel(0, 1, 1, kRed), solid_cel(1, 1, 1, kBlue)},
         0,
         0,
         kBlue},
        {"hidden layer",
         {{}, {.flags = 0}},
         {solid_cel(0, 1, 1, kRed), solid_cel(1, 1, 1, kBlue)},
         0,
         0,
         kRed},
        {"hidden group hides its child",
         {{}, {.flags = 0, .type = 1}, {.child_level = 1}},
         {solid_cel(0, 1, 1, kRed), solid_cel(2, 1, 1, kBlue)},
         0,
         0,
         kRed},
        {"half cel opacity over nothing", {{}}, {half_red}, 0, 0, {255, 0, 0, 128}},
        {"half layer opacity over blue",
         {{}, {.opacity = 128}},
         {solid_cel(0, 1, 1, kBlue), solid_cel(1, 1, 1, kRed)},
         0,
         0,
         {128, 0, 127, 255}},
        {"offset cel is clipped", {{}}, {offset}, 0, 1, kGreen},
        {"nothing above the offset cel", {{}}, {offset}, 0, 0, kClear},
        {"raw cel", {{}}, {raw}, 0, 0, kGreen},
        {"z-index lifts a cel", {{}, {}}, {lifted, solid_cel(1, 1, 1, kBlue)}, 0, 0, kGreen},
        {"cel on a missing layer", {{}}, {solid_cel(5, 1, 1, kRed)}, 0, 0, kClear},
        {"tile-map layer draws nothing", {{.type = 2}}, {solid_cel(0, 1, 1, kRed)}, 0, 0, kClear},
    };
    for (const Case& c : cases) {
        AseDocument doc{.width = 2, .height = 2, .layers = c.layers};
        doc.frames.push_back({c.cels});
        // The case name goes with each failure, so one broken case does not hide the others.
        EXPECT_EQ(pixel_at(compose(doc), c.x, c.y), c.expected) << c.what;
    }
}

TEST(Aseprite, IndexedAndGreyPixels) {
    // Depth 8 reads each pixel as a palette index. Index 0 is the transparent index, so it comes
    // out clear even though palette entry 0 is opaque black.
    AseDocument indexed{
        .width = 2, .height = 1, .depth = 8, .transparent_index = 0, .layers = {AseLayer{}}};
    indexed.palette = {{0, 0, 0, 255}, {10, 20, 30, 255}};
    indexed.frames.push_back({{AseCel{.width = 2, .height = 1, .pixels = {0, 1}}}});
    const RgbaImage a = compose(indexed);
    EXPECT_EQ(pixel_at(a, 0, 0), kClear);
    EXPECT_EQ(pixel_at(a, 1, 0), (Pixel{10, 20, 30, 255}));

    // Depth 16 takes two bytes per pixel, a grey value and an alpha, so 90 with 255 spreads to
    // (90, 90, 90, 255).
    AseDocument grey{.width = 1, .height = 1, .depth = 16, .layers = {AseLayer{}}};
    grey.frames.push_back({{AseCel{.width = 1, .height = 1, .pixels = {90, 255}}}});
    EXPECT_EQ(pixel_at(compose(grey), 0, 0), (Pixel{90, 90, 90, 255}));
}

// Each blend mode of a layer over an opaque backdrop. The expected colours
// were worked out by hand from the modes' definitions for the backdrop
// (64, 128, 192) and the layer colour (200, 60, 120); rounding may move a
// channel by one.
TEST(Aseprite, BlendModes) {
    // Worked for multiply: 64 * 200 / 255 = 50.2, 128 * 60 / 255 = 30.1 and 192 * 120 / 255 =
    // 90.4, which round to (50, 30, 90).
    constexpr Pixel kBackdrop{64, 128, 192, 255};
    constexpr Pixel kLayer{200, 60, 120, 255};
    const struct {
        const char* mode;
        std::uint16_t number;
        Pixel expected;
    } cases[] = {
        {"normal", 0, kLayer},
        {"multiply", 1, {50, 30, 90, 255}},
        {"screen", 2, {214, 158, 222, 255}},
        {"overlay", 3, {100, 61, 188, 255}},
        {"darken", 4, {64, 60, 120, 255}},
        {"lighten", 5, {200, 128, 192, 255}},
        {"color dodge", 6, {255, 167, 255, 255}},
        {"color burn", 7, {11, 0, 121, 255}},
        {"hard light", 8, {173, 60, 181, 255}},
        {"soft light", 9, {100, 94, 189, 255}},
        {"difference", 10, {136, 68, 72, 255}},
        {"exclusion", 11, {164, 128, 131, 255}},
        {"hue", 12, {199, 71, 126, 255}},
        {"saturation", 13, {59, 129, 199, 255}},
        {"color", 14, {207, 67, 127, 255}},
        {"luminosity", 15, {57, 121, 185, 255}},
        {"addition", 16, {255, 188, 255, 255}},
        {"subtract", 17, {0, 68, 72, 255}},
        {"divide", 18, {82, 255, 255, 255}},
        {"a number beyond the list blends as normal", 19, kLayer},
    };
    for (const auto& c : cases) {
        // Layer 0 holds the backdrop; only layer 1 carries the mode under test.
        AseDocument doc{.width = 2, .height = 1, .layers = {{}, {.blend_mode = c.number}}};
        // The layer covers the backdrop's first pixel and the empty second.
        doc.frames.push_back({{solid_cel(0, 1, 1, kBackdrop), solid_cel(1, 2, 1, kLayer)}});
        const RgbaImage image = compose(doc);
        const Pixel got = pixel_at(image, 0, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1) << c.mode << ", channel " << k;
        EXPECT_EQ(pixel_at(image, 1, 0), kLayer) << c.mode << ": over nothing the layer is itself";
    }
}

// The mode mixes the colours in proportion to how opaque the backdrop is,
// and the layer's opacity then lays the mixed colour over.
TEST(Aseprite, BlendModesWithTransparency) {
    // Multiply gives (50, 30, 90) over the opaque backdrop. With backdrop alpha 128, red mixes as
    // 200 * 127 / 255 + 50 * 128 / 255 = 124.7, so 125. With layer opacity 128, (50, 30, 90) lies
    // half over (64, 128, 192): red is 50 * 128 / 255 + 64 * 127 / 255 = 57.
    constexpr Pixel kLayer{200, 60, 120, 255};
    const struct {
        const char* what;
        Pixel backdrop;
        std::uint8_t layer_opacity;
        Pixel expected;
    } cases[] = {
        {"half-transparent backdrop", {64, 128, 192, 128}, 255, {125, 45, 105, 255}},
        {"half-opaque layer", {64, 128, 192, 255}, 128, {57, 79, 141, 255}},
    };
    for (const auto& c : cases) {
        AseDocument doc{
            .width = 1, .height = 1, .layers = {{}, {.opacity = c.layer_opacity, .blend_mode = 1}}};
        doc.frames.push_back({{solid_cel(0, 1, 1, c.backdrop), solid_cel(1, 1, 1, kLayer)}});
        const Pixel got = pixel_at(compose(doc), 0, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1) << c.what << ", channel " << k;
    }
}

TEST(Aseprite, LinkedCelsShowTheirSource) {
    AseDocument doc = two_frame_document();
    // Frames 2 and 3 are the added ones. Frame 2 links to frame 1 and shows its green at (1, 0).
    // Frame 3 links to frame 9, which does not exist; it still parses and composes, but draws
    // nothing.
    doc.frames.push_back({{AseCel{.kind = AseCel::Kind::Linked, .linked_frame = 1}}});
    doc.frames.push_back({{AseCel{.kind = AseCel::Kind::Linked, .linked_frame = 9}}});
    EXPECT_EQ(pixel_at(compose(doc, 2), 1, 0), kGreen);
    EXPECT_EQ(pixel_at(compose(doc, 3), 1, 0), kClear);
}

TEST(Aseprite, Refusals) {
    // Builds the two-frame document, applies one change and writes it, so each case differs from a
    // readable file in a single field.
    const auto with = [](auto change) {
        AseDocument doc = two_frame_document();
        change(doc);
        return write_aseprite(doc);
    };
    std::vector<std::uint8_t> corrupt = write_aseprite(two_frame_document());
    // Flips the third byte from the end, which the expected message places in frame 1's compressed
    // cel data.
    corrupt[corrupt.size() - 3] ^= 0xFF;
    AseDocument short_raw = two_frame_document();
    short_raw.frames[0].cels[0].kind = AseCel::Kind::Raw;
    // The raw cel is cut to 8 bytes, fewer than its width by height in pixels.
    short_raw.frames[0].cels[0].pixels.resize(8);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Messages are compared whole, so rewording any refusal in the parser breaks these cases.
    // Frame numbers count from 0: declaring 3 frames where 2 are written fails at frame 2.
    const Case cases[] = {
        {"too short", std::vector<std::uint8_t>(127, 0),
         "the file is too short for an Aseprite header"},
        {"magic", with([](AseDocument& d) { d.magic = 0x1234; }),
         "not an Aseprite file (magic number 1234, expected A5E0)"},
        {"pixel ratio", with([](AseDocument& d) { d.pixel_height = 2; }),
         "pixel ratio 1:2 is not 1:1"},
        {"depth", with([](AseDocument& d) { d.depth = 24; }),
         "unsupported colour depth 24 (expected 8, 16 or 32)"},
        {"empty canvas", with([](AseDocument& d) { d.width = 0; }),
         "the canvas of 0 by 2 pixels is empty"},
        {"absurd canvas", with([](AseDocument& d) {
             // 65535 * 65535 * 65535 pixels is far above the 33554432 cap in the message. The cap
             // counts all declared frames together.
             d.width = d.height = 65535;
             d.declared_frames = 65535;
         }),
         "65535 by 65535 pixels in 65535 frames is too large (at most 33554432 pixels in all "
         "frames)"},
        {"missing frame", with([](AseDocument& d) { d.declared_frames = 3; }),
         "frame 2: the file ends too early"},
        {"corrupt cel", corrupt, "frame 1: the cel's compressed data is corrupt"},
        {"short raw cel", write_aseprite(short_raw),
         "frame 0: the cel has fewer pixels than its size"},
    };
    for (const Case& c : cases) {
        auto file = AsepriteFile::parse(c.bytes);
        // ASSERT_FALSE stops the whole test at the first case that parses.
        ASSERT_FALSE(file) << c.what;
        EXPECT_EQ(file.error(), c.error) << c.what;
    }
    EXPECT_TRUE(AsepriteFile::parse(with([](AseDocument& d) { d.pixel_width = 0; })))
        << "a ratio with a zero side is not checked";
}

TEST(Aseprite, AHugeCelIsRefusedBeforeItIsInflated) {
    // A 65535 by 65535 cel on a 1 by 1 canvas is refused from its declared size alone. Its message
    // differs from the short-data refusal in the next test.
    AseDocument doc{.width = 1, .height = 1, .layers = {AseLayer{}}};
    // 65535 x 65535 pixels declared, a few bytes of data.
    doc.frames.push_back({{AseCel{.width = 65535, .height = 65535, .pixels = {1, 2, 3}}}});
    auto file = AsepriteFile::parse(write_aseprite(doc));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "frame 0: the cels are too large");
}

// A cel may declare up to the cap in pixels, but its buffer grows only as
// the compressed data bears the size out: a few bytes claiming 256 MB are
// refused without a large allocation.
TEST(Aseprite, ACelClaimingMoreThanItsDataHoldsCostsLittle) {
    AseDocument doc{.width = 1, .height = 1, .depth = 32, .layers = {AseLayer{}}};
    // 8000 * 8000 pixels at depth 32 claim 8000 * 8000 * 4 = 256000000 bytes of data.
    doc.frames.push_back({{AseCel{.width = 8000, .height = 8000, .pixels = {1, 2, 3, 4}}}});
    const std::vector<std::uint8_t> bytes = write_aseprite(doc);
    EXPECT_LT(bytes.size(), 300u);
    const common::testing::HeapPeak peak;
    auto file = AsepriteFile::parse(bytes);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "frame 0: the cel has fewer pixels than its size");
    // The limit 1 << 20 is one MiB, about a 256th of the claimed size.
    EXPECT_LT(peak.bytes(), std::uint64_t{1} << 20);
}

// Only crashes count; each parse's outcome is ignored. Every prefix shorter than the file is
// parsed, from 0 bytes up. Then the whole file is parsed with each byte in turn XORed with 0xA5.
// Any file that parses has all its frames composed too.
TEST(Aseprite, NoPrefixOrFlippedByteCrashes) {
    const std::vector<std::uint8_t> whole = write_aseprite(two_frame_document());
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + length);
        if (auto file = AsepriteFile::parse(prefix)) {
            for (std::uint32_t i = 0; i < file->frame_count(); ++i) (void)file->frame_image(i);
        }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::vector<std::uint8_t> flipped = whole;
        flipped[at] ^= 0xA5;
        if (auto file = AsepriteFile::parse(flipped)) {
            for (std::uint32_t i = 0; i < file->frame_count(); ++i) (void)file->frame_image(i);
        }
    }
}

}  // namespace
}  // namespace vezezavor::image_codec
