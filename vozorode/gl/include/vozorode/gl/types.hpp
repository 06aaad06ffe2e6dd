#pragma once
// Value types of the GL renderer's plain logic. They mirror the renderer
// interface's types so that batching and geometry can be tested without a
// GPU; the renderer converts at its boundary.

#include <array>
#include <cstdint>

namespace vozorode::gl {

// The number behind a texture handle; 0 is never a valid texture.
using TexNum = std::uint64_t;

// A rectangle in pixels, top-left origin.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Four points in the order top-left, top-right, bottom-left, bottom-right
// (of the unrotated picture).
using Corners = std::array<Vec2, 4>;

// A colour as four floats in 0..1. Equality compares the floats, so a colour
// holding a NaN never equals anything, itself included.
struct Rgba {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline Rgba rgba_from_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Vertex of the coloured program: clip-space position and colour. The
// colour travels in the vertex, so that shapes of many colours are one draw.
struct ColoredVertex {
    float x = 0.0f;
    float y = 0.0f;
    std::array<std::uint8_t, 4> color{};
    friend bool operator==(const ColoredVertex&, const ColoredVertex&) = default;
};
static_assert(sizeof(ColoredVertex) == 12);

// Vertex of the textured programs and of every shader program.
struct TexturedVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    friend bool operator==(const TexturedVertex&, const TexturedVertex&) = default;
};
static_assert(sizeof(TexturedVertex) == 16);

// Vertex of the point program: clip-space position of a texel's centre and
// the bytes that replace the texel.
struct PointVertex {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const PointVertex&, const PointVertex&) = default;
};
static_assert(sizeof(PointVertex) == 12);

// Vertex of the glyph program: clip-space position, the atlas texel in
// texel units, and the text's colour and the colour under it (alpha unused).
struct GlyphVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::array<std::uint8_t, 4> tint{};
    std::array<std::uint8_t, 4> under{};
    friend bool operator==(const GlyphVertex&, const GlyphVertex&) = default;
};
static_assert(sizeof(GlyphVertex) == 24);

// Pixel coordinates of a W x H target to clip space (y up).
struct ClipSpace {
    float width = 1.0f;
    float height = 1.0f;
    Vec2 operator()(float x, float y) const {
        return {2.0f * x / width - 1.0f, 1.0f - 2.0f * y / height};
    }
};

}  // namespace vozorode::gl
