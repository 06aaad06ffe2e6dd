#pragma once
// Rasterising helpers of the drawing commands: pure functions.

#include <cstdint>
#include <vector>

namespace vozorode::drawing {

struct Span {
    std::int32_t y = 0;
    std::int32_t x_left = 0;
    std::int32_t x_right = 0;
    bool operator==(const Span&) const = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Edge {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    bool operator==(const Edge&) const = default;
};

// Radii beyond this draw nothing: no screen is that large, and the span list
// grows with the radius.
inline constexpr std::int32_t kMaxCircleRadius = 1 << 16;

// One span per row from cy - r to cy + r; empty for a negative radius.
std::vector<Span> circle_fill(std::int32_t cx, std::int32_t cy, std::int32_t radius);
// Midpoint circle with 8-way symmetry; boundary points repeat.
std::vector<Point> circle_outline(std::int32_t cx, std::int32_t cy, std::int32_t radius);
// The closed outline: n edges for n >= 2 points.
std::vector<Edge> polygon_outline(const std::vector<Point>& points);

// Truncates toward zero, saturating at the int32 limits; NaN gives 0.
std::int32_t saturate_to_i32(double value);

}  // namespace vozorode::drawing
