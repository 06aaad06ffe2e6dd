// The command dispatcher and the executors of windows, frames, images,
// layers, tile maps, batches and the graphics reset.
#include "common/string_escape.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/error.hpp"
#include "vozorode/image_decode.hpp"
#include "vozorode/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

namespace vozorode {

namespace proto = vozorode_protocol;
using proto::GfxCommandKind;

// Dispatches one command to its executor and returns the reply event, if any. Errors are returned
// as events; they are not thrown. Each case dereferences get_if unchecked, so the command's kind
// must match the variant it holds.
std::optional<GfxEvent> GfxEngine::handle_command(GfxCommand command) {
    // Behaviours, patterns, particles, boundaries and mutation points are
    // simulated on the interpreter side; the kind table says which.
    if (proto::gfx_command_kind_info(command.kind()).ignored_by_engine) return std::nullopt;
    // Each executor called from a grouped case tests get_if in turn and treats the last
    // alternative as the remaining kind of its group without checking it.
    switch (command.kind()) {
        case GfxCommandKind::CreateWindow:
        case GfxCommandKind::CreateTextWindow:
        case GfxCommandKind::SetWindowTitle:
        case GfxCommandKind::BeginFrame:
        case GfxCommandKind::EndFrame:
            return exec_window(command);
        case GfxCommandKind::LoadTexture:
        case GfxCommandKind::LoadSpriteSheet:
        case GfxCommandKind::CreateTexture:
        case GfxCommandKind::FreeTexture:
        case GfxCommandKind::SetTextureFrameSize:
        case GfxCommandKind::SetRenderTarget:
        case GfxCommandKind::TextToImage:
        case GfxCommandKind::ToSpriteSheet:
        case GfxCommandKind::SetPalette:
            return exec_image(command);
        case GfxCommandKind::CreateLayer:
        case GfxCommandKind::SetLayer:
        case GfxCommandKind::SetScroll:
        case GfxCommandKind::SetLayerAnimation:
        case GfxCommandKind::FreeLayer:
        case GfxCommandKind::ResetLayers:
        case GfxCommandKind::DestroyLayer:
            return exec_layer(command);
        case GfxCommandKind::CreateTilemap:
        case GfxCommandKind::DestroyTilemap:
            return exec_tilemap(command);
        case GfxCommandKind::Pset:
            exec_pset(*command.get_if<proto::PsetCmd>());
            return std::nullopt;
        case GfxCommandKind::Line:
            exec_line(*command.get_if<proto::LineCmd>());
            return std::nullopt;
        case GfxCommandKind::Circle:
            exec_circle(*command.get_if<proto::CircleCmd>());
            return std::nullopt;
        case GfxCommandKind::Polygon:
            exec_polygon(*command.get_if<proto::PolygonCmd>());
            return std::nullopt;
        case GfxCommandKind::Cls:
            exec_cls(*command.get_if<proto::ClsCmd>());
            return std::nullopt;
        case GfxCommandKind::Batch:
            // A batch may hold further batches, since its commands come back through this
            // function.
            return exec_batch(*command.get_if<proto::BatchCmd>());
        case GfxCommandKind::ResetGraphics:
            exec_reset_graphics();
            return std::nullopt;
        case GfxCommandKind::PutImage:
            exec_put_image(*command.get_if<proto::PutImageCmd>());
            return std::nullopt;
        case GfxCommandKind::GetImage:
            return exec_get_image(*command.get_if<proto::GetImageCmd>());
        case GfxCommandKind::EnableSprite:
        case GfxCommandKind::DisableSprite:
        case GfxCommandKind::SetSprite:
        case GfxCommandKind::MoveSprite:
        case GfxCommandKind::HideSprite:
        case GfxCommandKind::ShowSprite:
        case GfxCommandKind::SetSpriteTag:
        case GfxCommandKind::SetSpriteAlpha:
        case GfxCommandKind::SpriteStateUpdate:
            return exec_sprite(command);
        case GfxCommandKind::CreateShader:
        case GfxCommandKind::SetSpriteShader:
        case GfxCommandKind::UpdateSpriteShaderParams:
        case GfxCommandKind::SetLayerShader:
        case GfxCommandKind::UpdateLayerShaderParams:
            return exec_shader(command);
        case GfxCommandKind::SetCursor:
        case GfxCommandKind::VirtualGamepadVisible:
        case GfxCommandKind::GamepadMapButton:
        case GfxCommandKind::GamepadReset:
        case GfxCommandKind::PhysicalGamepadEnabled:
        case GfxCommandKind::GamepadDpadMode:
        case GfxCommandKind::GamepadSetButtonImage:
        case GfxCommandKind::GamepadSetAlpha:
            return exec_cursor_and_gamepad(command);
        case GfxCommandKind::LoadFont:
        case GfxCommandKind::SetFont:
        case GfxCommandKind::SetTextColor:
        case GfxCommandKind::SetTextWindow:
        case GfxCommandKind::ResetTextWindow:
        case GfxCommandKind::Locate:
        case GfxCommandKind::Print:
        case GfxCommandKind::PrintAt:
        case GfxCommandKind::StartLineInput:
        case GfxCommandKind::CancelLineInput:
            // The ignored kinds below were already dropped before the switch; listing them keeps
            // every enumerator handled.
            return exec_text(command);
        // The kinds the engine ignores were dropped above.
        case GfxCommandKind::SetSpriteBehavior:
        case GfxCommandKind::DeleteSpriteBehavior:
        case GfxCommandKind::ClearSpriteBehaviors:
        case GfxCommandKind::DefineBehavior:
        case GfxCommandKind::DefinePattern:
        case GfxCommandKind::SetSpritePattern:
        case GfxCommandKind::DeleteSpritePattern:
        case GfxCommandKind::EmitParticle:
        case GfxCommandKind::AddBoundary:
        case GfxCommandKind::DeleteBoundary:
        case GfxCommandKind::ClearBoundaries:
        case GfxCommandKind::SetMutationBehavior:
        case GfxCommandKind::RegisterMutationCoords:
            return std::nullopt;
    }
    // This is reached only for a value outside the listed kinds.
    return std::nullopt;
}

std::optional<GfxEvent> GfxEngine::exec_window(GfxCommand& command) {
    if (auto* window = command.get_if<proto::CreateWindowCmd>())
        return create_window(window->width, window->height, window->title, window->scale_x,
                             window->scale_y, window->fullscreen);
    if (auto* text = command.get_if<proto::CreateTextWindowCmd>()) {
        // Cells are 8 pixels; the product is capped like every texture size.
        const auto pixels = [](std::uint32_t cells) {
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{cells} * 8, kMaxTextureDimension));
        };
        // A text window always opens in a window, never full screen, with the fixed text-mode
        // title.
        return create_window(pixels(text->columns), pixels(text->rows), std::string(kTextModeTitle),
                             text->scale_x, text->scale_y, false);
    }
    if (auto* title = command.get_if<proto::SetWindowTitleCmd>()) {
        (void)renderer_->set_window_title(title->title);
        return std::nullopt;
    }
    // BeginFrame nests by depth and starts each frame with an empty pset buffer.
    if (command.get_if<proto::BeginFrameCmd>()) {
        ++state_.frame_depth;
        state_.pset_buffer.clear();
        return std::nullopt;
    }
    // EndFrame
    flush_pset_buffer();
    if (state_.frame_depth > 0) --state_.frame_depth;
    return std::nullopt;
}

