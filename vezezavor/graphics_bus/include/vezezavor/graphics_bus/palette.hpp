#pragma once
// The interpreter's copy of the 256 palette entries. The engine keeps its
// own palette and learns of changes through SetPalette commands; this copy
// lets PALETTE change entries and SCENE save and restore them, resending
// only what changed.

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace vezezavor::palette {

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
using PackedColor = std::uint32_t;
using Entries = std::array<PackedColor, 256>;

inline constexpr PackedColor kOpaqueBlack = 0xFF000000u;

constexpr PackedColor pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return (PackedColor{a} << 24) | (PackedColor{r} << 16) | (PackedColor{g} << 8) | PackedColor{b};
}
constexpr std::uint8_t red(PackedColor c) {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t green(PackedColor c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blue(PackedColor c) {
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t alpha(PackedColor c) {
    return static_cast<std::uint8_t>(c >> 24);
}

// The sixteen EGA colours, a 6x6x6 colour cube and a 24-step grey ramp.
Entries default_entries();

// A palette file's colour text: "#rgb", "#rrggbb", "#rrggbbaa",
// "rgb(r, g, b)" or "rgba(r, g, b, a)" (alpha 0-255, or a fraction when it
// holds a "."). Never fails: what cannot be read is opaque black, or a
// channel of 0 (alpha 255).
PackedColor parse_color(std::string_view text);

class Palette {
  public:
    Palette() : entries_(default_entries()) {}
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    void set(std::uint8_t index, PackedColor color);
    PackedColor get(std::uint8_t index) const;
    Entries snapshot() const;
    // Writes every entry that differs from `saved`; returns their indices in
    // increasing order so the caller can resend just those.
    std::vector<std::uint8_t> restore(const Entries& saved);

  private:
    mutable std::shared_mutex mutex_;
    Entries entries_;
};

}  // namespace vezezavor::palette
