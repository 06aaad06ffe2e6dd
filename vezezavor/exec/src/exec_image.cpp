// LOADIMG/LOADPNG, SET IMAGE and FREE IMAGE / FREE LAYER.
//
// Images travel to the engine as base64 and are decoded there; here only
// the picture's header is read, for the size the behaviour engine and
// FRAMECOUNT need. Aseprite files are the exception: the engine cannot read them, so
// their frames are composed here into one PNG strip. An image the engine
// refuses for want of room is not registered: the program goes on as if it
// had never loaded it.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "deveviduvi/content_hash.hpp"
#include "executors_image.hpp"
#include "gfx_support.hpp"
#include "texts_image.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/image_codec/aseprite.hpp"
#include "vezezavor/image_codec/image_size.hpp"
#include "vezezavor/image_codec/png_encoder.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"
#include "vezezavor/io/local_bus.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// Unknown unless the data is a picture of a format the engine decodes with
// a readable header; only the few header bytes are decoded from the text.
std::optional<image_codec::ImageSize> picture_size(std::string_view base64) {
    return image_codec::read_image_size(image_codec::Base64Source(base64));
}

bool is_aseprite_path(std::string_view path) {
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.ends_with(".ase") || lower.ends_with(".aseprite");
}

void record_sprite_sheet(ExecContext& ctx, GraphicsBus& bus, const std::string& name,
                         std::uint32_t frame_width, std::uint32_t frame_height) {
    if (BehaviorEngine* engine = ctx.behavior_engine())
        engine->register_texture_size(name, frame_width, frame_height);
    bus.register_resource(name);
    ctx.scene_track_image(name);
}

void load_image_file(const std::string& path, const std::string& name,
                     const std::optional<ast::ExprPair>& frame_size, GraphicsBus& bus,
                     ExecContext& ctx) {
    io::IoResult<std::string> data =
        ctx.io_bus() != nullptr ? ctx.io_bus()->load_binary_base64(path, io::kPictureCap)
                                : io::IoResult<std::string>(common::unexpected(std::string()));
    if (!data) {
        interp::runtime_error(
            ctx, texts::kLoadPngKeyword,
            fmt::format(fmt::runtime(texts::kCannotReadImage), path, data.error()),
            texts::kCannotReadImageHint);
        return;
    }
    if (frame_size) {
        const std::uint32_t fw = to_size(eval_expr(frame_size->first, ctx));
        const std::uint32_t fh = to_size(eval_expr(frame_size->second, ctx));
        const std::optional<image_codec::ImageSize> size = picture_size(*data);
        const GraphicsBus::ImageStatus loaded =
            bus.load_spritesheet_blocking_inner(name, std::move(*data), fw, fh, std::nullopt);
        if (!loaded) {
            interp::graphics_error(ctx, texts::kLoadPngKeyword, loaded.error());
            return;
        }
        if (*loaded == GraphicsBus::Image::NoRoom) return;
        record_sprite_sheet(ctx, bus, name, fw, fh);
        if (size && fw != 0 && fh != 0)
            bus.set_frame_count(name, (size->width / fw) * (size->height / fh));
        return;
    }
    // A plain image needs its size; one whose header cannot be read is
    // refused before it reaches the engine, so a failed load leaves nothing
    // half-registered behind.
    const std::optional<image_codec::ImageSize> size = picture_size(*data);
    if (!size) {
        interp::runtime_error(ctx, texts::kLoadPngKeyword,
                              fmt::format(fmt::runtime(texts::kCannotParseDimensions), name),
                              texts::kCannotParseDimensionsHint);
        return;
    }
    const GraphicsBus::ImageStatus loaded = bus.load_texture_blocking(name, std::move(*data));
    if (!loaded) {
        interp::graphics_error(ctx, texts::kLoadPngKeyword, loaded.error());
        return;
    }
    if (*loaded == GraphicsBus::Image::NoRoom) return;
    bus.register_resource(name);
    ctx.scene_track_image(name);
    if (BehaviorEngine* engine = ctx.behavior_engine())
        engine->register_texture_size(name, size->width, size->height);
    bus.set_frame_count(name, 1);
}

