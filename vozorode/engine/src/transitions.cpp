// Screen transitions: a layer composed through a shader that mixes it with
// its target while the engine steps the shader's progress.
#include "vozorode/builtin_shaders.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/layer_manager.hpp"
#include "vozorode/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vozorode {

namespace {
// Each format string goes through fmt::runtime, so a mismatch between placeholders and arguments
// shows up when the message is formatted, not at compile time.
constexpr std::string_view kLogTarget = "vozorode::layer_manager";
constexpr std::string_view kFailedToRegister = "Failed to register built-in shader '{}': {}";
constexpr std::string_view kFailedToSetShader = "Failed to set transition shader on layer {}: {}";
constexpr std::string_view kSettingTarget = "Setting target texture {} for layer {} transition";
constexpr std::string_view kFailedToSetTarget =
    "Failed to set target texture for layer {} transition: {}";
constexpr std::string_view kNoTargetImage = "No target image for layer {} transition";
}  // namespace

// Creates the named built-in shader in the renderer at most once per name; a name already in the
// set returns at once.
void LayerManager::ensure_builtin_shader_registered(const std::string& name, Renderer& renderer) {
    if (registered_builtin_shaders.contains(name)) return;
    // Anything else is a user shader, created by its own command.
    auto builtin = builtin_shaders::get_builtin_cls_shader(name);
    if (!builtin) return;
    auto created = renderer.create_shader(std::string(builtin->name), std::string(builtin->source),
                                          builtin->param_slots, builtin->param_defaults, {});
    if (!created) {
        log::write(log::Level::Error, kLogTarget,
                   fmt::format(fmt::runtime(kFailedToRegister), builtin->name, created.error()));
        return;
    }
    // Recorded only after a successful create, so a failed registration is tried again by the next
    // transition that names this shader.
    registered_builtin_shaders.insert(name);
}

// Maps an effect number to a built-in shader name. Numbers at or above kEffectCount return false
// with nothing changed, and effect 0 alone runs in two phases.
bool LayerManager::start_transition_with_image(Layer id, std::uint8_t effect, std::uint32_t colour,
                                               bool use_image, TextureHandle image,
                                               std::uint32_t speed, Renderer& renderer) {
    if (effect >= builtin_shaders::kEffectCount) return false;
    return start_shader_transition_with_name_and_image(
        id, std::string(builtin_shaders::kShaderNames[effect]), colour, use_image, image, speed,
        effect == 0, renderer);
}

bool LayerManager::start_shader_transition_with_name_and_image(
    Layer id, const std::string& shader_name, std::uint32_t colour, bool use_image,
    TextureHandle image, std::uint32_t speed, bool two_phase, Renderer& renderer) {
    ensure_builtin_shader_registered(shader_name, renderer);
    // Unpacks colour with red in the low byte: 0x80FF0000 gives r 0, g 0, b 255, a 128, sent to
    // the shader as 0, 0, 1 and about 0.502.
    const auto byte = [colour](int shift) {
        return static_cast<std::uint8_t>((colour >> shift) & 0xFFu);
    };
    const ShaderParams params{
        {"progress", 0.0f},
        {"target_r", byte(0) / 255.0f},
        {"target_g", byte(8) / 255.0f},
        {"target_b", byte(16) / 255.0f},
        {"target_a", byte(24) / 255.0f},
        {"use_target_image", use_image ? 1.0f : 0.0f},
    };
    // If the shader can't be attached, no transition record is kept and false is returned; a
    // failed target-texture set below is only logged, and the transition still starts.
    if (auto attached = renderer.set_layer_shader(id, shader_name, params, {}); !attached) {
        log::write(log::Level::Error, kLogTarget,
                   fmt::format(fmt::runtime(kFailedToSetShader), id, attached.error()));
        return false;
    }
    if (use_image) {
        log::write(log::Level::Debug, kLogTarget,
                   fmt::format(fmt::runtime(kSettingTarget), image.to_string(), id));
        if (auto set = renderer.set_layer_shader_target_texture(id, image); !set)
            log::write(log::Level::Error, kLogTarget,
                       fmt::format(fmt::runtime(kFailedToSetTarget), id, set.error()));
    } else {
        log::write(log::Level::Debug, kLogTarget, fmt::format(fmt::runtime(kNoTargetImage), id));
    }
    // Replaces any running transition on the layer. step is the progress added per tick: speed 60
    // gives 60/3600 = 1/60, so a phase takes 60 ticks, and speed 0 counts as 1, giving a 3600-tick
    // phase.
    shader_transitions.insert_or_assign(
        id, ShaderTransition{
                .target_image = use_image ? std::optional<TextureHandle>(image) : std::nullopt,
                .shader_name = shader_name,
                .r = byte(0),
                .g = byte(8),
                .b = byte(16),
                .a = byte(24),
                .progress = 0.0f,
                .step = static_cast<float>(std::max<std::uint32_t>(speed, 1)) / 3600.0f,
                .two_phase = two_phase,
                .second_phase = false,
            });
    return true;
}