// Shared by LoadTexture and LoadSpriteSheet; operation names the command in errors and chooses the
// sheet or texture messages.
std::optional<GfxEvent> GfxEngine::load_image(const std::string& operation, const std::string& name,
                                              const std::optional<std::string>& data,
                                              const std::optional<std::string>& hash,
                                              std::optional<std::uint32_t> frame_width,
                                              std::optional<std::uint32_t> frame_height) {
    const bool sheet = operation == "LoadSpriteSheet";
    // Without data, an image already held under the name counts as loaded, with its stored size. A
    // hash makes the engine ask for the data with CacheMiss, and with neither, the result is an
    // error.
    if (!data) {
        if (const ImageData* held = texture_store_.get_image_data(name))
            return GfxEvent::ResourceLoaded{name, held->width, held->height};
        if (hash) return GfxEvent::CacheMiss{*hash};
        return error::make_error(
            operation, fmt::format(fmt::runtime(sheet ? kNoSpriteSheetData : kNoImageData), name),
            std::string(sheet ? kNoSpriteSheetDataHint : kNoImageDataHint));
    }
    // The picture is decoded before the budget is asked, because its size is only known from the
    // decoded header and pixels.
    auto decoded = decode_picture(*data);
    if (!decoded)
        return error::make_error(
            operation,
            fmt::format(fmt::runtime(sheet ? kFailedToLoadSpriteSheet : kFailedToLoadTexture), name,
                        decoded.error()),
            std::string(sheet ? kLoadSpriteSheetHint : kLoadTextureHint));
    const std::uint32_t width = decoded->width;
    const std::uint32_t height = decoded->height;
    // A refusal is both reported on standard error (throttled) and returned as the error reply.
    if (auto refused = refuse_without_room(operation, name, width, height)) return refused;
    (void)texture_store_.insert_image_data(name, width, height, std::move(decoded->pixels),
                                           frame_width, frame_height, *renderer_);
    // The reply carries the decoded size, whatever frame size was given.
    return GfxEvent::ResourceLoaded{name, width, height};
}

