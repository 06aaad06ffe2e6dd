#pragma once
// The default 256-colour palette, defined once for both sides: the engine
// starts its palette from it and the interpreter's palette (which a SCENE
// restores) starts from the same table, so a restored palette shows exactly
// the colours the screen had.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vozorode_protocol {

struct PaletteColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    constexpr bool operator==(const PaletteColor&) const = default;
};

inline constexpr std::size_t kPaletteSize = 256;

// 0-15 the sixteen EGA colours; 16-31 greys 17 k; 32-215 the first 184
// colours of a 6-level cube (0, 51, ..., 255; blue fastest); 216-255 forty
// greys floor(255 k / 39). Every entry is opaque.
constexpr std::array<PaletteColor, kPaletteSize> default_palette() {
    constexpr std::array<std::array<std::uint8_t, 3>, 16> ega = {{
        {0, 0, 0},
        {0, 0, 170},
        {0, 170, 0},
        {0, 170, 170},
        {170, 0, 0},
        {170, 0, 170},
        {170, 85, 0},
        {170, 170, 170},
        {85, 85, 85},
        {85, 85, 255},
        {85, 255, 85},
        {85, 255, 255},
        {255, 85, 85},
        {255, 85, 255},
        {255, 255, 85},
        {255, 255, 255},
    }};
    std::array<PaletteColor, kPaletteSize> entries{};
    for (std::size_t i = 0; i < 16; ++i) entries[i] = {ega[i][0], ega[i][1], ega[i][2], 255};
    for (std::size_t k = 0; k < 16; ++k) {
        const auto grey = static_cast<std::uint8_t>(17 * k);
        entries[16 + k] = {grey, grey, grey, 255};
    }
    for (std::size_t i = 0; i < 184; ++i) {
        const std::size_t r = i / 36, g = (i / 6) % 6, b = i % 6;
        entries[32 + i] = {static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                           static_cast<std::uint8_t>(51 * b), 255};
    }
    for (std::size_t k = 0; k < 40; ++k) {
        const auto grey = static_cast<std::uint8_t>(255 * k / 39);
        entries[216 + k] = {grey, grey, grey, 255};
    }
    return entries;
}

}  // namespace vozorode_protocol
