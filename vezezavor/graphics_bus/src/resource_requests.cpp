// The blocking requests of the graphics bus: loads with the content-hash
// cache, text images, joined sprite sheets and shaders. Each waits without a
// time limit for the one event that answers it; no bus lock is held while
// waiting. An image the engine refuses for want of room is no failure of its
// request (GraphicsBus::Image).

#include "vezezavor/graphics_bus/graphics_bus.hpp"

#include "deveviduvi/content_hash.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vozorode_protocol/no_room.hpp"

#include <fmt/format.h>

namespace vezezavor {
namespace {

namespace text = graphics_bus_text;
using namespace vozorode_protocol;

using Status = GraphicsBus::Status;
using Image = GraphicsBus::Image;
using ImageStatus = GraphicsBus::ImageStatus;

// Builds the error for a reply of the wrong kind from the command's name and the event's debug
// text.
common::Unexpected<std::string> unexpected_reply(std::string_view command, const GfxEvent& event) {
    return common::unexpected(fmt::format(text::kUnexpectedResponse, command, debug_text(event)));
}

common::Unexpected<std::string> unexpected_retry_reply(std::string_view command,
                                                       const GfxEvent& event) {
    return common::unexpected(
        fmt::format(text::kUnexpectedRetryResponse, command, debug_text(event)));
}

// The event must be an Error; its message is moved out of it.
common::Unexpected<std::string> error_message(GfxEvent& event) {
    return common::unexpected(std::move(event.get_if<GfxEvent::Error>()->message));
}

// A ResourceLoaded for a different name counts as not loaded.
bool loaded_as(const GfxEvent& event, std::string_view name) {
    const auto* loaded = event.get_if<GfxEvent::ResourceLoaded>();
    return loaded != nullptr && loaded->name == name;
}

// The answer to the resend after a CacheMiss: any ResourceLoaded will do.
Status finish_retry(common::Result<GfxEvent> reply, std::string_view command) {
    // Unlike finish_named, the name in ResourceLoaded is not compared; a transport failure passes
    // its error through.
    if (!reply) return common::unexpected(std::move(reply).error());
    if (reply->kind() == GfxEventKind::ResourceLoaded) return {};
    if (reply->kind() == GfxEventKind::Error) return error_message(*reply);
    return unexpected_retry_reply(command, *reply);
}

// ResourceLoaded for `name`, WindowClosed, Error; everything else unexpected.
Status finish_named(GfxEvent& reply, std::string_view name, std::string_view command) {
    if (loaded_as(reply, name)) return {};
    // A window closed while waiting gets its own message instead of the generic unexpected reply.
    if (reply.kind() == GfxEventKind::WindowClosed)
        return common::unexpected(std::string(text::kWindowClosed));
    if (reply.kind() == GfxEventKind::Error) return error_message(reply);
    return unexpected_reply(command, reply);
}

bool no_room(const common::Result<GfxEvent>& reply) {
    // A failed request is never counted as no room, so its error still reaches the caller.
    return reply && is_no_room_answer(*reply);
}

// Turns a successful finish into Image::Made and passes an error on unchanged.
ImageStatus made(Status finished) {
    if (!finished) return common::unexpected(std::move(finished).error());
    return Image::Made;
}

// Shader commands are answered by Ack rather than ResourceLoaded.
Status finish_shader(common::Result<GfxEvent> reply, std::string_view command) {
    if (!reply) return common::unexpected(std::move(reply).error());
    if (reply->kind() == GfxEventKind::Ack) return {};
    if (reply->kind() == GfxEventKind::Error) return error_message(*reply);
    return unexpected_reply(command, *reply);
}

}  // namespace

ImageStatus GraphicsBus::load_texture_blocking(std::string name, std::string data) {
    return load_with_cache(LoadKind::Texture, std::move(name), std::move(data));
}

Status GraphicsBus::load_font_blocking(std::string name, std::string data) {
    // Fonts are never refused for room, so only a success or an error comes back here.
    auto loaded = load_with_cache(LoadKind::Font, std::move(name), std::move(data));
    if (!loaded) return common::unexpected(std::move(loaded).error());
    return {};
}

ImageStatus GraphicsBus::load_with_cache(LoadKind kind, std::string name, std::string data) {
    const std::string_view command = kind == LoadKind::Texture ? "LoadTexture" : "LoadFont";
    // If hashing fails, `cached` is false, the full data is sent and the command carries no hash.
    auto hash = deveviduvi::compute_hash_base64(data);
    // Being in asset_cache_ only means a hash was seen before; the engine may still answer
    // CacheMiss.
    const bool cached = hash && asset_cache_.contains(*hash);

    // `name` is copied into each command, so the command can be built again for a resend.
    const auto make = [&](std::optional<std::string> payload) -> GfxCommand {
        if (kind == LoadKind::Texture)
            return LoadTextureCmd{.name = name, .data = std::move(payload), .hash = hash};
        return LoadFontCmd{.name = name, .data = std::move(payload), .hash = hash};
    };

    // Only a picture is held to the texture budget.
    const auto refused = [&](const common::Result<GfxEvent>& reply) {
        return kind == LoadKind::Texture && no_room(reply);
    };

    // A cached load sends only the hash and keeps the data for a resend.
    auto reply = cached ? request(make(std::nullopt)) : request(make(data));
    if (!reply) return common::unexpected(std::move(reply).error());
    // A CacheMiss is handled whichever way the first request went: the data, copied rather than
    // moved in the first send, goes out once more and the reply passes through finish_retry.
    if (reply->kind() == GfxEventKind::CacheMiss) {
        auto retry = request(make(std::move(data)));
        if (refused(retry)) return Image::NoRoom;
        return made(finish_retry(std::move(retry), command));
    }
    // No room is tested before finishing, so a refused texture comes back as Image::NoRoom, not as
    // an error.
    if (refused(reply)) return Image::NoRoom;
    return made(finish_named(*reply, name, command));
}

ImageStatus GraphicsBus::load_spritesheet_blocking_inner(std::string name, std::string data,
                                                         std::uint32_t frame_width,
                                                         std::uint32_t frame_height,
                                                         std::optional<std::string> hash) {
    constexpr std::string_view command = "LoadSpriteSheet";
    // A hash given by the caller is used as is; only without one is it computed from the data.
    if (!hash) hash = deveviduvi::compute_hash_base64(data);
    const bool cached = hash && asset_cache_.contains(*hash);

    const auto make = [&](std::optional<std::string> payload) -> GfxCommand {
        return LoadSpriteSheetCmd{
            .name = name,
            .data = std::move(payload),
            .frame_width = frame_width,
            .frame_height = frame_height,
            .hash = hash,
        };
    };

    if (!cached) {
        // With no cached hash there is no resend, so the data is moved into the request.
        auto reply = request(make(std::move(data)));
        if (!reply) return common::unexpected(std::move(reply).error());
        if (no_room(reply)) return Image::NoRoom;
        // The data went along, so a CacheMiss makes no sense here.
        return made(finish_named(*reply, name, command));
    }
    auto reply = request(make(std::nullopt));
    if (!reply) return common::unexpected(std::move(reply).error());
    if (reply->kind() == GfxEventKind::CacheMiss) {
        auto retry = request(make(std::move(data)));
        if (no_room(retry)) return Image::NoRoom;
        return made(finish_retry(std::move(retry), command));
    }
    if (no_room(reply)) return Image::NoRoom;
    return made(finish_named(*reply, name, command));
}

common::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>>
GraphicsBus::text_to_image_blocking(std::string text, std::string name, std::uint32_t font_size,
                                    std::optional<std::string> font_name) {
    // `name` is copied, not moved, because the reply is matched against it afterwards.
    auto reply = request(TextToImageCmd{
        .text = std::move(text),
        .name = name,
        .font_size = font_size,
        .font_name = std::move(font_name),
    });
    if (!reply) return common::unexpected(std::move(reply).error());
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // A text image refused for room is a success with no size.
    if (no_room(reply)) return Size();
    if (loaded_as(*reply, name)) {
        const auto* loaded = reply->get_if<GfxEvent::ResourceLoaded>();
        // A missing width or height falls back to the font size: with font_size 16 and no width
        // reported, the size is (16, height).
        return Size(
            std::pair{loaded->width.value_or(font_size), loaded->height.value_or(font_size)});
    }
    // loaded_as already failed, so finish_named here only picks the error to report.
    auto failure = finish_named(*reply, name, "TextToImage");
    return common::unexpected(std::move(failure).error());
}

ImageStatus GraphicsBus::to_spritesheet_blocking(std::string output_name,
                                                 const std::vector<std::string>& source_images) {
    // `output_name` is copied because the reply is matched against it afterwards.
    auto reply =
        request(ToSpriteSheetCmd{.output_name = output_name, .source_images = source_images});
    if (!reply) return common::unexpected(std::move(reply).error());
    if (no_room(reply)) return Image::NoRoom;
    return made(finish_named(*reply, output_name, "ToSpriteSheet"));
}

Status GraphicsBus::create_shader(std::string name, std::string wgsl, ShaderSlots param_slots,
                                  ShaderSlots image_bindings, ShaderParams defaults) {
    // Shader requests have no no-room case; only an Ack counts as success.
    return finish_shader(request(CreateShaderCmd{
                             .name = std::move(name),
                             .wgsl = std::move(wgsl),
                             .param_slots = std::move(param_slots),
                             .image_bindings = std::move(image_bindings),
                             .defaults = std::move(defaults),
                         }),
                         "CreateShader");
}

Status GraphicsBus::set_sprite_shader(SpriteId id, std::optional<std::string> shader,
                                      ShaderParams params, ShaderImageParams image_params) {
    // Follows the same rules as create_shader: Ack is success, Error carries its message, and
    // anything else is unexpected.
    return finish_shader(request(SetSpriteShaderCmd{
                             .id = id,
                             .shader = std::move(shader),
                             .params = std::move(params),
                             .image_params = std::move(image_params),
                         }),
                         "SetSpriteShader");
}

Status GraphicsBus::set_layer_shader(Layer id, std::optional<std::string> shader,
                                     ShaderParams params, ShaderImageParams image_params) {
    // Answered like set_sprite_shader, with the layer's id in place of the sprite's.
    return finish_shader(request(SetLayerShaderCmd{
                             .id = id,
                             .shader = std::move(shader),
                             .params = std::move(params),
                             .image_params = std::move(image_params),
                         }),
                         "SetLayerShader");
}

}  // namespace vezezavor