namespace {
// The sizes are 64-bit so that products such as a sprite sheet's total width can be checked before
// narrowing to 32 bits.
std::optional<GfxEvent> size_refused(std::string_view operation, std::uint64_t width,
                                     std::uint64_t height) {
    if (image_size_allowed(width, height)) return std::nullopt;
    return error::make_error(operation, fmt::format(fmt::runtime(kImageTooLarge), width, height,
                                                    kMaxTextureDimension, kMaxImagePixels));
}
}  // namespace

// control characters in the name are escaped before it reaches the terminal, and worth_reporting
// prints the refusal for a spent budget only once a run while printing any other refusal each
// time.
void GfxEngine::report_image_refused(const std::string& name, std::uint64_t width,
                                     std::uint64_t height, const std::string& error) {
    // The name may come from a game server.
    if (texture_budget_.worth_reporting(error))
        std::cerr << fmt::format(fmt::runtime(kFailedToCreateImage), common::escape_controls(name),
                                 width, height, error)
                  << '\n';
}

// Asks the store, which counts the pixels of any image already under the same name as given back.
// Gives nothing when the picture fits, else the refusal reported and turned into an error event.
std::optional<GfxEvent> GfxEngine::refuse_without_room(std::string_view operation,
                                                       const std::string& name, std::uint32_t width,
                                                       std::uint32_t height) {
    auto refused = texture_store_.refusal(name, width, height);
    if (!refused) return std::nullopt;
    report_image_refused(name, width, height, *refused);
    return error::make_error(operation, *refused);
}