struct AsepriteStrip {
    std::vector<std::uint8_t> png;
    std::uint32_t frames = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
};

// All frames side by side in one RGBA strip, encoded as PNG; a failure is
// the inner text of the "Cannot load ASE file" error.
common::Result<AsepriteStrip> aseprite_strip(const std::vector<std::uint8_t>& bytes) {
    using image_codec::RgbaImage;
    auto file = image_codec::AsepriteFile::parse(bytes);
    if (!file)
        return common::unexpected(fmt::format(fmt::runtime(texts::kCannotParseAse), file.error()));
    const std::uint32_t frames = file->frame_count();
    if (frames == 0) return common::unexpected(std::string(texts::kAseHasNoFrames));
    const std::uint32_t w = file->width();
    const std::uint32_t h = file->height();
    // The reader has capped frames x width x height, so this cannot be an
    // absurd allocation.
    RgbaImage strip{.width = frames * w,
                    .height = h,
                    .pixels = std::vector<std::uint8_t>(std::size_t{frames} * w * h * 4)};
    const std::size_t frame_row = std::size_t{w} * 4;
    const std::size_t strip_row = std::size_t{strip.width} * 4;
    for (std::uint32_t i = 0; i < frames; ++i) {
        common::Result<RgbaImage> frame = file->frame_image(i);
        if (frame && (frame->width != w || frame->height != h)) {
            frame = common::unexpected(fmt::format(fmt::runtime(texts::kFrameSizeMismatch),
                                                   frame->width, frame->height, w, h));
        }
        if (!frame) {
            return common::unexpected(
                fmt::format(fmt::runtime(texts::kCannotCopyFrame), i, frame.error()));
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            std::copy_n(frame->pixels.begin() + y * frame_row, frame_row,
                        strip.pixels.begin() + y * strip_row + i * frame_row);
        }
    }
    auto png = image_codec::encode_png(strip);
    if (!png)
        return common::unexpected(fmt::format(fmt::runtime(texts::kCannotEncodePng), png.error()));
    return AsepriteStrip{
        .png = std::move(*png), .frames = frames, .frame_width = w, .frame_height = h};
}

void load_aseprite_file(const std::string& path, const std::string& name,
                        const std::optional<ast::ExprPair>& frame_size, ExecContext& ctx) {
    const io::IoResult<std::vector<std::uint8_t>> bytes =
        ctx.io_bus() != nullptr
            ? ctx.io_bus()->load_binary(path, io::kAsepriteCap)
            : io::IoResult<std::vector<std::uint8_t>>(common::unexpected(std::string()));
    if (!bytes) {
        interp::runtime_error(ctx, texts::kLoadPngKeyword,
                              fmt::format(fmt::runtime(texts::kCannotReadAse), path, bytes.error()),
                              texts::kCannotReadAseHint);
        return;
    }
    common::Result<AsepriteStrip> strip = aseprite_strip(*bytes);
    if (!strip) {
        interp::runtime_error(ctx, texts::kLoadPngKeyword,
                              fmt::format(fmt::runtime(texts::kCannotLoadAse), path, strip.error()),
                              texts::kCannotLoadAseHint);
        return;
    }
    std::uint32_t fw = strip->frame_width;
    std::uint32_t fh = strip->frame_height;
    if (frame_size) {
        fw = to_size(eval_expr(frame_size->first, ctx));
        fh = to_size(eval_expr(frame_size->second, ctx));
    }
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, texts::kLoadPngKeyword,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    std::string hash = deveviduvi::compute_hash(std::span<const std::uint8_t>(strip->png));
    std::string data = io::encode_base64(
        std::string_view(reinterpret_cast<const char*>(strip->png.data()), strip->png.size()));
    const GraphicsBus::ImageStatus loaded =
        bus->load_spritesheet_blocking_inner(name, std::move(data), fw, fh, std::move(hash));
    if (!loaded) {
        interp::graphics_error(ctx, texts::kLoadPngKeyword, loaded.error());
        return;
    }
    if (*loaded == GraphicsBus::Image::NoRoom) return;
    record_sprite_sheet(ctx, *bus, name, fw, fh);
    if (fw != 0 && fh != 0) {
        const std::uint32_t strip_width = strip->frames * strip->frame_width;
        bus->set_frame_count(name, (strip_width / fw) * (strip->frame_height / fh));
    }
}

