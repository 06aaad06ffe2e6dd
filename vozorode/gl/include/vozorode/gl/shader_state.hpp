#pragma once
// User shaders as plain data: the table of named shaders, their sprite and
// layer attachments with 64 float parameters each, and the packing of the
// 272-byte uniform block. Compiling and binding the programs is the
// device's business; an instance without a program draws as a plain copy.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "vozorode/gl/types.hpp"
#include "vozorode/renderer.hpp"

namespace vozorode::gl {

inline constexpr std::size_t kShaderParamSlots = 64;
using ShaderParamArray = std::array<float, kShaderParamSlots>;
// time, tick, screen width, screen height, then the 64 parameters.
using UniformBlock = std::array<float, 68>;

struct ShaderInstance {
    ShaderSlots param_slots;
    ShaderParams defaults;
    ShaderSlots image_bindings;
    std::string source;
    std::uint32_t gl_program = 0;  // 0 until the program can be built
    std::int32_t frag_y_location = -1;
};

struct ShaderAttachment {
    std::string shader_name;
    ShaderParamArray params{};
    std::map<std::uint32_t, TexNum> image_params;  // binding number -> texture
    std::uint32_t tick = 0;
    std::optional<TexNum> target_texture;  // layers only
};

UniformBlock pack_uniforms(float time, std::uint32_t tick, std::uint32_t screen_width,
                           std::uint32_t screen_height, const ShaderParamArray& params);

// Parameter slots 9 to 12 of a layer's block carry the target's scale and
// offset (1, 1, 0, 0: the whole target). A shader whose own parameters use
// any of those slots keeps its values there instead.
inline constexpr std::size_t kLayerTargetSlot = 9;
void write_layer_target_transform(const ShaderSlots& param_slots, UniformBlock& block);

class ShaderTable {
  public:
    // Replaces any instance of the same name; attachments naming it keep
    // their parameters, tick and textures.
    void create(const std::string& name, ShaderInstance instance);
    const ShaderInstance* find(const std::string& name) const;

    // Attaches (or with no name removes) a shader; parameters start at the
    // shader's defaults, then take the given values.
    common::Result<void> attach_sprite(std::uint16_t id, const std::optional<std::string>& name,
                                       const ShaderParams& params, const ShaderImages& images);
    common::Result<void> attach_layer(std::uint8_t id, const std::optional<std::string>& name,
                                      const ShaderParams& params, const ShaderImages& images);
    common::Result<void> update_sprite_params(std::uint16_t id, const ShaderParams& params);
    common::Result<void> update_layer_params(std::uint8_t id, const ShaderParams& params);
    common::Result<void> set_layer_target(std::uint8_t id, std::optional<TexNum> texture);

    const ShaderAttachment* sprite(std::uint16_t id) const;
    const ShaderAttachment* layer(std::uint8_t id) const;
    // Advances every attachment's frame counter.
    void tick_all();

  private:
    common::Result<ShaderAttachment> make_attachment(const std::string& name,
                                                     const ShaderParams& params,
                                                     const ShaderImages& images) const;
    common::Result<void> update(ShaderAttachment& state, const ShaderParams& params) const;

    std::map<std::string, ShaderInstance> shaders_;
    std::map<std::uint16_t, ShaderAttachment> sprite_shaders_;
    std::map<std::uint8_t, ShaderAttachment> layer_shaders_;
};

}  // namespace vozorode::gl
