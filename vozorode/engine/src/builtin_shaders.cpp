/*
 * Holds the built-in transition effects as WGSL shader source and looks them up by name. Each
 * effect is one fragment stage appended to a shared prelude that declares the uniforms, the
 * textures, a pass-through vertex stage and helpers for the target colour or image. The joined
 * sources are built once on first lookup. A lookup returns the source together with the parameter
 * slots and defaults the caller fills into the uniforms.
 */
#include "vozorode/builtin_shaders.hpp"

#include <algorithm>
#include <cctype>

namespace vozorode::builtin_shaders {
namespace {

// The custom shader interface, a pass-through vertex stage and the helpers
// every transition shares. params[0].x is the progress, params[1] the target
// colour, params[2].x chooses the target image, and params[2].yzw with
// params[3].x map layer coordinates onto that image (set by the renderer).
constexpr std::string_view kPrelude = R"(struct Uniforms {
    time: f32,
    tick: f32,
    screen_width: f32,
    screen_height: f32,
    params: array<vec4<f32>, 16>,
};

@group(0) @binding(0) var<uniform> uniforms: Uniforms;
@group(0) @binding(1) var sprite_texture: texture_2d<f32>;
@group(0) @binding(2) var sprite_sampler: sampler;
@group(0) @binding(3) var target_texture: texture_2d<f32>;

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VertexOutput {
    var out: VertexOutput;
    out.position = vec4<f32>(pos, 0.0, 1.0);
    out.uv = uv;
    return out;
}

fn hash(a: f32, b: f32) -> f32 {
    let q = vec2<f32>(a * 0.3183099 + 0.3678794, b * 0.3678794 + 0.3183099);
    return fract(16.0 * 0.3183099 * fract(q.x * q.y * (q.x + q.y)));
}

fn uses_image() -> bool {
    return uniforms.params[2].x > 0.5;
}

fn target_uv(uv: vec2<f32>) -> vec2<f32> {
    let scale = vec2<f32>(uniforms.params[2].y, uniforms.params[2].z);
    let offset = vec2<f32>(uniforms.params[2].w, uniforms.params[3].x);
    return uv * scale + offset;
}

fn outside(t: vec2<f32>) -> bool {
    return t.x < 0.0 || t.x > 1.0 || t.y < 0.0 || t.y > 1.0;
}

// The target colour, or the target image at uv (transparent black where the
// image does not reach).
fn target_color(uv: vec2<f32>) -> vec4<f32> {
    let t = target_uv(uv);
    let sampled = textureSample(target_texture, sprite_sampler, clamp(t, vec2<f32>(0.0), vec2<f32>(1.0)));
    if !uses_image() {
        return uniforms.params[1];
    }
    return select(sampled, vec4<f32>(0.0, 0.0, 0.0, 0.0), outside(t));
}
)";

// Linear blend from the source to the target as progress runs from 0 to 1; where a target image
// does not cover the pixel it is discarded, leaving what lies beneath.
constexpr std::string_view kFade = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let source = textureSample(sprite_texture, sprite_sampler, in.uv);
    let target = target_color(in.uv);
    if uses_image() && outside(target_uv(in.uv)) {
        discard;
    }
    return source * (1.0 - p) + target * p;
}
)";

// Each screen column gets its own hash h and starts falling once progress passes 0.3 * h, at speed
// 0.5 + h. For example, with h = 0.5 and p = 0.5, e = 0.35 and y = uv.y - 0.525, so the top 52.5 %
// of that column shows the target. Both textures are sampled before the branch, as WGSL needs
// textureSample in uniform control flow.
constexpr std::string_view kMelt = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let column = floor(in.uv.x * uniforms.screen_width);
    let h = hash(column, 0.0);
    let e = max(0.0, p - 0.3 * h) * (0.5 + h);
    let y = in.uv.y - 1.5 * e;
    let target = target_color(in.uv);
    let moved = textureSample(sprite_texture, sprite_sampler, vec2<f32>(in.uv.x, max(y, 0.0)));
    if y < 0.0 {
        return target;
    }
    return moved;
}
)";

