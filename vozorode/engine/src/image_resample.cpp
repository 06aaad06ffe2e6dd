/*
 * Resizes an 8-bit RGBA picture with a separable Lanczos-3 filter. compute_taps works out, once
 * per output column and once per output row, which source pixels contribute and with what
 * normalised weights. The pixels are first filtered across each row into a float buffer of the new
 * width and the old height, then filtered down each column into bytes, rounding and clamping. Any
 * zero size, or input shorter than width × height × 4 bytes, gives an empty result.
 */
#include "vozorode/image_resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vozorode {

namespace {

constexpr double kRadius = 3.0;

// This is 3·sin(πx)·sin(πx/3) / (π²x²), which is 1 at 0 and 0 outside the open range (−3, 3).
double lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (x <= -kRadius || x >= kRadius) return 0.0;
    const double pi_x = std::numbers::pi * x;
    return kRadius * std::sin(pi_x) * std::sin(pi_x / kRadius) / (pi_x * pi_x);
}

// The taps of one output position: the first source index and the
// normalised weights from there on.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights{};
};

std::vector<Taps> compute_taps(std::uint32_t source, std::uint32_t target) {
    std::vector<Taps> all(target);
    // For example, shrinking 300 to 100 gives scale 3 and support 9. Output 0 is centred at 1.5,
    // which spans source 0 to 11 after clipping at the left edge. Enlarging 100 to 300 keeps
    // support 3, and output 0 is centred near 0.167, giving taps 0 to 4.
    const double scale = static_cast<double>(source) / target;
    // Shrinking widens the kernel so every source pixel contributes.
    const double stretch = std::max(scale, 1.0);
    const double support = kRadius * stretch;
    for (std::uint32_t i = 0; i < target; ++i) {
        // The centre is in source coordinates, where pixel s has its centre at s + 0.5.
        const double centre = (i + 0.5) * scale;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        // Clipping at the picture's edges drops taps there, and the renormalisation below brings
        // the remaining weights back to a sum of 1 so the edges are not darkened.
        const std::int64_t first = std::max<std::int64_t>(lo, 0);
        const std::int64_t last = std::min<std::int64_t>(hi, std::int64_t{source} - 1);
        Taps& taps = all[i];
        taps.first = static_cast<std::uint32_t>(first);
        double sum = 0.0;
        for (std::int64_t s = first; s <= last; ++s) {
            const double w = lanczos3((s + 0.5 - centre) / stretch);
            taps.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // A zero sum leaves the weights as they are.
        if (sum != 0.0)
            for (float& w : taps.weights) w = static_cast<float>(w / sum);
    }
    return all;
}

}  // namespace

std::vector<std::uint8_t> resample_lanczos3(const std::vector<std::uint8_t>& pixels,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t new_width, std::uint32_t new_height) {
    if (width == 0 || height == 0 || new_width == 0 || new_height == 0 ||
        pixels.size() < std::size_t{width} * height * 4)
        return {};
    const auto columns = compute_taps(width, new_width);
    const auto rows = compute_taps(height, new_height);

    // Horizontal pass into floats, then the vertical pass into bytes.
    std::vector<float> wide(std::size_t{new_width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < new_width; ++x) {
            const Taps& taps = columns[x];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::uint8_t* p = row + (std::size_t{taps.first} + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += taps.weights[k] * p[c];
            }
            std::copy(acc, acc + 4, wide.begin() + (std::size_t{y} * new_width + x) * 4);
        }
    }
    std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * 4);
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const Taps& taps = rows[y];
        for (std::uint32_t x = 0; x < new_width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                // Rows of the float buffer hold new_width pixels, so the source row is taps.first
                // + k.
                const float* p = wide.data() + ((taps.first + k) * new_width + x) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += taps.weights[k] * p[c];
            }
            // The filter's negative lobes overshoot at hard edges.
            for (int c = 0; c < 4; ++c)
                out[(std::size_t{y} * new_width + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0l, 255l));
        }
    }
    return out;
}

}  // namespace vozorode
