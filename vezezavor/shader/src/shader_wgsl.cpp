// The WGSL text of a SHADER definition, line by line as the engine expects
// it, and the parameter slots and image bindings that go with it.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <set>

#include "vezezavor/shader/shader.hpp"

namespace vezezavor::shader {
namespace {

using ast::ShaderExpr;
using ast::ShaderFunc;

// The part of the module before the parameter lines; {} is the name.
constexpr std::string_view kHeader =
    "// Shader: {}\n"
    "\n"
    "struct Uniforms {{\n"
    "    time: f32,\n"
    "    tick: f32,\n"
    "    screen_width: f32,\n"
    "    screen_height: f32,\n"
    "    params: array<vec4<f32>, 16>,\n"
    "}};\n"
    "\n"
    "@group(0) @binding(0) var<uniform> uniforms: Uniforms;\n"
    "@group(0) @binding(1) var sprite_texture: texture_2d<f32>;\n"
    "@group(0) @binding(2) var sprite_sampler: sampler;\n"
    "@group(0) @binding(3) var target_texture: texture_2d<f32>;\n";

constexpr std::string_view kEntryPoints =
    "\n"
    "struct VertexOutput {\n"
    "    @builtin(position) position: vec4<f32>,\n"
    "    @location(0) uv: vec2<f32>,\n"
    "};\n"
    "\n"
    "@vertex\n"
    "fn vs_main(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>) -> VertexOutput {\n"
    "    var out: VertexOutput;\n"
    "    out.position = vec4<f32>(pos, 0.0, 1.0);\n"
    "    out.uv = uv;\n"
    "    return out;\n"
    "}\n"
    "\n"
    "@fragment\n"
    "fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n"
    "    let uv = in.uv;\n"
    "    let IMAGE = textureSample(sprite_texture, sprite_sampler, uv);\n"
    "    let UV = uv;\n"
    "    let TIME = uniforms.time;\n"
    "    let TICK = uniforms.tick;\n"
    "    let SCREEN = in.position.xy;\n"
    "    let SCREEN_SIZE = vec2<f32>(uniforms.screen_width, uniforms.screen_height);\n";

constexpr std::array<char, 4> kComponents = {'x', 'y', 'z', 'w'};
constexpr std::array<std::string_view, 3> kColorTails = {".G", ".B", ".A"};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!letter(name[0])) return false;
    for (const char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool is_printable_name(std::string_view name) {
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"') return false;
    }
    return true;
}

std::string_view builtin_name(ast::ShaderBuiltin builtin) {
    switch (builtin) {
        case ast::ShaderBuiltin::Image:
            return "IMAGE";
        case ast::ShaderBuiltin::Uv:
            return "UV";
        case ast::ShaderBuiltin::Screen:
            return "SCREEN";
        case ast::ShaderBuiltin::ScreenSize:
            return "SCREEN_SIZE";
        case ast::ShaderBuiltin::Time:
            return "TIME";
        case ast::ShaderBuiltin::Tick:
            return "TICK";
    }
    return "IMAGE";
}

char binary_char(ast::ShaderBinaryOp op) {
    switch (op) {
        case ast::ShaderBinaryOp::Add:
            return '+';
        case ast::ShaderBinaryOp::Sub:
            return '-';
        case ast::ShaderBinaryOp::Mul:
            return '*';
        case ast::ShaderBinaryOp::Div:
            return '/';
    }
    return '+';
}

constexpr std::string_view kOpaqueBlack = "vec4<f32>(0.0, 0.0, 0.0, 1.0)";

// A function whose template takes the first `needs` arguments; with fewer,
// `short_form` (or, when `first_alone`, A1 alone as long as there is one).
std::string call_text(ShaderFunc func, const std::vector<std::string>& a) {
    const std::size_t n = a.size();
    const auto one = [&](std::string_view fn) {
        return fmt::format("{}({})", fn, n >= 1 ? a[0] : std::string("0.0"));
    };
    const auto two_or_first = [&](std::string_view fn) {
        if (n >= 2) return fmt::format("{}({}, {})", fn, a[0], a[1]);
        return n == 1 ? a[0] : std::string("0.0");
    };
    const auto three_or_first = [&](std::string_view fn) {
        if (n >= 3) return fmt::format("{}({}, {}, {})", fn, a[0], a[1], a[2]);
        return n >= 1 ? a[0] : std::string("0.0");
    };
    switch (func) {
        case ShaderFunc::Rgba:
        case ShaderFunc::Vec4:
            if (n < 4) return std::string(kOpaqueBlack);
            return fmt::format("vec4<f32>({}, {}, {}, {})", a[0], a[1], a[2], a[3]);
        case ShaderFunc::Rgb:
            if (n < 3) return std::string(kOpaqueBlack);
            return fmt::format("vec4<f32>({}, {}, {}, 1.0)", a[0], a[1], a[2]);
        case ShaderFunc::Sin:
            return one("sin");
        case ShaderFunc::Cos:
            return one("cos");
        case ShaderFunc::Abs:
            return one("abs");
        case ShaderFunc::Floor:
            return one("floor");
        case ShaderFunc::Fract:
            return one("fract");
        case ShaderFunc::Length:
            return one("length");
        case ShaderFunc::Sqrt:
            return one("sqrt");
        case ShaderFunc::Normalize:
            return fmt::format("normalize({})", n >= 1 ? a[0] : std::string("vec2<f32>(1.0, 0.0)"));
        case ShaderFunc::Min:
            return two_or_first("min");
        case ShaderFunc::Max:
            return two_or_first("max");
        case ShaderFunc::Pow:
            return two_or_first("pow");
        case ShaderFunc::Clamp:
            return three_or_first("clamp");
        case ShaderFunc::Mix:
            return three_or_first("mix");
        case ShaderFunc::Dot:
            return n >= 2 ? fmt::format("dot({}, {})", a[0], a[1]) : std::string("0.0");
        case ShaderFunc::Step:
            return n >= 2 ? fmt::format("step({}, {})", a[0], a[1]) : std::string("0.0");
        case ShaderFunc::Smoothstep:
            return n >= 3 ? fmt::format("smoothstep({}, {}, {})", a[0], a[1], a[2])
                          : std::string("0.0");
        case ShaderFunc::Vec2:
            return n >= 2 ? fmt::format("vec2<f32>({}, {})", a[0], a[1])
                          : std::string("vec2<f32>(0.0, 0.0)");
        case ShaderFunc::Vec3:
            return n >= 3 ? fmt::format("vec3<f32>({}, {}, {})", a[0], a[1], a[2])
                          : std::string("vec3<f32>(0.0, 0.0, 0.0)");
        case ShaderFunc::Px:
            return n >= 2 ? fmt::format("vec2<f32>({} / SCREEN_SIZE.x, {} / SCREEN_SIZE.y)", a[0],
                                        a[1])
                          : std::string("vec2<f32>(0.0, 0.0)");
        case ShaderFunc::Sample:
            return n >= 2 ? fmt::format("textureSample({}_texture, sprite_sampler, {})",
                                        lower(a[0]), a[1])
                          : std::string("IMAGE");
        case ShaderFunc::Owntexture:
            return n >= 1 ? fmt::format("textureSample(sprite_texture, sprite_sampler, {})", a[0])
                          : std::string("IMAGE");
        case ShaderFunc::Rnd:
            if (n >= 2)
                return fmt::format("fract(sin({} * 12.9898 + {} * 78.233) * 43758.5453)", a[0],
                                   a[1]);
            if (n == 1) return fmt::format("fract(sin({} * 78.233) * 43758.5453)", a[0]);
            return "0.0";
    }
    return "0.0";
}

// Every name the text will hold must be a WGSL identifier; the first that
// is not, or none.
const std::string* first_bad_name(const ShaderExpr& expr) {
    return std::visit(
        [](const auto& node) -> const std::string* {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ShaderExpr::Variable>) {
                return is_identifier(node.name) ? nullptr : &node.name;
            } else if constexpr (std::is_same_v<T, ShaderExpr::Swizzle>) {
                return first_bad_name(*node.target);
            } else if constexpr (std::is_same_v<T, ShaderExpr::Binary>) {
                if (const auto* bad = first_bad_name(*node.left)) return bad;
                return first_bad_name(*node.right);
            } else if constexpr (std::is_same_v<T, ShaderExpr::Call>) {
                for (const auto& arg : node.args) {
                    if (const auto* bad = first_bad_name(arg)) return bad;
                }
                return nullptr;
            } else if constexpr (std::is_same_v<T, ShaderExpr::Negate>) {
                return first_bad_name(*node.operand);
            } else {
                return nullptr;
            }
        },
        expr.node);
}