// The screen is cut into 8 x 8 pixel cells, each with a hash in [0, 1); a cell shows the target
// once progress exceeds its hash. At 0 no cell has switched, and at 1 every cell has.
constexpr std::string_view kBlock = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let cell = floor(in.uv * vec2<f32>(uniforms.screen_width / 8.0, uniforms.screen_height / 8.0));
    let n = hash(cell.x, cell.y);
    let source = textureSample(sprite_texture, sprite_sampler, in.uv);
    let target = target_color(in.uv);
    if n < p {
        if uses_image() && outside(target_uv(in.uv)) {
            discard;
        }
        return target;
    }
    return source;
}
)";

// The same threshold test as the block effect, but with one hash per pixel, so the target appears
// as scattered dots.
constexpr std::string_view kDissolve = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let n = hash(in.uv.x * uniforms.screen_width, in.uv.y * uniforms.screen_height);
    let source = textureSample(sprite_texture, sprite_sampler, in.uv);
    let target = target_color(in.uv);
    if n < p {
        if uses_image() && outside(target_uv(in.uv)) {
            discard;
        }
        return target;
    }
    return source;
}
)";

// The target sweeps in from the left edge to the x of the progress. On the source side, rows whose
// left-edge point maps outside the target image are also discarded.
constexpr std::string_view kWipeX = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let source = textureSample(sprite_texture, sprite_sampler, in.uv);
    let target = target_color(in.uv);
    if in.uv.x < p {
        if uses_image() && outside(target_uv(in.uv)) {
            discard;
        }
        return target;
    }
    if uses_image() && outside(target_uv(vec2<f32>(0.0, in.uv.y))) {
        discard;
    }
    return source;
}
)";

// The same as the horizontal wipe, sweeping down from the top; on the source side, columns whose
// top point maps outside the target image are discarded.
constexpr std::string_view kWipeY = R"(
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let p = uniforms.params[0].x;
    let source = textureSample(sprite_texture, sprite_sampler, in.uv);
    let target = target_color(in.uv);
    if in.uv.y < p {
        if uses_image() && outside(target_uv(in.uv)) {
            discard;
        }
        return target;
    }
    if uses_image() && outside(target_uv(vec2<f32>(in.uv.x, 0.0))) {
        discard;
    }
    return source;
}
)";

// The prelude is joined to each body once, under the function-local static's one-time
// initialisation, and the same strings are returned on every later call.
const std::array<std::string, kEffectCount>& sources() {
    static const std::array<std::string, kEffectCount> all = [] {
        // The order here must match kEffectWords and kShaderNames, since all three are indexed by
        // the same i.
        std::array<std::string_view, kEffectCount> bodies = {kFade,     kMelt,  kBlock,
                                                             kDissolve, kWipeX, kWipeY};
        std::array<std::string, kEffectCount> joined;
        for (std::size_t i = 0; i < kEffectCount; ++i)
            joined[i] = std::string(kPrelude) + std::string(bodies[i]);
        return joined;
    }();
    return all;
}

// Each byte is cast to unsigned char before std::toupper, which is undefined for negative char
// values; only single-byte letters change.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

// The name is matched without regard to case against either the effect word or the shader name of
// each effect.
std::optional<BuiltinShader> get_builtin_cls_shader(std::string_view name) {
    const std::string wanted = upper(name);
    for (std::size_t i = 0; i < kEffectCount; ++i) {
        if (wanted != kEffectWords[i] && wanted != upper(kShaderNames[i])) continue;
        // A slot is a float index into params, four per vec4. Slot 0 is params[0].x (progress),
        // slots 4 to 7 are params[1].xyzw (target colour), and slot 8 is params[2].x. The defaults
        // give an opaque black target with no image, since use_target_image 0.0 fails the > 0.5
        // test in uses_image.
        return BuiltinShader{
            .name = kShaderNames[i],
            .effect_word = kEffectWords[i],
            .source = sources()[i],
            .param_slots = {{"progress", 0},
                            {"target_r", 4},
                            {"target_g", 5},
                            {"target_b", 6},
                            {"target_a", 7},
                            {"use_target_image", 8}},
            .param_defaults = {{"progress", 0.0f},
                               {"target_r", 0.0f},
                               {"target_g", 0.0f},
                               {"target_b", 0.0f},
                               {"target_a", 1.0f},
                               {"use_target_image", 0.0f}},
        };
    }
    // An unknown name gives nothing rather than a fallback effect.
    return std::nullopt;
}

}  // namespace vozorode::builtin_shaders
