#pragma once
// The layer blend modes of Aseprite files, numbered as the files store
// them, and the composition of one pixel of a layer over what the layers
// below made of it.

#include <cstdint>

namespace vezezavor::image_codec {

enum class BlendMode : std::uint16_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    ColorBurn = 7,
    HardLight = 8,
    SoftLight = 9,
    Difference = 10,
    Exclusion = 11,
    Hue = 12,
    Saturation = 13,
    Color = 14,
    Luminosity = 15,
    Addition = 16,
    Subtract = 17,
    Divide = 18,
};

// The mode a layer's stored number names; a number beyond the list blends
// as Normal.
BlendMode blend_mode_from(std::uint16_t stored);

// Composes the straight (not premultiplied) colour `rgb` at `alpha` over
// the straight RGBA pixel `dst` in place. The mode mixes the two colours
// where the backdrop is opaque and leaves the layer's own colour where it
// is transparent; the mixed colour is then laid over as in Normal.
void blend_pixel(std::uint8_t* dst, const std::uint8_t* rgb, std::uint32_t alpha, BlendMode mode);

}  // namespace vezezavor::image_codec
