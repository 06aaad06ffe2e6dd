#pragma once
// WGSL shader modules as GLSL 330 core programs, for the OpenGL renderer.
//
// The accepted WGSL is the subset the system writes itself: the modules the
// interpreter makes from SHADER definitions and the built-in transition
// shaders, and what a server may send in their place. A module declares, in
// bind group 0, the fixed uniform block at binding 0 (time, tick,
// screen_width, screen_height as f32, then params: array<vec4<f32>, 16>;
// 272 bytes), 2D float textures at bindings 1 and 3 to 7 and a sampler at
// binding 2; its entry points are `@vertex fn vs_main` and `@fragment fn
// fs_main`. Inside functions: let, var and const, f32/i32/u32/bool scalars
// and vectors, swizzles, structs, fixed-size arrays, user functions, if,
// for, while, loop, break, continue, return, discard and the common
// built-in functions with textureSample.
//
// What the GL program gets:
// - The uniform block is `kUniformBlockName` (std140, 272 bytes): bind it
//   to the uniform buffer with glUniformBlockBinding.
// - Binding n of a texture is the sampler2D uniform `kTextureUniformPrefix`
//   followed by n (1 and 3 to 7 are always declared); set it to texture
//   unit n. The sampler at binding 2 is the texture units' own filtering.
// - WGSL's fragment position has its origin at the top left; GL's at the
//   bottom left. The vec2 uniform `kFragmentYUniform` holds (offset, scale)
//   with y = offset + scale * gl_FragCoord.y: (height, -1) for a target of
//   that height drawn bottom-up, (0, 1) for one drawn top-down.
// - Vertex inputs keep their locations; values passed between the stages
//   are matched by their @location.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vozorode::wgsl {

inline constexpr std::string_view kUniformBlockName = "VzUniforms";
inline constexpr std::string_view kTextureUniformPrefix = "vz_texture_";
inline constexpr std::string_view kFragmentYUniform = "vz_frag_y";

// Bounds for sources that may come from a server.
struct Limits {
    std::size_t max_source_bytes = 256 * 1024;
    // Nested blocks, parentheses, calls and operators together.
    std::size_t max_nesting = 200;
    // Elements of one array type.
    std::size_t max_array_length = 1024;
};

struct GlslProgram {
    std::string vertex;
    std::string fragment;
};

// The GLSL program of a WGSL module, or the reason it cannot be
// translated as "line {}: {}" (line of the WGSL text, counted from 1).
common::Result<GlslProgram> translate_to_glsl(std::string_view wgsl, const Limits& limits = {});

}  // namespace vozorode::wgsl
