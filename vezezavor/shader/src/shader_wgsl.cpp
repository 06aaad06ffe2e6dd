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

// The vertex stage and the opening of `fs_main`, left unclosed so the parameter lines, the
// assignments and the final return can be appended after it. Its `let` lines declare the locals
// that `builtin_name` emits (IMAGE, UV, TIME, TICK, SCREEN, SCREEN_SIZE), which is how a builtin
// in an expression becomes a plain name in the text.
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

// Slot s is float s % 4 of vector s / 4; slot 5, for example, is `uniforms.params[1].y`.
constexpr std::array<char, 4> kComponents = {'x', 'y', 'z', 'w'};
// The suffixes under which a COLOR default's green, blue and alpha floats get their own slots;
// `forget` and the COLOR case must use the same list.
constexpr std::array<std::string_view, 3> kColorTails = {".G", ".B", ".A"};

// ASCII-only lowering; every name the text holds goes through it, so `Speed` and `SPEED` both
// become `speed`.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An ASCII letter or underscore first, then letters, digits or underscores; the empty string
// fails.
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

// The name lands in the `// Shader: {}` comment line of the header, so a line break would end that
// comment early. Bytes from 0x80 up pass, so UTF-8 names are kept, and an empty name passes too.
bool is_printable_name(std::string_view name) {
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"') return false;
    }
    return true;
}

// Each case names a local declared in `kEntryPoints`; the line after the switch covers a value
// outside the enumerators.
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

// What RGB, RGBA and VEC4 give when they receive too few arguments.
constexpr std::string_view kOpaqueBlack = "vec4<f32>(0.0, 0.0, 0.0, 1.0)";

// A function whose template takes the first `needs` arguments; with fewer,
// `short_form` (or, when `first_alone`, A1 alone as long as there is one).
std::string call_text(ShaderFunc func, const std::vector<std::string>& a) {
    // `a` holds the arguments already turned into text. Arguments beyond the ones a template uses
    // are dropped, and missing ones fall back per function: `clamp(x, lo)` gives just `x`, `min()`
    // gives `0.0`.
    const std::size_t n = a.size();
    const auto one = [&](std::string_view fn) {
        // A missing single argument becomes `0.0`, so `sin()` turns into `sin(0.0)`.
        return fmt::format("{}({})", fn, n >= 1 ? a[0] : std::string("0.0"));
    };
    const auto two_or_first = [&](std::string_view fn) {
        if (n >= 2) return fmt::format("{}({}, {})", fn, a[0], a[1]);
        // A lone argument is returned without the call, so `max(x)` is just `x`.
        return n == 1 ? a[0] : std::string("0.0");
    };
    const auto three_or_first = [&](std::string_view fn) {
        if (n >= 3) return fmt::format("{}({}, {}, {})", fn, a[0], a[1], a[2]);
        return n >= 1 ? a[0] : std::string("0.0");
    };
    switch (func) {
        case ShaderFunc::Rgba:
        case ShaderFunc::Vec4:
            // Three arguments are not padded: RGBA of three values gives opaque black.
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
            // With no argument the call normalizes the vector (1, 0).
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
            // Turns pixel counts into fractions of the screen: `px(10, 20)` gives
            // `vec2<f32>(10.000000 / SCREEN_SIZE.x, 20.000000 / SCREEN_SIZE.y)`.
            return n >= 2 ? fmt::format("vec2<f32>({} / SCREEN_SIZE.x, {} / SCREEN_SIZE.y)", a[0],
                                        a[1])
                          : std::string("vec2<f32>(0.0, 0.0)");
        case ShaderFunc::Sample:
            // The first argument's text, lowered and suffixed with `_texture`, must match a
            // texture the header declares. A variable `Noise` gives `noise_texture`, the same name
            // an IMAGE parameter `noise` gets. With fewer than two arguments the result is the
            // sprite's own sample.
            return n >= 2 ? fmt::format("textureSample({}_texture, sprite_sampler, {})",
                                        lower(a[0]), a[1])
                          : std::string("IMAGE");
        case ShaderFunc::Owntexture:
            return n >= 1 ? fmt::format("textureSample(sprite_texture, sprite_sampler, {})", a[0])
                          : std::string("IMAGE");
        case ShaderFunc::Rnd:
            // Two arguments mix both into the hash; one argument uses only the second multiplier.
            if (n >= 2)
                return fmt::format("fract(sin({} * 12.9898 + {} * 78.233) * 43758.5453)", a[0],
                                   a[1]);
            if (n == 1) return fmt::format("fract(sin({} * 78.233) * 43758.5453)", a[0]);
            return "0.0";
    }
    // Reached only for a value outside the enumerators.
    return "0.0";
}