const std::string* first_bad_name(const ast::ShaderDef& definition) {
    for (const auto& param : definition.params) {
        if (!is_identifier(param.name)) return &param.name;
    }
    for (const auto& stmt : definition.body.statements) {
        if (const auto* assign = std::get_if<ast::ShaderStmt::Assign>(&stmt.node)) {
            if (!is_identifier(assign->name)) return &assign->name;
            if (const auto* bad = first_bad_name(assign->value)) return bad;
        } else if (const auto* bad =
                       first_bad_name(std::get<ast::ShaderStmt::SetColor>(stmt.node).value)) {
            return bad;
        }
    }
    return nullptr;
}

}  // namespace

std::string wgsl_number(double value) {
    // Large enough for any finite double in fixed notation.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 6);
    if (ec != std::errc{}) return "0.000000";
    return std::string(buffer.data(), end);
}

std::string compile_shader_expr(const ShaderExpr& expr) {
    return std::visit(
        [](const auto& node) -> std::string {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, ShaderExpr::Number>) {
                return wgsl_number(node.value);
            } else if constexpr (std::is_same_v<T, ShaderExpr::Builtin>) {
                return std::string(builtin_name(node.builtin));
            } else if constexpr (std::is_same_v<T, ShaderExpr::Variable>) {
                return lower(node.name);
            } else if constexpr (std::is_same_v<T, ShaderExpr::Swizzle>) {
                return fmt::format("{}.{}", compile_shader_expr(*node.target), node.components);
            } else if constexpr (std::is_same_v<T, ShaderExpr::Binary>) {
                return fmt::format("({} {} {})", compile_shader_expr(*node.left),
                                   binary_char(node.op), compile_shader_expr(*node.right));
            } else if constexpr (std::is_same_v<T, ShaderExpr::Call>) {
                std::vector<std::string> args;
                args.reserve(node.args.size());
                for (const auto& arg : node.args) args.push_back(compile_shader_expr(arg));
                return call_text(node.func, args);
            } else {
                return fmt::format("(-{})", compile_shader_expr(*node.operand));
            }
        },
        expr.node);
}