std::optional<GfxEvent> GfxEngine::exec_image(GfxCommand& command) {
    if (auto* load = command.get_if<proto::LoadTextureCmd>())
        return load_image("LoadTexture", load->name, load->data, load->hash, std::nullopt,
                          std::nullopt);
    if (auto* load = command.get_if<proto::LoadSpriteSheetCmd>())
        return load_image("LoadSpriteSheet", load->name, load->data, load->hash, load->frame_width,
                          load->frame_height);
    // Creates a solid image of one palette colour.
    if (auto* create = command.get_if<proto::CreateTextureCmd>()) {
        // A 0-sized image is a valid empty picture; only absurd sizes are
        // refused, before anything is allocated.
        if (create->width != 0 && create->height != 0)
            if (auto refused = size_refused("CreateTexture", create->width, create->height))
                return refused;
        // Asked before the pixels are made.
        if (auto refused =
                refuse_without_room("CreateTexture", create->name, create->width, create->height))
            return refused;
        // Each pixel gets the same 4 colour bytes. For example, a 2 x 3 image is 6 pixels and 24
        // bytes. A 0-sized image gets an empty pixel vector.
        const auto color = palette_.color(create->color);
        const std::size_t count = std::size_t{create->width} * create->height;
        std::vector<std::uint8_t> pixels(count * 4);
        for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels.data() + i * 4, &color, 4);
        (void)texture_store_.insert_image_data(create->name, create->width, create->height,
                                               std::move(pixels), std::nullopt, std::nullopt,
                                               *renderer_);
        return GfxEvent::ResourceLoaded{create->name, create->width, create->height};
    }
    // Sprites showing the image are disabled before it is freed, so none is left drawing a name
    // that no longer exists.
    if (auto* free = command.get_if<proto::FreeTextureCmd>()) {
        disable_sprites_where([&](const state::SpriteState& s) { return s.image == free->name; });
        texture_store_.free_texture(free->name, *renderer_);
        return std::nullopt;
    }
    if (auto* frame = command.get_if<proto::SetTextureFrameSizeCmd>()) {
        texture_store_.set_frame_size(frame->name, frame->frame_width, frame->frame_height);
        return std::nullopt;
    }
    // Only a named virtual target (layer at or above kFirstVirtualTarget) is recorded here, as a
    // map from that target to the image; other targets are ignored by this command.
    if (auto* target = command.get_if<proto::SetRenderTargetCmd>()) {
        if (target->name && target->layer && *target->layer >= state::kFirstVirtualTarget)
            texture_store_.set_virtual_layer(*target->layer, *target->name);
        return std::nullopt;
    }
    if (auto* text = command.get_if<proto::TextToImageCmd>()) {
        // Text that yields no pixels is stored as a 1 x 1 transparent image,
        // so the waiting request is always answered.
        const std::string& font = text->font_name ? *text->font_name : current_font_;
        // The text is rasterised in opaque white in the given font, or the current one when none
        // is named.
        auto block = text_renderer_.rasterize_text_to_pixels(
            text->text, font, static_cast<float>(text->font_size),
            text_renderer::Rgba{255, 255, 255, 255}, std::nullopt);
        // A failed rasterisation becomes one transparent pixel: 4 zero bytes.
        if (!block) block = text_renderer::TextPixels{1, 1, std::vector<std::uint8_t>(4, 0)};
        const std::uint32_t width = block->width;
        const std::uint32_t height = block->height;
        if (auto refused = refuse_without_room("TextToImage", text->name, width, height))
            return refused;
        auto stored =
            texture_store_.insert_image_data(text->name, width, height, std::move(block->pixels),
                                             std::nullopt, std::nullopt, *renderer_);
        // Here, unlike the other image commands, a refusal from insert_image_data is passed back
        // as an error.
        if (!stored) return error::make_error("TextToImage", stored.error());
        return GfxEvent::ResourceLoaded{text->name, width, height};
    }
    // Packs the named images side by side into one horizontal strip. Each frame takes the first
    // image's size, and the output is stored with that frame size, so it works as a sprite sheet.
    if (auto* sheet = command.get_if<proto::ToSpriteSheetCmd>()) {
        if (sheet->source_images.empty()) return std::nullopt;
        const ImageData* first = texture_store_.get_image_data(sheet->source_images.front());
        // An empty list or a missing first image gives no reply and no image.
        if (!first) return std::nullopt;
        const std::uint32_t frame_width = first->width;
        const std::uint32_t frame_height = first->height;
        // For example, three 16 x 16 sources make a 48 x 16 sheet of 3072 bytes.
        const std::uint64_t sheet_width = std::uint64_t{frame_width} * sheet->source_images.size();
        if (auto refused = size_refused("ToSpriteSheet", sheet_width, frame_height)) return refused;
        if (auto refused =
                refuse_without_room("ToSpriteSheet", sheet->output_name,
                                    static_cast<std::uint32_t>(sheet_width), frame_height))
            return refused;
        // The sheet starts fully transparent. A missing source, or one with no CPU pixels, leaves
        // its frame empty.
        std::vector<std::uint8_t> pixels(sheet_width * frame_height * 4, 0);
        for (std::size_t i = 0; i < sheet->source_images.size(); ++i) {
            const ImageData* source = texture_store_.get_image_data(sheet->source_images[i]);
            if (!source || source->pixels.empty()) continue;
            // A larger source is cropped to the frame; a smaller one fills only its top-left
            // corner.
            const std::uint32_t rows = std::min(source->height, frame_height);
            const std::uint32_t columns = std::min(source->width, frame_width);
            for (std::uint32_t row = 0; row < rows; ++row) {
                // The destination offset is the row's start in the sheet plus this frame's column.
                // For example, row 2 of frame 1 in a 48-wide sheet of 16-wide frames starts at (2
                // * 48 + 16) * 4 = 448 bytes.
                std::memcpy(pixels.data() + (row * sheet_width + i * frame_width) * 4,
                            source->pixels.data() + std::size_t{row} * source->width * 4,
                            std::size_t{columns} * 4);
            }
        }
        // The width was size-checked above, so narrowing it to 32 bits keeps its value.
        const auto width = static_cast<std::uint32_t>(sheet_width);
        (void)texture_store_.insert_image_data(sheet->output_name, width, frame_height,
                                               std::move(pixels), frame_width, frame_height,
                                               *renderer_);
        return GfxEvent::ResourceLoaded{sheet->output_name, width, frame_height};
    }
    // The one kind left in this group is SetPalette.
    auto* entry = command.get_if<proto::SetPaletteCmd>();
    palette_.set(entry->index, {entry->r, entry->g, entry->b, entry->a});
    return std::nullopt;
}

