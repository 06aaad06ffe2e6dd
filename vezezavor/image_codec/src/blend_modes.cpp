/*
 * Blends one straight RGBA pixel of a layer into the pixel below it. blend_pixel turns both
 * colours into doubles from 0 to 1 and passes them to mix, which uses either per-channel formulas
 * or the lightness and saturation ones. The result is weighted by how opaque the backdrop is and
 * handed as bytes to lay_over. lay_over does the plain alpha composition, which Normal uses
 * directly.
 */
#include "blend_modes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vezezavor::image_codec {

namespace {

using Rgb = std::array<double, 3>;

// --- The separable modes: one channel of backdrop b and source s, 0 to 1.

double multiply(double b, double s) {
    return b * s;
}
double screen(double b, double s) {
    return b + s - b * s;
}
double hard_light(double b, double s) {
    // The source picks the half: at or below one half it multiplies by twice the source, above it
    // screens with 2s - 1, so b = 0.4, s = 0.75 gives screen(0.4, 0.5) = 0.7.
    return s <= 0.5 ? multiply(b, 2 * s) : screen(b, 2 * s - 1);
}
double color_dodge(double b, double s) {
    // A black backdrop stays black even under a white source; otherwise b = 0.4, s = 0.5 gives 0.4
    // / 0.5 = 0.8, capped at 1.
    if (b == 0) return 0;
    if (s >= 1) return 1;
    return std::min(1.0, b / (1 - s));
}
double color_burn(double b, double s) {
    // A white backdrop stays white before the source is looked at; b = 0.6, s = 0.5 gives 1 - 0.4
    // / 0.5 = 0.2.
    if (b >= 1) return 1;
    if (s == 0) return 0;
    return 1 - std::min(1.0, (1 - b) / s);
}
double soft_light(double b, double s) {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    // Above one half the result moves from b toward d, a cubic for backdrops up to 0.25 and the
    // square root above that.
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}
double divide(double b, double s) {
    // Checking b >= s before dividing also catches s = 0 with any nonzero backdrop, so the
    // division only runs with b < s.
    if (b == 0) return 0;
    if (b >= s) return 1;
    return b / s;
}

double separable(BlendMode mode, double b, double s) {
    switch (mode) {
        case BlendMode::Multiply:
            return multiply(b, s);
        case BlendMode::Screen:
            return screen(b, s);
        case BlendMode::Overlay:
            // Overlay is hard light with the roles swapped, so the backdrop chooses between
            // multiply and screen.
            return hard_light(s, b);
        case BlendMode::Darken:
            return std::min(b, s);
        case BlendMode::Lighten:
            return std::max(b, s);
        case BlendMode::ColorDodge:
            return color_dodge(b, s);
        case BlendMode::ColorBurn:
            return color_burn(b, s);
        case BlendMode::HardLight:
            return hard_light(b, s);
        case BlendMode::SoftLight:
            return soft_light(b, s);
        case BlendMode::Difference:
            return std::abs(b - s);
        case BlendMode::Exclusion:
            return b + s - 2 * b * s;
        case BlendMode::Addition:
            return std::min(1.0, b + s);
        case BlendMode::Subtract:
            return std::max(0.0, b - s);
        case BlendMode::Divide:
            return divide(b, s);
        // Any mode without a formula here, Normal included, yields the source channel.
        default:
            return s;
    }
}

// --- The non-separable modes work on lightness and saturation.

double lum(const Rgb& c) {
    // Weighted lightness; pure red (1, 0, 0) gives 0.3.
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

double sat(const Rgb& c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// Brings a colour whose lightness was moved back into range, keeping the
// lightness.
Rgb clip_color(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        // Both corrections use n and x of the unclipped colour and pull every channel toward l, so
        // the lightness is kept while the lowest lands at 0 or the highest at 1.
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

Rgb set_lum(Rgb c, double l) {
    const double d = l - lum(c);
    // Moving all three channels by the same amount can push some out of 0 to 1, which clip_color
    // then brings back.
    for (double& v : c) v += d;
    return clip_color(c);
}

Rgb set_sat(Rgb c, double s) {
    // Sorting pointers rather than values finds the lowest, middle and highest channel while
    // writing back to their own places. For (0.2, 0.5, 0.8) and s = 0.3 the result is (0, 0.15,
    // 0.3).
    std::array<double*, 3> order{&c[0], &c[1], &c[2]};
    std::sort(order.begin(), order.end(), [](const double* a, const double* b) { return *a < *b; });
    double& low = *order[0];
    double& mid = *order[1];
    double& high = *order[2];
    // A grey has no spread to scale, so every channel becomes 0.
    if (high > low) {
        mid = (mid - low) * s / (high - low);
        high = s;
    } else {
        mid = 0;
        high = 0;
    }
    low = 0;
    return c;
}

Rgb mix(BlendMode mode, const Rgb& b, const Rgb& s) {
    switch (mode) {
        case BlendMode::Hue:
            // Hue takes the source's hue with the backdrop's saturation and lightness; Saturation
            // takes only the source's saturation and keeps the backdrop's hue and lightness.
            return set_lum(set_sat(s, sat(b)), lum(b));
        case BlendMode::Saturation:
            return set_lum(set_sat(b, sat(s)), lum(b));
        case BlendMode::Color:
            return set_lum(s, lum(b));
        case BlendMode::Luminosity:
            return set_lum(b, lum(s));
        default:
            // Separable modes work channel by channel.
            return {separable(mode, b[0], s[0]), separable(mode, b[1], s[1]),
                    separable(mode, b[2], s[2])};
    }
}

// Normal: `rgb` at `alpha` over `dst`, both straight colours.
void lay_over(std::uint8_t* dst, const std::uint8_t* rgb, std::uint32_t alpha) {
    if (alpha == 0) return;
    const std::int32_t da = dst[3];
    // With a fully transparent backdrop the layer's colour and alpha are taken as they are.
    if (da == 0) {
        std::copy(rgb, rgb + 3, dst);
        dst[3] = static_cast<std::uint8_t>(alpha);
        return;
    }
    const std::int32_t sa = static_cast<std::int32_t>(alpha);
    // ra is the union of both coverages and is never zero here because sa is at least 1; each
    // channel moves toward the source by sa / ra, so sa = da = 255 gives ra = 255 and the pure
    // source colour.
    const std::int32_t ra = sa + da - sa * da / 255;
    for (int k = 0; k < 3; ++k)
        dst[k] = static_cast<std::uint8_t>(dst[k] + (rgb[k] - dst[k]) * sa / ra);
    dst[3] = static_cast<std::uint8_t>(ra);
}

std::uint8_t to_byte(double v) {
    // Out-of-range values are clamped before scaling, and the rounding sends 0.5 to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

BlendMode blend_mode_from(std::uint16_t stored) {
    // Numbers 0 to 18 map one to one; 19 or more become Normal.
    return stored <= static_cast<std::uint16_t>(BlendMode::Divide) ? static_cast<BlendMode>(stored)
                                                                   : BlendMode::Normal;
}

void blend_pixel(std::uint8_t* dst, const std::uint8_t* rgb, std::uint32_t alpha, BlendMode mode) {
    // Normal and fully transparent input skip the colour maths; lay_over itself then returns at
    // once for alpha 0.
    if (mode == BlendMode::Normal || alpha == 0) {
        lay_over(dst, rgb, alpha);
        return;
    }
    const Rgb b{dst[0] / 255.0, dst[1] / 255.0, dst[2] / 255.0};
    const Rgb s{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
    const Rgb blended = mix(mode, b, s);
    // Where the backdrop is partly transparent the layer's own colour shows
    // through in proportion.
    const double backdrop = dst[3] / 255.0;
    std::uint8_t mixed[3];
    // At backdrop alpha 0 this is the source colour, at 255 the blended one.
    for (int k = 0; k < 3; ++k) mixed[k] = to_byte((1 - backdrop) * s[k] + backdrop * blended[k]);
    lay_over(dst, mixed, alpha);
}

}  // namespace vezezavor::image_codec