// Every name the text will hold must be a WGSL identifier; the first that
// is not, or none. Walked without recursion, as the translation is.
const std::string* first_bad_name(const ShaderExpr& expr) {
    // An explicit stack; children are pushed in reverse, so the left operand and the first
    // argument are checked first and names are found in source order.
    std::vector<const ShaderExpr*> pending{&expr};
    while (!pending.empty()) {
        const ShaderExpr& next = *pending.back();
        pending.pop_back();
        // Only a Variable carries a name to check; Number and Builtin nodes have no children and
        // yield nothing.
        const std::string* bad = std::visit(
            [&pending](const auto& node) -> const std::string* {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ShaderExpr::Variable>) {
                    return is_identifier(node.name) ? nullptr : &node.name;
                } else if constexpr (std::is_same_v<T, ShaderExpr::Swizzle>) {
                    pending.push_back(node.target.get());
                } else if constexpr (std::is_same_v<T, ShaderExpr::Binary>) {
                    pending.push_back(node.right.get());
                    pending.push_back(node.left.get());
                } else if constexpr (std::is_same_v<T, ShaderExpr::Call>) {
                    for (auto arg = node.args.rbegin(); arg != node.args.rend(); ++arg)
                        pending.push_back(&*arg);
                } else if constexpr (std::is_same_v<T, ShaderExpr::Negate>) {
                    pending.push_back(node.operand.get());
                }
                return nullptr;
            },
            next.node);
        if (bad != nullptr) return bad;
    }
    return nullptr;
}

// Parameters are checked before the body, and within the body each Assign's target is checked
// before its value. Any statement that is not an Assign is read as a SetColor.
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

// `to_chars` ignores the locale, so the point stays a point: 1.5 gives `1.500000` and -0.25 gives
// `-0.250000`. The largest finite double has 309 integer digits, so sign, digits, point and six
// decimals fit in 400 bytes.
std::string wgsl_number(double value) {
    // Large enough for any finite double in fixed notation.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 6);
    // Falls back to zero when the conversion reports an error.
    if (ec != std::errc{}) return "0.000000";
    return std::string(buffer.data(), end);
}

namespace {

// Spaces are part of each operator's text; the line after the switch covers a value outside the
// enumerators.
std::string_view binary_text(ast::ShaderBinaryOp op) {
    switch (op) {
        case ast::ShaderBinaryOp::Add:
            return " + ";
        case ast::ShaderBinaryOp::Sub:
            return " - ";
        case ast::ShaderBinaryOp::Mul:
            return " * ";
        case ast::ShaderBinaryOp::Div:
            return " / ";
    }
    return " + ";
}

// Writes the expression's text at the end of `out`. A chain of operators
// makes a tree as deep as the chain is long, so the tree is walked with a
// list of what is still to write instead of a call per level, and each
// piece is appended once: the time is linear in the text and the stack
// flat whatever the shape.
void append_shader_expr(std::string& out, const ShaderExpr& expr) {
    // A node still to translate, or (without one) a piece of text.
    struct Pending {
        // Set for a node still to translate; null marks a literal piece of text.
        const ShaderExpr* expr = nullptr;
        // Points into static strings or into the tree, which outlives the loop.
        std::string_view text{};
    };
    std::vector<Pending> pending{{&expr}};
    while (!pending.empty()) {
        // Copied out before `pop_back`, because the element is gone after the pop and later pushes
        // may move the vector.
        const Pending next = pending.back();
        pending.pop_back();
        if (next.expr == nullptr) {
            out += next.text;
            continue;
        }
        std::visit(
            [&](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ShaderExpr::Number>) {
                    out += wgsl_number(node.value);
                } else if constexpr (std::is_same_v<T, ShaderExpr::Builtin>) {
                    out += builtin_name(node.builtin);
                } else if constexpr (std::is_same_v<T, ShaderExpr::Variable>) {
                    out += lower(node.name);
                } else if constexpr (std::is_same_v<T, ShaderExpr::Swizzle>) {
                    // Pushed in reverse of the output order so the target is written first, then
                    // the dot, then the components: `uv.xy`.
                    pending.push_back({nullptr, node.components});
                    pending.push_back({nullptr, "."});
                    pending.push_back({node.target.get()});
                } else if constexpr (std::is_same_v<T, ShaderExpr::Binary>) {
                    // Every binary node gets its own parentheses, so the tree's grouping survives
                    // whatever WGSL precedence would do: (a + b) * c gives `((a + b) * c)`.
                    out += '(';
                    pending.push_back({nullptr, ")"});
                    pending.push_back({node.right.get()});
                    pending.push_back({nullptr, binary_text(node.op)});
                    pending.push_back({node.left.get()});
                } else if constexpr (std::is_same_v<T, ShaderExpr::Call>) {
                    // Calls nest only as deep as the grammar lets them, so
                    // their arguments may be texts of their own.
                    std::vector<std::string> args;
                    args.reserve(node.args.size());
                    for (const auto& arg : node.args) args.push_back(compile_shader_expr(arg));
                    // The argument texts are finished before `call_text` picks the template, since
                    // it may drop or replace them.
                    out += call_text(node.func, args);
                } else {
                    // The only alternative left is Negate, written as `(-x)`.
                    out += "(-";
                    pending.push_back({nullptr, ")"});
                    pending.push_back({node.operand.get()});
                }
            },
            next.expr->node);
    }
}

}  // namespace

