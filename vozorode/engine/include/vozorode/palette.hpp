#pragma once
// The engine palette: 256 RGBA entries, starting from the one default table
// that the interpreter's palette shares.

#include "vozorode_protocol/palette.hpp"

#include <array>
#include <cstdint>

namespace vozorode::palette {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kTransparent{0, 0, 0, 0};

class Palette {
  public:
    Palette();

    Rgba entry(std::uint8_t index) const { return entries_[index]; }
    void set(std::uint8_t index, Rgba color) { entries_[index] = color; }
    // Below 0: transparent black; otherwise the entry at (index AND 255).
    Rgba color(std::int32_t index) const {
        return index < 0 ? kTransparent : entries_[static_cast<std::uint8_t>(index & 255)];
    }

  private:
    std::array<Rgba, 256> entries_{};
};

}  // namespace vozorode::palette