// Only active sprites that match are touched, and each is both deactivated and hidden.
void GfxEngine::disable_sprites_where(const std::function<bool(const state::SpriteState&)>& match) {
    state_.sprites.for_each([&](state::SpriteId, state::SpriteState& sprite) {
        if (!sprite.active || !match(sprite)) return;
        sprite.active = false;
        sprite.visible = false;
    });
}

std::optional<GfxEvent> GfxEngine::exec_layer(GfxCommand& command) {
    // New layers made implicitly by the commands below take the screen size.
    const std::uint32_t width = state_.screen_width;
    const std::uint32_t height = state_.screen_height;
    if (auto* create = command.get_if<proto::CreateLayerCmd>()) {
        // Refused whole, before the layer's descriptor changes: a layer of
        // any size would let a program or a server ask for gigabytes.
        if (!proto::layer_size_allowed(create->width, create->height))
            return error::make_error(
                "CreateLayer",
                fmt::format(fmt::runtime(proto::kLayerTooLarge), create->width, create->height,
                            proto::kMaxScreenSide, proto::kMaxScreenPixels));
        auto made = layer_manager_.create_layer(create->id, create->width, create->height, width,
                                                height, *renderer_);
        if (!made) return error::make_error("CreateLayer", made.error());
        return std::nullopt;
    }
    if (auto* set = command.get_if<proto::SetLayerCmd>()) {
        // Selecting a layer always changes the current layer. The layer is created only when a
        // property is set, so a plain select does not make one.
        layer_manager_.current_layer = set->id;
        if (set->alpha || set->wrap_x || set->wrap_y)
            layer_manager_.ensure_layer(set->id, width, height, *renderer_);
        if (LayerInfo* info = layer_manager_.layer(set->id)) {
            if (set->alpha) info->alpha = *set->alpha;
            if (set->wrap_x) info->wrap_x = *set->wrap_x;
            if (set->wrap_y) info->wrap_y = *set->wrap_y;
        }
        return std::nullopt;
    }
    // Scrolling always creates the layer if it is missing.
    if (auto* scroll = command.get_if<proto::SetScrollCmd>()) {
        layer_manager_.ensure_layer(scroll->layer, width, height, *renderer_);
        if (LayerInfo* info = layer_manager_.layer(scroll->layer)) {
            info->scroll_x = scroll->x;
            info->scroll_y = scroll->y;
        }
        return std::nullopt;
    }
    if (auto* animation = command.get_if<proto::SetLayerAnimationCmd>()) {
        layer_manager_.set_layer_animation(
            animation->layer_id, std::move(animation->frame_layer_ids), animation->frame_time);
        return std::nullopt;
    }
    // Sprites on the layer are disabled first. Its state slot is reset only when the id is in
    // range, and the layer is dropped from the manager's map.
    if (auto* free = command.get_if<proto::FreeLayerCmd>()) {
        disable_sprites_where([&](const state::SpriteState& s) { return s.layer == free->id; });
        if (free->id < state_.layers.size()) state_.layers[free->id] = state::LayerState{};
        layer_manager_.layers.erase(free->id);
        return std::nullopt;
    }
    // The manager is reset and the screen layer made again before the per-layer state is cleared.
    // Text states and sprites survive only on layer 0.
    if (command.get_if<proto::ResetLayersCmd>()) {
        layer_manager_.reset(width, height, *renderer_);
        make_screen_layer();
        for (auto& slot : state_.layers) slot = state::LayerState{};
        std::erase_if(state_.text_states, [](const auto& entry) { return entry.first != 0; });
        disable_sprites_where([](const state::SpriteState& s) { return s.layer != 0; });
        return std::nullopt;
    }
    // The one kind left in this group is DestroyLayer, which the manager removes with the renderer
    // at hand.
    auto* destroy = command.get_if<proto::DestroyLayerCmd>();
    layer_manager_.destroy_layer(destroy->id, *renderer_);
    return std::nullopt;
}