// An Integer's low 8 bits; a Float through the size conversion; else 0.
Layer to_free_layer(const Value& value) {
    if (value.is_integer()) return static_cast<Layer>(value.to_integer() & 0xFF);
    if (value.is_float()) return static_cast<Layer>(to_size(value) & 0xFF);
    return 0;
}

// Sprites go from the behaviour engine before their DisableSprite is
// queued, so the tick thread never pushes one the engine no longer draws.
void disable_sprites(ExecContext& ctx, const std::vector<SpriteId>& ids) {
    BehaviorEngine* engine = ctx.behavior_engine();
    GraphicsBus* bus = ctx.graphics();
    for (const SpriteId id : ids) {
        const std::uint32_t generation = engine != nullptr ? engine->unregister_sprite(id) : 0;
        // A failed disable leaves a sprite the engine will drop with its
        // image or layer anyway.
        if (bus != nullptr)
            (void)bus->client().send(DisableSpriteCmd{.id = id, .generation = generation});
    }
}

}  // namespace

void exec_loadimg(const ast::Expr& path, const ast::Expr& name,
                  const std::optional<ast::ExprPair>& frame_size, ExecContext& ctx) {
    const std::string path_text = eval_expr(path, ctx).display_text();
    const std::string name_text = eval_expr(name, ctx).display_text();
    if (is_aseprite_path(path_text)) {
        load_aseprite_file(path_text, name_text, frame_size, ctx);
        return;
    }
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, texts::kLoadPngKeyword,
                               graphics_bus_text::kScreenNotInitialized);
        return;
    }
    load_image_file(path_text, name_text, frame_size, *bus, ctx);
}

void exec_setimage(const ast::Expr& name, ExecContext& ctx) {
    const std::string text = eval_expr(name, ctx).display_text();
    if (text.empty()) {
        ctx.set_current_layer(ctx.get_saved_physical_layer());
        send_or_report(ctx, texts::kSetImageKeyword, SetRenderTargetCmd{});
        return;
    }
    ctx.save_physical_layer();
    const std::optional<std::uint8_t> layer = ctx.get_or_assign_image_layer(text);
    // Past 156 images the layer numbers would wrap into the screen layers.
    if (!layer) {
        interp::runtime_error(ctx, texts::kSetImageKeyword,
                              fmt::format(fmt::runtime(texts::kTooManyImageTargets), text),
                              texts::kTooManyImageTargetsHint);
        return;
    }
    ctx.set_current_layer(*layer);
    send_or_report(ctx, texts::kSetImageKeyword, SetRenderTargetCmd{.name = text, .layer = *layer});
}

void exec_free_gfx(ast::FreeKind kind, const ast::Expr& target, ExecContext& ctx) {
    const Value value = eval_expr(target, ctx);
    BehaviorEngine* engine = ctx.behavior_engine();
    if (kind == ast::FreeKind::Image) {
        const std::string name = value.display_text();
        if (engine != nullptr) disable_sprites(ctx, engine->sprites_using_texture(name));
        if (GraphicsBus* bus = ctx.graphics()) bus->free_resource(name);
        if (engine != nullptr) engine->free_texture(name);
        send_or_report(ctx, texts::kFreeImageKeyword, FreeTextureCmd{.name = name});
        return;
    }
    const Layer layer = to_free_layer(value);
    if (layer == 0) {
        interp::runtime_error(ctx, texts::kFreeLayerKeyword, texts::kCannotFreeLayerZero,
                              texts::kCannotFreeLayerZeroHint);
        return;
    }
    if (engine != nullptr) disable_sprites(ctx, engine->sprites_on_layer(layer));
    send_or_report(ctx, texts::kFreeLayerKeyword, FreeLayerCmd{.id = layer});
}

}  // namespace vezezavor::exec
