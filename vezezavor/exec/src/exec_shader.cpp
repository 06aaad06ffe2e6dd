// SHADER definitions are translated and handed to the engine; SET SPRITE
// ... SHADER attaches a defined shader with its parameters or removes it.

#include "exec_shader.hpp"

#include <fmt/format.h>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

// Both the removing and the attaching form report their errors under this keyword.
constexpr std::string_view kSetSpriteShaderKeyword = "SET SPRITE SHADER";
// Where a refusal of the engine names a shader it does not know.
constexpr std::string_view kNotFoundMarker = "not found";
// Used when ctx.graphics() is null, both for a definition and for SET SPRITE SHADER.
constexpr std::string_view kNoGraphics = "No graphics engine is attached";
// The engine's own wording of a failed creation, which the report adds
// again; a reply that already carries it is shown once.
constexpr std::string_view kCreateFailedPrefix = "Failed to create shader '{}': ";

std::string_view without_prefix(std::string_view error, std::string_view shader_name) {
    // The prefix is formatted with this shader's name, and the loop removes every leading copy. So
    // "Failed to create shader 'glow': Failed to create shader 'glow': bad input" becomes "bad
    // input".
    const std::string prefix = fmt::format(fmt::runtime(kCreateFailedPrefix), shader_name);
    while (error.starts_with(prefix)) error.remove_prefix(prefix.size());
    return error;
}

}  // namespace

shader::ShaderParamMaps eval_shader_params(std::span<const ast::ParamAssignment> params,
                                           ExecContext& ctx) {
    shader::ShaderParamMaps maps;
    for (const auto& param : params) {
        const Value value = eval_expr(param.value, ctx);
        // The value whose evaluation halted is not added.
        if (ctx.is_halted()) break;
        maps.add(param.name, value);
    }
    return maps;
}

void exec_shader_def(const ast::ShaderDef& definition, ExecContext& ctx) {
    const std::string name = eval_expr(definition.name, ctx).display_text();
    if (ctx.is_halted()) return;
    // Translation comes before the graphics check, so a definition that does not translate is
    // reported as a compile error even with no engine attached.
    auto module = shader::translate_shader_def(name, definition);
    if (!module) {
        interp::shader_compile_error(ctx, name, module.error());
        return;
    }
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::shader_gpu_error(ctx, name, kNoGraphics);
        return;
    }
    // The translated module's parts are moved into the request, and module is not read afterwards.
    const GraphicsBus::Status created =
        bus->create_shader(name, std::move(module->wgsl), std::move(module->param_slots),
                           std::move(module->image_bindings), std::move(module->defaults));
    if (!created) interp::shader_gpu_error(ctx, name, without_prefix(created.error(), name));
}

void exec_set_sprite_shader(const ast::Expr& sprite, const ast::SpriteShaderOp& op,
                            ExecContext& ctx) {
    // The sprite number is evaluated before anything else and cast to 16 bits.
    const auto id = static_cast<std::uint16_t>(eval_expr(sprite, ctx).to_integer());
    if (ctx.is_halted()) return;
    GraphicsBus* bus = ctx.graphics();

    // Removing passes no shader name and empty maps, and evaluates no shader expression.
    if (std::holds_alternative<ast::SpriteShaderOp::Remove>(op.node)) {
        const GraphicsBus::Status removed =
            bus ? bus->set_sprite_shader(id, std::nullopt, {}, {})
                : GraphicsBus::Status(common::unexpected(std::string(kNoGraphics)));
        if (!removed) interp::runtime_error(ctx, kSetSpriteShaderKeyword, removed.error());
        return;
    }

    const auto& attach = std::get<ast::SpriteShaderOp::Attach>(op.node);
    const std::string name = eval_expr(attach.shader, ctx).display_text();
    if (ctx.is_halted()) return;
    // The parameters are evaluated after the shader name, in written order.
    shader::ShaderParamMaps maps = eval_shader_params(attach.params, ctx);
    if (ctx.is_halted()) return;

    // Recorded before the engine answers, and kept when it refuses.
    if (BehaviorEngine* sprites = ctx.behavior_engine()) sprites->mark_shader_attached(id, name);

    const GraphicsBus::Status attached =
        bus ? bus->set_sprite_shader(id, name, std::move(maps.numbers), std::move(maps.images))
            : GraphicsBus::Status(common::unexpected(std::string(kNoGraphics)));
    // Only an accepted attachment is recorded for the current scene.
    if (attached) {
        ctx.scene_track_sprite_shader(id);
        return;
    }
    // An engine reply containing "not found" is reported as an unknown shader under the evaluated
    // name. Any other refusal passes the engine's text through.
    if (attached.error().find(kNotFoundMarker) != std::string::npos) {
        interp::shader_not_found(ctx, kSetSpriteShaderKeyword, name, {});
    } else {
        interp::runtime_error(ctx, kSetSpriteShaderKeyword, attached.error());
    }
}

}  // namespace vezezavor::exec