// Writes what the layer shows once the transition is over. With no image the layer is cleared to
// the stored colour; otherwise it is cleared to transparent and the whole image is stretched over
// the layer's size, or over the fallback size when the layer has no info. A layer without a target
// is left alone.
void LayerManager::write_transition_target(Layer id, const ShaderTransition& transition,
                                           Renderer& renderer) {
    auto handle = target(id);
    if (!handle) return;
    if (!transition.target_image) {
        clear_layer(id, transition.r, transition.g, transition.b, transition.a, renderer);
        return;
    }
    const LayerInfo* info = layer(id);
    const Rect destination{0, 0, info ? info->width : kTransitionFallbackWidth,
                           info ? info->height : kTransitionFallbackHeight};
    const TextureHandle image = *transition.target_image;
    (void)renderer.draw_to_texture(*handle, [&](DrawingContext& context) {
        context.set_color(0, 0, 0, 0);
        context.clear();
        context.copy_texture(image, std::nullopt, destination);
    });
}

// Advances every transition by its step, at most once per kTransitionStepMs of clock time, and
// returns the layers that finished on this tick. A two-phase transition runs progress up to 1,
// writes its target at that midpoint and then counts down from 1, so the progress the shader sees
// rises and then falls.
std::vector<Layer> LayerManager::tick_transitions(Renderer& renderer) {
    const Instant now = clock_->now();
    if (elapsed_ms(transition_clock, now) < kTransitionStepMs) return {};
    // The clock is reset before the empty check, so a transition started after an idle spell can
    // wait up to a full step for its first advance.
    transition_clock = now;
    if (shader_transitions.empty()) return {};

    // Results are collected first and acted on after the loop, because finishing a transition
    // extracts it from shader_transitions, which the loop is iterating over.
    std::vector<Layer> midpoints;
    std::vector<std::pair<Layer, float>> progress_values;
    std::vector<Layer> finished;
    for (auto& [id, transition] : shader_transitions) {
        transition.progress += transition.step;
        if (!transition.two_phase) {
            if (transition.progress >= 1.0f)
                finished.push_back(id);
            else
                progress_values.emplace_back(id, transition.progress);
        } else if (!transition.second_phase) {
            if (transition.progress >= 1.0f) {
                transition.second_phase = true;
                transition.progress = 0.0f;
                midpoints.push_back(id);
            }
            progress_values.emplace_back(id, std::min(transition.progress, 1.0f));
        } else if (transition.progress >= 1.0f) {
            finished.push_back(id);
        } else {
            progress_values.emplace_back(id, 1.0f - std::min(transition.progress, 1.0f));
        }
    }
    for (Layer id : midpoints) write_transition_target(id, shader_transitions.at(id), renderer);
    for (const auto& [id, value] : progress_values)
        (void)renderer.update_layer_shader_params(id, {{"progress", value}});
    // Each finished layer loses its shader before its end state is written, so the end state is
    // drawn without the effect; its alpha is then set to fully opaque.
    for (Layer id : finished) {
        // extract removes the entry while keeping its record alive for the write_transition_target
        // call below.
        auto node = shader_transitions.extract(id);
        (void)renderer.set_layer_shader(id, std::nullopt, {}, {});
        write_transition_target(id, node.mapped(), renderer);
        if (LayerInfo* info = layer(id)) info->alpha = 1.0f;
    }
    return finished;
}

// Starts a transition for a clear-screen command and queues TransitionStarted whether or not it
// started. A custom shader runs in one phase; otherwise command.effect must hold a value, since it
// is read unchecked, and an effect number out of range gives an empty effect name.
void GfxEngine::start_cls_transition(const vozorode_protocol::ClsCmd& command, Layer target,
                                     std::uint32_t colour,
                                     std::optional<TextureHandle> target_texture) {
    const std::uint32_t speed = command.speed.value_or(kDefaultTransitionSpeed);
    const TextureHandle image = target_texture.value_or(TextureHandle{});
    bool started = false;
    std::string effect_name;
    if (command.custom_shader) {
        effect_name = *command.custom_shader;
        started = layer_manager_.start_shader_transition_with_name_and_image(
            target, *command.custom_shader, colour, target_texture.has_value(), image, speed, false,
            *renderer_);
    } else {
        const auto effect = static_cast<std::uint8_t>(*command.effect);
        effect_name = effect < builtin_shaders::kEffectCount
                          ? std::string(builtin_shaders::kEffectWords[effect])
                          : std::string();
        started = layer_manager_.start_transition_with_image(
            target, effect, colour, target_texture.has_value(), image, speed, *renderer_);
    }
    pending_events_.push_back(GfxEvent::TransitionStarted{target, std::move(effect_name)});
    if (started) return;
    // A program waiting for the end of a transition that could not start
    // would wait for ever: the layer takes its end state and is reported
    // finished at once.
    const ShaderTransition end_state{
        .target_image = target_texture,
        .r = static_cast<std::uint8_t>(colour),
        .g = static_cast<std::uint8_t>(colour >> 8),
        .b = static_cast<std::uint8_t>(colour >> 16),
        .a = static_cast<std::uint8_t>(colour >> 24),
    };
    layer_manager_.write_transition_target(target, end_state, *renderer_);
    if (LayerInfo* info = layer_manager_.layer(target)) info->alpha = 1.0f;
    pending_events_.push_back(GfxEvent::TransitionFinished{target});
}

}  // namespace vozorode
