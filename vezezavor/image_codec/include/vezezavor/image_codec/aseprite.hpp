#pragma once
// A reader of Aseprite files (.ase, .aseprite): the header, the layers, the
// palette and the cels of every frame, and each frame composed from its
// visible layers, each in its blend mode. Tile-map layers and cels are
// skipped, and so is the blend mode of a group: its layers are blended one
// by one onto what lies below the group.
//
// The file comes from the game, so every size in it is checked against
// what it actually holds and against fixed caps before anything is
// allocated; a refusal is a text, never a crash.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/image_codec/rgba_image.hpp"

namespace vezezavor::image_codec {

// The pixels of all frames side by side (frames x width x height) may not
// exceed this: 32 Mi pixels, a 128 MiB strip, the largest image the
// graphics engine decodes.
inline constexpr std::uint64_t kMaxAsepritePixels = std::uint64_t{1} << 25;
// The decoded cel images of the whole file may not exceed this many bytes.
inline constexpr std::uint64_t kMaxAsepriteCelBytes = std::uint64_t{1} << 28;
// The cels of the whole file, linked ones included, may not cover more
// pixels than this in total: it bounds the work of composing the frames.
inline constexpr std::uint64_t kMaxAsepriteCelArea = std::uint64_t{1} << 30;

class AsepriteFile {
  public:
    static common::Result<AsepriteFile> parse(std::span<const std::uint8_t> bytes);

    std::uint32_t frame_count() const { return static_cast<std::uint32_t>(frames_.size()); }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // Frame `index` (from 0) with its cels blended bottom layer first,
    // width() by height() pixels.
    common::Result<RgbaImage> frame_image(std::uint32_t index) const;

    struct Layer {
        bool visible = true;  // with every enclosing group visible
        bool draws = true;    // an image layer, not a group or a tile map
        bool background = false;
        std::uint8_t opacity = 255;
        std::uint16_t blend_mode = 0;  // as stored; 0 is normal
    };
    struct Cel {
        std::uint16_t layer = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint8_t opacity = 255;
        std::int32_t z_index = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // Shared between a cel and the cels linked to it.
        std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    };
    struct Color {
        std::uint8_t r = 0, g = 0, b = 0, a = 255;
    };

  private:
    friend class AsepriteParser;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t bytes_per_pixel_ = 4;
    std::uint8_t transparent_index_ = 0;
    std::vector<Layer> layers_;
    std::vector<Color> palette_ = std::vector<Color>(256);
    std::vector<std::vector<Cel>> frames_;
};

}  // namespace vezezavor::image_codec