std::optional<GfxEvent> GfxEngine::exec_tilemap(GfxCommand& command) {
    if (auto* create = command.get_if<proto::CreateTilemapCmd>()) {
        // Any map texture of a tilemap already on the layer is destroyed before the new one is
        // made.
        if (TilemapState* old = layer_manager_.tilemap_mut(create->layer_id);
            old && old->map_texture)
            renderer_->destroy_texture(*old->map_texture);
        // The texture is made before create_tilemap moves the tiles away, since both need them.
        auto map = renderer_->create_map_texture(create->width, create->height, create->tiles);
        layer_manager_.create_tilemap(create->layer_id, create->width, create->height,
                                      create->tile_width, create->tile_height, create->speed_fps,
                                      std::move(create->tileset), std::move(create->tiles),
                                      std::move(create->animations), create->wrap_x,
                                      create->wrap_y);
        // A failed map texture is only logged; the tilemap state is still kept, without a texture.
        if (map)
            layer_manager_.tilemap_mut(create->layer_id)->map_texture = *map;
        else
            log::write(log::Level::Warn, "vozorode::commands",
                       fmt::format(fmt::runtime(kFailedToCreateMapTexture), map.error()));
        return std::nullopt;
    }
    // The one kind left is DestroyTilemap; the map texture, if the removed tilemap had one, is
    // destroyed with it.
    auto* destroy = command.get_if<proto::DestroyTilemapCmd>();
    if (auto removed = layer_manager_.destroy_tilemap(destroy->layer_id);
        removed && removed->map_texture)
        renderer_->destroy_texture(*removed->map_texture);
    return std::nullopt;
}

std::optional<GfxEvent> GfxEngine::exec_batch(proto::BatchCmd& batch) {
    // Only the first error becomes the reply. Every other reply, later errors included, is queued
    // in pending_events_ in order.
    std::optional<GfxEvent> first_error;
    for (auto& inner : batch.commands) {
        auto reply = handle_command(std::move(inner));
        if (!reply) continue;
        if (!first_error && reply->kind() == proto::GfxEventKind::Error)
            first_error = std::move(reply);
        else
            pending_events_.push_back(std::move(*reply));
    }
    // The batch's pixels are plotted only after all of its commands have run.
    for (const auto& pixel : batch.pixels) exec_pset(pixel);
    return first_error;
}

// Layers go back to a fresh screen layer, every stored image is freed, and the font and text
// states return to their defaults.
void GfxEngine::exec_reset_graphics() {
    layer_manager_.reset(state_.screen_width, state_.screen_height, *renderer_);
    make_screen_layer();
    // image_names returns a copy, so freeing images while looping over it leaves the loop intact.
    for (const auto& name : texture_store_.image_names())
        texture_store_.free_texture(name, *renderer_);
    current_font_ = state::kDefaultFont;
    current_font_size_ = 8.0f;
    state_.text_states.clear();
}

}  // namespace vozorode