common::Result<ShaderModule> translate_shader_def(std::string_view name,
                                                  const ast::ShaderDef& definition) {
    if (!is_printable_name(name)) return common::unexpected(std::string(kBadShaderName));
    if (const auto* bad = first_bad_name(definition))
        return common::unexpected(fmt::format(fmt::runtime(kBadIdentifier), *bad));

    ShaderModule module;
    // The parameter lines, and each IMAGE parameter's texture name by binding.
    std::string param_lines;
    std::array<std::string, kLastImageBinding - kFirstImageBinding + 1> image_names;
    std::uint32_t slot = 0;
    std::uint32_t binding = kFirstImageBinding;
    // A later parameter of a name replaces every entry of an earlier one.
    const auto forget = [&module](const std::string& param) {
        module.param_slots.erase(param);
        module.defaults.erase(param);
        for (const auto tail : kColorTails) {
            module.param_slots.erase(param + std::string(tail));
            module.defaults.erase(param + std::string(tail));
        }
    };
    for (const auto& param : definition.params) {
        const std::string local = lower(param.name);
        switch (param.param_type) {
            case ast::ShaderParamType::Number: {
                if (slot + 1 > kParamSlotCount)
                    return common::unexpected(
                        fmt::format(fmt::runtime(kTooManySlots), slot + 1, kParamSlotCount));
                forget(param.name);
                module.param_slots[param.name] = slot;
                if (param.default_) {
                    if (const auto* number =
                            std::get_if<ast::ShaderDefault::Number>(&param.default_->node))
                        module.defaults[param.name] = static_cast<float>(number->value);
                }
                param_lines += fmt::format("    let {} = uniforms.params[{}].{};\n", local,
                                           slot / 4, kComponents[slot % 4]);
                slot += 1;
                break;
            }
            case ast::ShaderParamType::Color: {
                slot = (slot + 3) / 4 * 4;
                if (slot + 4 > kParamSlotCount)
                    return common::unexpected(
                        fmt::format(fmt::runtime(kTooManySlots), slot + 4, kParamSlotCount));
                forget(param.name);
                module.param_slots[param.name] = slot;
                if (param.default_) {
                    // A plain number fills all four floats, as vec4 of one value would.
                    std::array<double, 4> rgba{};
                    if (const auto* color =
                            std::get_if<ast::ShaderDefault::Color>(&param.default_->node)) {
                        rgba = {color->r, color->g, color->b, color->a};
                    } else {
                        const double v =
                            std::get<ast::ShaderDefault::Number>(param.default_->node).value;
                        rgba = {v, v, v, v};
                    }
                    module.defaults[param.name] = static_cast<float>(rgba[0]);
                    for (std::size_t i = 0; i < kColorTails.size(); ++i) {
                        const std::string component = param.name + std::string(kColorTails[i]);
                        module.param_slots[component] = slot + 1 + static_cast<std::uint32_t>(i);
                        module.defaults[component] = static_cast<float>(rgba[i + 1]);
                    }
                }
                param_lines += fmt::format("    let {} = uniforms.params[{}];\n", local, slot / 4);
                slot += 4;
                break;
            }
            case ast::ShaderParamType::Image: {
                if (binding > kLastImageBinding)
                    return common::unexpected(
                        fmt::format(fmt::runtime(kTooManyImages), param.name,
                                    kLastImageBinding - kFirstImageBinding + 1));
                module.image_bindings[param.name] = binding;
                image_names[binding - kFirstImageBinding] = local;
                binding += 1;
                break;
            }
        }
    }

    std::string& out = module.wgsl;
    out += fmt::format(fmt::runtime(kHeader), name);
    for (std::uint32_t b = kFirstImageBinding; b <= kLastImageBinding; ++b) {
        const std::string& bound = image_names[b - kFirstImageBinding];
        const std::string texture =
            bound.empty() ? fmt::format("user_image_{}", b - kFirstImageBinding) : bound;
        out += fmt::format("@group(0) @binding({}) var {}_texture: texture_2d<f32>;\n", b, texture);
    }
    out += kEntryPoints;
    out += param_lines;

    std::string color = "IMAGE";
    std::set<std::string, std::less<>> assigned;
    for (const auto& stmt : definition.body.statements) {
        if (const auto* assign = std::get_if<ast::ShaderStmt::Assign>(&stmt.node)) {
            const std::string local = lower(assign->name);
            // A second assignment to a name changes the variable the first declared.
            const bool first = assigned.insert(local).second;
            out += fmt::format("    {}{} = {};\n", first ? "var " : "", local,
                               compile_shader_expr(assign->value));
        } else {
            color = compile_shader_expr(std::get<ast::ShaderStmt::SetColor>(stmt.node).value);
        }
    }
    out += fmt::format("    return {};\n", color);
    out += "}\n";
    return module;
}

}  // namespace vezezavor::shader
