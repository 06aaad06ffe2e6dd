// Sprite slots, user shaders, the mouse cursor and the gamepad commands.
// Sprites are only state here; composition draws them.
#include "vozorode/engine.hpp"
#include "vozorode/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

namespace vozorode {

namespace proto = vozorode_protocol;

namespace {
// Formatted with the shader's name, then the renderer's error text.
constexpr std::string_view kCreateShaderFailed = "Failed to create shader '{}': {}";
constexpr std::string_view kCreateShaderHint =
    "This may be a bug in the shader compiler. Check the SHADER block syntax.";
// Formatted with the image name first and the parameter name second; the text puts the parameter
// after '@'.
constexpr std::string_view kShaderImageNotFound = "Image '{}' not found for shader parameter '@{}'";
constexpr std::string_view kShaderImageHint =
    "Load the image with LOADIMAGE before using it in a shader";
// Formatted with the text true or false and written straight to standard error, not through
// log::write.
constexpr std::string_view kPhysicalGamepadEnabled =
    "[quasogfx] Received PhysicalGamepadEnabled command: enabled={}";

// Frame width and height of an image for scaling, when both are non-zero.
std::optional<std::pair<float, float>> frame_size(const ImageData* image) {
    if (!image) return std::nullopt;
    // A set frame size wins over the whole image, so a sheet scales by one frame: a 256-pixel-wide
    // image with frame_width 32 gives width 32.
    const std::uint32_t width = image->frame_width.value_or(image->width);
    const std::uint32_t height = image->frame_height.value_or(image->height);
    // A zero side would divide by zero where exec_sprite turns scale_to into a factor, so no size
    // is returned and the caller falls back to scale.
    if (width == 0 || height == 0) return std::nullopt;
    return std::pair{static_cast<float>(width), static_cast<float>(height)};
}
}  // namespace

// Applies one sprite command to state_.sprites and returns no event on any path; a command
// matching no branch, such as SetSpriteTag, changes nothing.
std::optional<GfxEvent> GfxEngine::exec_sprite(GfxCommand& command) {
    auto& sprites = state_.sprites;
    // Indexing the table allocates the slot's chunk when needed, so each command going through
    // slot() creates storage, whereas find() never does.
    const auto slot = [&](proto::SpriteId id) { return &sprites[id]; };
    if (auto* enable = command.get_if<proto::EnableSpriteCmd>()) {
        slot(enable->id)->active = true;
    } else if (auto* disable = command.get_if<proto::DisableSpriteCmd>()) {
        // retire keeps the highest generation seen for the id; is_retired checks against it for
        // later Hide, Show, SetSpriteAlpha, state updates and shader commands.
        sprites.retire(disable->id, disable->generation);
        // find allocates nothing, so an id whose chunk was never made needs no reset.
        if (auto* s = sprites.find(disable->id)) {
            *s = state::SpriteState{};
            // With this slot back to default, the chunk is freed only if every other slot in it is
            // default too.
            sprites.release_if_unused(disable->id);
        }
    } else if (auto* set = command.get_if<proto::SetSpriteCmd>()) {
        // Position, texture, flips and visibility are replaced outright; each optional field below
        // changes only when present, so earlier values persist.
        auto* s = slot(set->id);
        s->active = true;
        s->x = set->x;
        s->y = set->y;
        // Moved out of the command, which is why the executors take it by non-const reference.
        s->image = std::move(set->texture);
        s->flip_x = set->flip_x;
        s->flip_y = set->flip_y;
        s->visible = set->visible;
        if (set->frame) s->frame = *set->frame;
        if (set->alpha) s->alpha = *set->alpha;
        if (set->rotate) s->rotation = *set->rotate;
        if (set->rotate_origin) {
            s->rotate_origin_x = set->rotate_origin->x;
            s->rotate_origin_y = set->rotate_origin->y;
        }
        if (set->layer) s->layer = *set->layer;
        if (set->z_order) s->z = *set->z_order;
        // Read after the texture was replaced, so the new image's frame is the divisor: scale_to
        // 64x64 on a 32x16 frame gives scale 2 and 4.
        const auto frame =
            set->scale_to ? frame_size(texture_store_.get_image_data(s->image)) : std::nullopt;
        if (frame) {
            s->scale_x = set->scale_to->x / frame->first;
            s->scale_y = set->scale_to->y / frame->second;
        } else if (set->scale) {
            s->scale_x = set->scale->x;
            s->scale_y = set->scale->y;
        }
    } else if (auto* move = command.get_if<proto::MoveSpriteCmd>()) {
        // Only the position changes: the slot is created if missing but is not marked active.
        auto* s = slot(move->id);
        s->x = move->x;
        s->y = move->y;
    } else if (auto* hide = command.get_if<proto::HideSpriteCmd>()) {
        // These three, made by a tick for a sprite removed since, are dropped.
        if (!sprites.is_retired(hide->id, hide->generation)) slot(hide->id)->visible = false;
    } else if (auto* show = command.get_if<proto::ShowSpriteCmd>()) {
        if (!sprites.is_retired(show->id, show->generation)) slot(show->id)->visible = true;
    } else if (auto* alpha = command.get_if<proto::SetSpriteAlphaCmd>()) {
        if (!sprites.is_retired(alpha->id, alpha->generation))
            slot(alpha->id)->alpha = alpha->alpha;
    } else if (auto* update = command.get_if<proto::SpriteStateUpdateCmd>()) {
        for (auto& entry : update->updates) {
            // Made before the sprite was removed: the removal stands.
            if (sprites.is_retired(entry.id, entry.generation)) continue;
            auto* s = slot(entry.id);
            s->active = true;
            s->x = entry.x;
            s->y = entry.y;
            if (entry.alpha) s->alpha = *entry.alpha;
            // The size comes from the entry's texture when it carries one, else from the current
            // image, since the texture itself is assigned only further down.
            const auto frame = entry.scale_to ? frame_size(texture_store_.get_image_data(
                                                    entry.texture ? *entry.texture : s->image))
                                              : std::nullopt;
            if (frame) {
                s->scale_x = entry.scale_to->x / frame->first;
                s->scale_y = entry.scale_to->y / frame->second;
            } else if (entry.scale) {
                s->scale_x = entry.scale->x;
                s->scale_y = entry.scale->y;
            }
            if (entry.rotation) s->rotation = *entry.rotation;
            if (entry.flip_x) s->flip_x = *entry.flip_x;
            if (entry.flip_y) s->flip_y = *entry.flip_y;
            if (entry.visible) s->visible = *entry.visible;
            if (entry.frame) s->frame = *entry.frame;
            // Moved only after the scale lookup above has read the name.
            if (entry.texture) s->image = std::move(*entry.texture);
            if (entry.origin) {
                s->origin_x = entry.origin->x;
                s->origin_y = entry.origin->y;
            }
            if (entry.rotate_origin) {
                s->rotate_origin_x = entry.rotate_origin->x;
                s->rotate_origin_y = entry.rotate_origin->y;
            }
        }
    }
    // SetSpriteTag: tags live with the interpreter's collisions.
    return std::nullopt;
}

// Every shader command ends in Ack or an Error event, except UpdateLayerShaderParams, which
// returns no event when it succeeds.
std::optional<GfxEvent> GfxEngine::exec_shader(GfxCommand& command) {
    if (auto* create = command.get_if<proto::CreateShaderCmd>()) {
        auto created = renderer_->create_shader(create->name, create->wgsl, create->param_slots,
                                                create->defaults, create->image_bindings);
        if (created) return GfxEvent::Ack{};
        return error::make_error(
            "CreateShader",
            fmt::format(fmt::runtime(kCreateShaderFailed), create->name, created.error()),
            std::string(kCreateShaderHint));
    }
    // Image parameters become texture handles; the first missing image ends
    // the command after the shader name was recorded.
    const auto resolve_images = [&](std::string_view operation,
                                    const proto::ShaderImageParams& images,
                                    ShaderImages& handles) -> std::optional<GfxEvent> {
        for (const auto& [parameter, image] : images) {
            // Each image name is turned into a texture handle by the texture store; no handle
            // means the image is unknown, and the lambda reports it.
            auto handle = texture_store_.ensure_sprite_handle(image, *renderer_);
            if (!handle)
                return error::make_error(
                    operation, fmt::format(fmt::runtime(kShaderImageNotFound), image, parameter),
                    std::string(kShaderImageHint));
            handles.emplace(parameter, *handle);
        }
        return std::nullopt;
    };
    if (auto* sprite = command.get_if<proto::SetSpriteShaderCmd>()) {
        // Made for a sprite removed since: a sprite made again under the id
        // does not take its shader.
        if (state_.sprites.is_retired(sprite->id, sprite->generation)) return GfxEvent::Ack{};
        // Recording the shader also enrols the sprite for tick_shaders and restarts its tick at
        // zero, before any image is resolved.
        state_.set_sprite_shader(sprite->id, sprite->shader);
        ShaderImages handles;
        if (auto failed = resolve_images("SetSpriteShader", sprite->image_params, handles))
            return failed;
        auto set =
            renderer_->set_sprite_shader(sprite->id, sprite->shader, sprite->params, handles);
        if (set) return GfxEvent::Ack{};
        return error::make_error("SetSpriteShader", set.error());
    }
    if (auto* layer = command.get_if<proto::SetLayerShaderCmd>()) {
        // The state ignores a layer beyond its table, yet the renderer is still asked to attach
        // the shader.
        state_.set_layer_shader(layer->id, layer->shader);
        ShaderImages handles;
        if (auto failed = resolve_images("SetLayerShader", layer->image_params, handles))
            return failed;
        auto set = renderer_->set_layer_shader(layer->id, layer->shader, layer->params, handles);
        if (set) return GfxEvent::Ack{};
        return error::make_error("SetLayerShader", set.error());
    }
    // The renderer counts each attachment's ticks itself, so the command's
    // tick is not passed on.
    if (auto* update = command.get_if<proto::UpdateSpriteShaderParamsCmd>()) {
        // A retired generation is acknowledged without reaching the renderer, as in
        // SetSpriteShader.
        if (state_.sprites.is_retired(update->id, update->generation)) return GfxEvent::Ack{};
        auto updated = renderer_->update_sprite_shader_params(update->id, update->params);
        if (updated) return GfxEvent::Ack{};
        return error::make_error("UpdateSpriteShaderParams", updated.error());
    }
    // Anything left is taken to be UpdateLayerShaderParams without a check, so only shader
    // commands may be routed here.
    auto* update = command.get_if<proto::UpdateLayerShaderParamsCmd>();
    auto updated = renderer_->update_layer_shader_params(update->id, update->params);
    if (updated) return std::nullopt;
    return error::make_error("UpdateLayerShaderParams", updated.error());
}

// SetCursor never yields an event, even when the image is unknown or the renderer refuses it;
// every other command, gamepad logging included, is handed on to exec_gamepad.
std::optional<GfxEvent> GfxEngine::exec_cursor_and_gamepad(GfxCommand& command) {
    if (auto* cursor = command.get_if<proto::SetCursorCmd>()) {
        if (!cursor->texture) {
            // No texture restores the default cursor.
            renderer_->reset_cursor();
            return std::nullopt;
        }
        const ImageData* image = texture_store_.get_image_data(*cursor->texture);
        // An image not loaded is ignored silently; otherwise the hotspot defaults to the image
        // centre, so a 32x20 image without hotspot fields gets 16,10.
        if (!image) return std::nullopt;
        (void)renderer_->set_custom_cursor(
            image->pixels, image->width, image->height,
            cursor->hotspot_x.value_or(static_cast<std::int32_t>(image->width / 2)),
            cursor->hotspot_y.value_or(static_cast<std::int32_t>(image->height / 2)));
        return std::nullopt;
    }
    if (auto* physical = command.get_if<proto::PhysicalGamepadEnabledCmd>()) {
        // The branch does not return, so after logging this command also goes to exec_gamepad like
        // any other.
        std::cerr << fmt::format(fmt::runtime(kPhysicalGamepadEnabled),
                                 physical->enabled ? "true" : "false")
                  << '\n';
    }
    return exec_gamepad(command);
}

}  // namespace vozorode
