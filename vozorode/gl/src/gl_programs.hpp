#pragma once
// The built-in GLSL 330 programs. Every vertex stage multiplies y by
// u_flip_y: -1 when drawing into a texture, so that pixel row 0 lands in
// texel row 0 (the top row everywhere in this renderer), +1 on the window.

namespace vozorode::gl::programs {

// Every vertex of a shape carries the shape's colour; taken flat, it reaches
// the pixels exactly as given.
inline constexpr const char* kColoredVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
uniform float u_flip_y;
flat out vec4 v_color;
void main() {
    gl_Position = vec4(a_position.x, a_position.y * u_flip_y, 0.0, 1.0);
    v_color = a_color;
}
)";

inline constexpr const char* kColoredFragment = R"(#version 330 core
flat in vec4 v_color;
out vec4 frag_color;
void main() {
    frag_color = v_color;
}
)";

// Single texels written as points of one pixel, each with its own colour;
// drawn without blending, so the colour replaces the texel.
inline constexpr const char* kPointVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
uniform float u_flip_y;
flat out vec4 v_color;
void main() {
    gl_Position = vec4(a_position.x, a_position.y * u_flip_y, 0.0, 1.0);
    v_color = a_color;
}
)";

inline constexpr const char* kPointFragment = R"(#version 330 core
flat in vec4 v_color;
out vec4 frag_color;
void main() {
    frag_color = v_color;
}
)";

// A stamp: the texels of a rectangle that the stamp's mask marks take the
// stamp's colours, drawn without blending; the others keep what they hold.
// The rectangle (u_rect: clip-space left, top, right, bottom) is drawn as six
// vertices taken from the vertex index; the stamp's texel (0, 0) lies on
// target texel u_origin.
inline constexpr const char* kStampVertex = R"(#version 330 core
uniform float u_flip_y;
uniform vec4 u_rect;
const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
    vec2 p = mix(u_rect.xy, u_rect.zw, kCorners[gl_VertexID]);
    gl_Position = vec4(p.x, p.y * u_flip_y, 0.0, 1.0);
}
)";

inline constexpr const char* kStampFragment = R"(#version 330 core
uniform sampler2D u_texture;
uniform sampler2D u_mask;
uniform ivec2 u_origin;
out vec4 frag_color;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - u_origin;
    if (texelFetch(u_mask, p, 0).r < 0.5) discard;
    frag_color = texelFetch(u_texture, p, 0);
}
)";

inline constexpr const char* kTexturedVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_tex_coord;
uniform float u_flip_y;
out vec2 v_tex_coord;
void main() {
    gl_Position = vec4(a_position.x, a_position.y * u_flip_y, 0.0, 1.0);
    v_tex_coord = a_tex_coord;
}
)";

inline constexpr const char* kTexturedFragment = R"(#version 330 core
uniform sampler2D u_texture;
uniform float u_alpha;
in vec2 v_tex_coord;
out vec4 frag_color;
void main() {
    vec4 c = texture(u_texture, v_tex_coord);
    frag_color = vec4(c.rgb, c.a * u_alpha);
}
)";

// Glyphs from an atlas (coverage in alpha, or a colour picture), coloured as
// they are drawn; the arithmetic is the integer arithmetic of the text
// rasteriser, so a glyph comes out exactly as it would in a rasterised block
// of text. Texture coordinates are in texels. Drawn with blending: covered
// texels come out opaque and replace the target's, the others are
// discarded. Each division by 255 is of an integer n, floor((n + 0.5) / 255),
// which no float rounding can move across an integer.
inline constexpr const char* kGlyphVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texel;
layout(location = 2) in vec4 a_tint;
layout(location = 3) in vec4 a_under;
uniform float u_flip_y;
out vec2 v_texel;
flat out vec4 v_tint;
flat out vec4 v_under;
void main() {
    gl_Position = vec4(a_position.x, a_position.y * u_flip_y, 0.0, 1.0);
    v_texel = a_texel;
    v_tint = a_tint;
    v_under = a_under;
}
)";

inline constexpr const char* kGlyphFragment = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_texel;
flat in vec4 v_tint;
flat in vec4 v_under;
out vec4 frag_color;
vec3 bytes(vec3 c) { return floor(c * 255.0 + 0.5); }
void main() {
    vec4 t = texelFetch(u_texture, ivec2(floor(v_texel)), 0);
    float a = floor(t.a * 255.0 + 0.5);
    if (a == 0.0) discard;
    vec3 painted = floor((bytes(t.rgb) * bytes(v_tint.rgb) + 0.5) / 255.0);
    vec3 c = floor((painted * a + bytes(v_under.rgb) * (255.0 - a) + 0.5) / 255.0);
    frag_color = vec4(c / 255.0, 1.0);
}
)";