std::string compile_shader_expr(const ShaderExpr& expr) {
    std::string out;
    append_shader_expr(out, expr);
    return out;
}

common::Result<ShaderModule> translate_shader_def(std::string_view name,
                                                  const ast::ShaderDef& definition) {
    // Both checks run before any output, so a refused definition produces no partial module.
    if (!is_printable_name(name)) return common::unexpected(std::string(kBadShaderName));
    if (const auto* bad = first_bad_name(definition))
        return common::unexpected(fmt::format(fmt::runtime(kBadIdentifier), *bad));

    ShaderModule module;
    // The parameter lines, and each IMAGE parameter's texture name by binding.
    std::string param_lines;
    // Indexed by binding minus 4; an empty entry means that binding has no IMAGE parameter.
    std::array<std::string, kLastImageBinding - kFirstImageBinding + 1> image_names;
    // `slot` counts the floats used so far; `binding` is the next free texture binding.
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
                // The check runs before the slot is taken: slot 63 still fits (63 + 1 = 64), slot
                // 64 does not.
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
                // Slot 5 for `Speed` gives `let speed = uniforms.params[1].y;`.
                param_lines += fmt::format("    let {} = uniforms.params[{}].{};\n", local,
                                           slot / 4, kComponents[slot % 4]);
                slot += 1;
                break;
            }
            case ast::ShaderParamType::Color: {
                // Rounds up to a whole vector: slot 5 becomes 8 and floats 5 to 7 stay unused,
                // while slot 8 stays 8.
                slot = (slot + 3) / 4 * 4;
                // A COLOR at slot 60 fits exactly; at slot 61 it rounds to 64 and fails, reporting
                // 68 slots.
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
                        // A default that is not a Color is read as a Number.
                        const double v =
                            std::get<ast::ShaderDefault::Number>(param.default_->node).value;
                        rgba = {v, v, v, v};
                    }
                    // The name itself holds red. A COLOR `tint` at slot 8 with default (1, 0.5, 0,
                    // 1) gives tint→8 (1), tint.G→9 (0.5), tint.B→10 (0) and tint.A→11 (1).
                    // Without a default, only the name is mapped.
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
                // The four bindings 4 to 7 are taken in order, so a fifth IMAGE parameter fails
                // and the message reports a limit of 4.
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
    // `is_printable_name` has already kept the name to a single comment line.
    out += fmt::format(fmt::runtime(kHeader), name);
    // All four image bindings are always declared; unused ones get `user_image_0` to
    // `user_image_3`, so the binding layout does not depend on how many IMAGE parameters there
    // are.
    for (std::uint32_t b = kFirstImageBinding; b <= kLastImageBinding; ++b) {
        const std::string& bound = image_names[b - kFirstImageBinding];
        const std::string texture =
            bound.empty() ? fmt::format("user_image_{}", b - kFirstImageBinding) : bound;
        out += fmt::format("@group(0) @binding({}) var {}_texture: texture_2d<f32>;\n", b, texture);
    }
    // Parameter lines follow the builtins inside `fs_main`, so they can be used by every body
    // statement.
    out += kEntryPoints;
    out += param_lines;

    // With no SET COLOR statement, the sprite's own sample is returned. Only the last SetColor's
    // text is kept, and it is emitted at the end, so it sees the final values of every variable.
    std::string color = "IMAGE";
    std::set<std::string, std::less<>> assigned;
    for (const auto& stmt : definition.body.statements) {
        if (const auto* assign = std::get_if<ast::ShaderStmt::Assign>(&stmt.node)) {
            const std::string local = lower(assign->name);
            // A second assignment to a name changes the variable the first declared.
            const bool first = assigned.insert(local).second;
            out += first ? "    var " : "    ";
            out += local;
            out += " = ";
            // Written straight into the module text, with no temporary string.
            append_shader_expr(out, assign->value);
            out += ";\n";
        } else {
            color = compile_shader_expr(std::get<ast::ShaderStmt::SetColor>(stmt.node).value);
        }
    }
    // Closes the `fs_main` left open by `kEntryPoints`.
    out += fmt::format("    return {};\n", color);
    out += "}\n";
    return module;
}

}  // namespace vezezavor::shader
