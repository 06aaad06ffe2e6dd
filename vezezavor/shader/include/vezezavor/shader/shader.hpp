#pragma once
// SHADER definitions as WGSL. A definition becomes one complete module with
// the fixed uniform block (time, tick, screen size, 16 parameter vectors),
// the fixed bindings (1 sprite texture, 2 sampler, 3 target texture, 4 to 7
// image parameters) and the entry points `vs_main` and `fs_main`, together
// with the maps the engine needs to fill the parameter block.
//
// The translation itself never looks at the meaning of the shader: an
// unknown variable or a wrong argument type is left for the engine's
// compiler to refuse. It refuses only what would make the text unreadable
// or the parameter block overflow.

#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/ast/definitions.hpp"
#include "vezezavor/value/value.hpp"
#include "vozorode_protocol/records.hpp"

namespace vezezavor::shader {

// The uniform block holds 16 vectors of four floats.
inline constexpr std::uint32_t kParamSlotCount = 64;
// IMAGE parameters take the texture bindings 4 to 7.
inline constexpr std::uint32_t kFirstImageBinding = 4;
inline constexpr std::uint32_t kLastImageBinding = 7;

// Why a definition cannot be translated; the text follows "Shader
// compilation failed for '{name}': ".
inline constexpr std::string_view kTooManySlots =
    "its parameters need {} number slots, but a shader has {} (a COLOR takes a whole group of "
    "four)";
inline constexpr std::string_view kTooManyImages =
    "IMAGE parameter {} is one too many: a shader takes at most {} IMAGE parameters";
inline constexpr std::string_view kBadShaderName =
    "a shader name cannot contain line breaks, control characters or double quotes";
inline constexpr std::string_view kBadIdentifier =
    "'{}' cannot be a name inside a shader: use letters, digits and _ only";

// What the engine receives with the WGSL text. COLOR parameters with a
// default also get the slots of their green, blue and alpha floats under
// the names NAME.G, NAME.B and NAME.A, so the engine fills the whole
// vector with the default.
struct ShaderModule {
    std::string wgsl;
    vozorode_protocol::ShaderSlots param_slots;
    vozorode_protocol::ShaderSlots image_bindings;
    vozorode_protocol::ShaderParams defaults;
};

// The module of one definition under its evaluated name.
common::Result<ShaderModule> translate_shader_def(std::string_view name,
                                                  const ast::ShaderDef& definition);

// The WGSL text of one expression. Never fails: missing function arguments
// get the neutral values the language defines.
std::string compile_shader_expr(const ast::ShaderExpr& expr);

// A number as the shader text writes it: six decimals, whatever the locale.
std::string wgsl_number(double value);

// The parameters of a SHADER attachment (sprite or layer), split by value
// kind: text names an image, anything else is a number narrowed to 32
// bits. A later parameter of the same name replaces the earlier one, also
// across the two maps.
struct ShaderParamMaps {
    vozorode_protocol::ShaderParams numbers;
    vozorode_protocol::ShaderImageParams images;

    void add(const std::string& name, const Value& value);
};

}  // namespace vezezavor::shader