// The uniform block shared with user shaders: time, tick, screen size, then
// 16 parameter vectors (272 bytes in std140).
#define VZ_UNIFORMS_BLOCK                                         \
    "layout(std140) uniform Uniforms {\n"                         \
    "    float time;\n    float tick;\n    float screen_width;\n" \
    "    float screen_height;\n    vec4 params[16];\n};\n"

inline constexpr const char* kTilemapFragment = "#version 330 core\n" VZ_UNIFORMS_BLOCK R"(
uniform sampler2D u_tileset;
uniform sampler2D u_map;
in vec2 v_tex_coord;
out vec4 frag_color;

int floor_mod(int a, int m) {
    return a - m * int(floor(float(a) / float(m)));
}

int decode_tile(vec4 t) {
    int r = int(t.r * 255.0 + 0.5);
    int g = int(t.g * 255.0 + 0.5);
    int b = int(t.b * 255.0 + 0.5);
    int id = r + 256 * g + 65536 * (b - 128 * (b / 128));
    return b > 127 ? -id : id;
}

void main() {
    vec2 scroll = params[0].xy;
    vec2 tile = params[0].zw;
    vec2 map_size = params[1].xy;
    vec2 set_size = params[1].zw;
    float t = params[2].x;
    int n = int(params[2].y);
    vec2 dest = params[3].xy;
    float wx = v_tex_coord.x * dest.x + scroll.x;
    float wy = v_tex_coord.y * dest.y + scroll.y;
    int mw = int(map_size.x);
    int mh = int(map_size.y);
    int tx = int(floor(wx / tile.x));
    int ty = int(floor(wy / tile.y));
    bool outside = false;
    if (params[3].z > 0.5) {
        tx = floor_mod(tx, mw);
    } else if (tx < 0 || tx >= mw) {
        outside = true;
        tx = 0;
    }
    if (params[3].w > 0.5) {
        ty = floor_mod(ty, mh);
    } else if (ty < 0 || ty >= mh) {
        outside = true;
        ty = 0;
    }
    int id = decode_tile(texture(u_map, vec2((float(tx) + 0.5) / map_size.x,
                                             (float(ty) + 0.5) / map_size.y)));
    for (int i = 0; i < 6; ++i) {
        if (i >= n) break;
        vec4 a = params[4 + 2 * i];
        vec4 b = params[5 + 2 * i];
        int fc = int(a.z);
        if (id == int(a.x) && fc > 0 && a.y > 0.0) {
            int f = int(mod(t, a.y * float(fc)) / a.y);
            if (f == 0) id = int(a.w);
            else if (f == 1) id = int(b.x);
            else if (f == 2) id = int(b.y);
            else if (f == 3) id = int(b.z);
            else if (f == 4) id = int(b.w);
            break;
        }
    }
    int k = id > 0 ? id - 1 : 0;
    int per_row = max(int(set_size.x / tile.x), 1);
    int column = k - per_row * (k / per_row);
    int row = k / per_row;
    float ox = mod(wx, tile.x);
    float oy = mod(wy, tile.y);
    vec4 c = texture(u_tileset, vec2((float(column) * tile.x + ox) / set_size.x,
                                     (float(row) * tile.y + oy) / set_size.y));
    frag_color = (!outside && id > 0) ? c : vec4(0.0);
}
)";

// Six vertices over the whole target, taken from the vertex index.
inline constexpr const char* kLayerWrapVertex = R"(#version 330 core
uniform float u_flip_y;
out vec2 v_tex_coord;
const vec2 kPositions[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                   vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
const vec2 kTexCoords[6] = vec2[6](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(1.0, 0.0),
                                   vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(0.0, 0.0));
void main() {
    vec2 p = kPositions[gl_VertexID];
    gl_Position = vec4(p.x, p.y * u_flip_y, 0.0, 1.0);
    v_tex_coord = kTexCoords[gl_VertexID];
}
)";

inline constexpr const char* kLayerWrapFragment = "#version 330 core\n" VZ_UNIFORMS_BLOCK R"(
uniform sampler2D u_layer;
in vec2 v_tex_coord;
out vec4 frag_color;
void main() {
    vec2 scroll = params[0].xy;
    vec2 size = params[0].zw;
    vec2 screen = params[1].xy;
    float wx = v_tex_coord.x * screen.x + scroll.x;
    float wy = v_tex_coord.y * screen.y + scroll.y;
    bool outside = false;
    if (params[1].z > 0.5) {
        wx = mod(wx, size.x);
    } else if (wx < 0.0 || wx >= size.x) {
        outside = true;
        wx = 0.0;
    }
    if (params[1].w > 0.5) {
        wy = mod(wy, size.y);
    } else if (wy < 0.0 || wy >= size.y) {
        outside = true;
        wy = 0.0;
    }
    vec4 c = texture(u_layer, vec2(wx / size.x, wy / size.y));
    frag_color = outside ? vec4(0.0) : c;
}
)";

#undef VZ_UNIFORMS_BLOCK

}  // namespace vozorode::gl::programs
