#pragma once
// The built-in screen-clear transition shaders: WGSL of the custom shader
// interface whose parameter `progress` runs from 0 to 1 while the layer
// turns into its target colour or image.

#include "vozorode/renderer.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vozorode::builtin_shaders {

struct BuiltinShader {
    std::string_view name;
    std::string_view effect_word;
    std::string_view source;
    ShaderSlots param_slots;
    ShaderParams param_defaults;
};

inline constexpr std::size_t kEffectCount = 6;
// Shader names by effect index: FADE, MELT, BLOCK, DISSOLVE, WIPEX, WIPEY.
inline constexpr std::array<std::string_view, kEffectCount> kShaderNames = {
    "_cls_fade", "_cls_melt", "_cls_block", "_cls_dissolve", "_cls_wipex", "_cls_wipey"};
inline constexpr std::array<std::string_view, kEffectCount> kEffectWords = {
    "FADE", "MELT", "BLOCK", "DISSOLVE", "WIPEX", "WIPEY"};

// The record for an effect word or shader name, in any letter case.
std::optional<BuiltinShader> get_builtin_cls_shader(std::string_view name);

}  // namespace vozorode::builtin_shaders
