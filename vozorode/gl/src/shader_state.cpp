/*
 * ShaderTable keeps named shader instances and their attachments to sprites (16-bit ids) and
 * layers (8-bit ids). An attachment stores the shader's name, a parameter array filled from
 * defaults and then from caller values, and texture ids for the shader's image names. Later
 * updates look the shader up by name again and overwrite only the parameters given. pack_uniforms
 * lays time, tick, screen size and parameters out as the std140 block the shaders declare.
 * tick_all advances each attachment's tick.
 */
#include "vozorode/gl/shader_state.hpp"

#include <algorithm>

namespace vozorode::gl {

// The four scalars fill the block's first 16 bytes in std140, so the params vectors start at float
// 4.
UniformBlock pack_uniforms(float time, std::uint32_t tick, std::uint32_t screen_width,
                           std::uint32_t screen_height, const ShaderParamArray& params) {
    UniformBlock block{};
    block[0] = time;
    block[1] = static_cast<float>(tick);
    block[2] = static_cast<float>(screen_width);
    block[3] = static_cast<float>(screen_height);
    std::copy(params.begin(), params.end(), block.begin() + 4);
    return block;
}

namespace {

std::string not_found(const std::string& name) {
    return "Shader '" + name + "' not found";
}

// Names the shader lacks, or whose slot is kShaderParamSlots or more, are silently skipped.
// Unnamed slots keep their values.
void apply_params(const ShaderInstance& shader, const ShaderParams& values,
                  ShaderParamArray& params) {
    for (const auto& [name, value] : values) {
        auto slot = shader.param_slots.find(name);
        if (slot != shader.param_slots.end() && slot->second < kShaderParamSlots) {
            params[slot->second] = value;
        }
    }
}

}  // namespace

// A same-named instance is replaced. Attachments keep only the name, so later updates resolve
// against the new instance.
void ShaderTable::create(const std::string& name, ShaderInstance instance) {
    shaders_[name] = std::move(instance);
}

const ShaderInstance* ShaderTable::find(const std::string& name) const {
    auto it = shaders_.find(name);
    return it == shaders_.end() ? nullptr : &it->second;
}

// Defaults are written before the caller's values, so the caller wins for any parameter given in
// both. Images whose name has no binding are ignored.
common::Result<ShaderAttachment> ShaderTable::make_attachment(const std::string& name,
                                                              const ShaderParams& params,
                                                              const ShaderImages& images) const {
    const ShaderInstance* shader = find(name);
    if (shader == nullptr) return common::unexpected(not_found(name));
    ShaderAttachment state;
    state.shader_name = name;
    for (const auto& [param, slot] : shader->param_slots) {
        auto def = shader->defaults.find(param);
        if (def != shader->defaults.end() && slot < kShaderParamSlots) {
            state.params[slot] = def->second;
        }
    }
    apply_params(*shader, params, state.params);
    for (const auto& [image, texture] : images) {
        auto binding = shader->image_bindings.find(image);
        if (binding != shader->image_bindings.end()) {
            state.image_params[binding->second] = texture.id;
        }
    }
    return state;
}

common::Result<void> ShaderTable::attach_sprite(std::uint16_t id,
                                                const std::optional<std::string>& name,
                                                const ShaderParams& params,
                                                const ShaderImages& images) {
    // A missing name detaches; erasing an id that has no attachment does nothing.
    if (!name) {
        sprite_shaders_.erase(id);
        return {};
    }
    // On failure the previous attachment is left as it was.
    auto state = make_attachment(*name, params, images);
    if (!state) return common::unexpected(state.error());
    sprite_shaders_[id] = std::move(*state);
    return {};
}

common::Result<void> ShaderTable::attach_layer(std::uint8_t id,
                                               const std::optional<std::string>& name,
                                               const ShaderParams& params,
                                               const ShaderImages& images) {
    if (!name) {
        layer_shaders_.erase(id);
        return {};
    }
    auto state = make_attachment(*name, params, images);
    if (!state) return common::unexpected(state.error());
    layer_shaders_[id] = std::move(*state);
    return {};
}

// Fails when the attachment's shader name is no longer in the table; the parameters are then
// untouched.
common::Result<void> ShaderTable::update(ShaderAttachment& state,
                                         const ShaderParams& params) const {
    const ShaderInstance* shader = find(state.shader_name);
    if (shader == nullptr) return common::unexpected(not_found(state.shader_name));
    apply_params(*shader, params, state.params);
    return {};
}

common::Result<void> ShaderTable::update_sprite_params(std::uint16_t id,
                                                       const ShaderParams& params) {
    auto it = sprite_shaders_.find(id);
    if (it == sprite_shaders_.end()) {
        return common::unexpected("Sprite " + std::to_string(id) + " has no shader");
    }
    return update(it->second, params);
}

common::Result<void> ShaderTable::update_layer_params(std::uint8_t id, const ShaderParams& params) {
    auto it = layer_shaders_.find(id);
    if (it == layer_shaders_.end()) {
        return common::unexpected("Layer " + std::to_string(id) + " has no shader");
    }
    return update(it->second, params);
}

// The layer must already have a shader; nullopt clears the target.
common::Result<void> ShaderTable::set_layer_target(std::uint8_t id, std::optional<TexNum> texture) {
    auto it = layer_shaders_.find(id);
    if (it == layer_shaders_.end()) {
        return common::unexpected("Layer " + std::to_string(id) + " has no shader");
    }
    it->second.target_texture = texture;
    return {};
}

const ShaderAttachment* ShaderTable::sprite(std::uint16_t id) const {
    auto it = sprite_shaders_.find(id);
    return it == sprite_shaders_.end() ? nullptr : &it->second;
}

const ShaderAttachment* ShaderTable::layer(std::uint8_t id) const {
    auto it = layer_shaders_.find(id);
    return it == layer_shaders_.end() ? nullptr : &it->second;
}

// Adds one to the tick of each sprite and layer attachment.
void ShaderTable::tick_all() {
    for (auto& [id, state] : sprite_shaders_) ++state.tick;
    for (auto& [id, state] : layer_shaders_) ++state.tick;
}

// If the shader maps any parameter into the four slots from kLayerTargetSlot, the caller's values
// there stand. Otherwise those four floats get 1, 1, 0, 0.
void write_layer_target_transform(const ShaderSlots& param_slots, UniformBlock& block) {
    for (const auto& [name, slot] : param_slots) {
        if (slot >= kLayerTargetSlot && slot < kLayerTargetSlot + 4) return;
    }
    // The block's first four floats are time, tick and the screen size.
    constexpr std::size_t first = 4 + kLayerTargetSlot;
    block[first] = 1.0f;
    block[first + 1] = 1.0f;
    block[first + 2] = 0.0f;
    block[first + 3] = 0.0f;
}

}  // namespace vozorode::gl
