// NEWIMAGE, ASIMAGE, GETIMAGE, TEXTTOIMAGE and TOSPRITESHEET. None opens an
// automatic frame. Which tables each records the new image in differs from
// statement to statement, as FRAMECOUNT and EXISTS then show.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "executors_image.hpp"
#include "gfx_support.hpp"
#include "texts_image.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/file_handle_manager.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// ASIMAGE borrows the last file handle for its DATA block.
constexpr filehandle::HandleNumber kAsImageHandle = 255;
// Used both as the fill colour of ASIMAGE textures and as the pixel value exec_asimage skips, so a
// -1 pixel is left as the fill.
constexpr std::int32_t kTransparent = -1;
// The font size used when TEXTTOIMAGE gives none.
constexpr std::uint32_t kDefaultTextSize = 32;
// Values are collected as they are read; a block always ends long before
// this, so a huge width and height cannot reserve memory up front.
constexpr std::size_t kMaxReservedPixels = std::size_t{1} << 20;

// Does nothing without a behaviour engine; the engine uses this size, not the graphics bus.
void register_size(ExecContext& ctx, const std::string& name, std::uint32_t width,
                   std::uint32_t height) {
    if (BehaviorEngine* engine = ctx.behavior_engine())
        engine->register_texture_size(name, width, height);
}

// Only numbers can be negative here; any other kind is left for to_size to convert.
bool is_negative(const Value& value) {
    if (value.is_integer()) return value.to_integer() < 0;
    if (value.is_float()) return value.to_float() < 0.0;
    return false;
}

// A negative size would wrap to about four billion pixels.
std::optional<std::uint32_t> eval_image_size(const ast::Expr& expr, std::string_view what,
                                             ExecContext& ctx) {
    // On a negative value the error names the dimension ("Width" or "Height") and shows the value
    // as written.
    const Value value = eval_expr(expr, ctx);
    if (is_negative(value)) {
        interp::runtime_error(
            ctx, texts::kNewImageKeyword,
            fmt::format(fmt::runtime(texts::kNegativeSize), what, value.display_text()),
            texts::kNegativeSizeHint);
        return std::nullopt;
    }
    return to_size(value);
}

// An image is made on the engine of a screen: where none can open, the
// statement fails with the reason, as drawing does.
GraphicsBus* bus_or_report(ExecContext& ctx, std::string_view keyword) {
    // Two separate failures are possible: no graphics bus at all, or a bus whose screen is not
    // ready. Each is reported with its own message.
    GraphicsBus* bus = ctx.graphics();
    if (bus == nullptr) {
        interp::graphics_error(ctx, keyword, graphics_bus_text::kScreenNotInitialized);
        return nullptr;
    }
    if (auto ready = bus->screen_ready(); !ready) {
        interp::graphics_error(ctx, keyword, ready.error());
        return nullptr;
    }
    return bus;
}

// Reports a failed send and returns whether it succeeded, so callers can stop at the first
// failure.
bool send_reporting(GraphicsBus& bus, ExecContext& ctx, std::string_view keyword,
                    GfxCommand command) {
    const common::Result<void> sent = bus.client().send(std::move(command));
    if (!sent) interp::graphics_error(ctx, keyword, sent.error());
    return static_cast<bool>(sent);
}

// Every value is read and checked before anything is drawn, so a bad block
// sends nothing. Leaves handle 255 closed once it was opened.
std::optional<std::vector<std::int32_t>> read_pixels(const std::string& block, std::uint32_t count,
                                                     ExecContext& ctx) {
    filehandle::FileHandleManager& files = *ctx.file_handles();
    // The block is opened on handle 255. Reading goes through the same read_data_value that READ
    // uses on a DATA handle.
    const auto opened = files.open_data(kAsImageHandle, block);
    if (!opened) {
        interp::runtime_error(
            ctx, texts::kAsImageKeyword,
            fmt::format(fmt::runtime(texts::kDataBlockNotFound), block, opened.error()),
            texts::kDataBlockNotFoundHint);
        return std::nullopt;
    }
    std::vector<std::int32_t> pixels;
    // The reservation is capped at 1048576 entries. For a 2000 by 2000 image, only that many are
    // reserved, and the vector grows as values arrive.
    pixels.reserve(std::min<std::size_t>(count, kMaxReservedPixels));
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto read = files.read_data_value(kAsImageHandle);
        if (!read) {
            interp::runtime_error(
                ctx, texts::kAsImageKeyword,
                fmt::format(fmt::runtime(texts::kPixelReadFailed), block, read.error()),
                texts::kPixelReadFailedHint);
            (void)files.close(kAsImageHandle, *ctx.io_bus());
            return std::nullopt;
        }
        const auto index =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(read->to_integer()));
        // Only -1 through 255 are accepted: 255 and -1 pass, while 256 and -2 are refused with the
        // index shown.
        if (index < kTransparent || index > 255) {
            interp::runtime_error(ctx, texts::kAsImageKeyword,
                                  fmt::format(fmt::runtime(texts::kColorIndexRange), index),
                                  texts::kColorIndexRangeHint);
            (void)files.close(kAsImageHandle, *ctx.io_bus());
            return std::nullopt;
        }
        pixels.push_back(index);
    }
    (void)files.close(kAsImageHandle, *ctx.io_bus());
    return pixels;
}

}  // namespace

void exec_newimage(const ast::Expr& width, const ast::Expr& height, const ast::Expr& color,
                   const ast::Expr& name, const std::optional<ast::ExprPair>& frame_size,
                   ExecContext& ctx) {
    // Width and height are validated before the colour and name are evaluated, so a negative size
    // stops the statement before those run.
    const std::optional<std::uint32_t> w = eval_image_size(width, "Width", ctx);
    if (!w) return;
    const std::optional<std::uint32_t> h = eval_image_size(height, "Height", ctx);
    if (!h) return;
    const ColorIndex c = to_palette_index(eval_expr(color, ctx));
    const std::string text = eval_expr(name, ctx).display_text();
    GraphicsBus* bus = bus_or_report(ctx, texts::kNewImageKeyword);
    if (bus == nullptr) return;
    if (!send_reporting(*bus, ctx, texts::kNewImageKeyword,
                        CreateTextureCmd{.name = text, .width = *w, .height = *h, .color = c}))
        return;
    ctx.scene_track_image(text);
    // Without a frame size, the engine records the whole image. With one, it records the frame
    // size instead: a 64 by 32 image with 16 by 16 frames registers 16 by 16.
    if (!frame_size) {
        register_size(ctx, text, *w, *h);
        return;
    }
    // The frame size is evaluated only after the texture was created.
    const std::uint32_t fw = to_size(eval_expr(frame_size->first, ctx));
    const std::uint32_t fh = to_size(eval_expr(frame_size->second, ctx));
    (void)send_reporting(
        *bus, ctx, texts::kNewImageSheetKeyword,
        SetTextureFrameSizeCmd{.name = text, .frame_width = fw, .frame_height = fh});
    // The size is registered even if the frame-size command failed; that failure was only
    // reported.
    register_size(ctx, text, fw, fh);
}

void exec_asimage(const ast::Expr& data_block, const ast::Expr& name, const ast::Expr& width,
                  const ast::Expr& height, ExecContext& ctx) {
    const std::string block = eval_expr(data_block, ctx).display_text();
    const std::string text = eval_expr(name, ctx).display_text();
    // These sizes skip the negative check NEWIMAGE makes; only zero is refused here.
    const std::uint32_t w = to_size(eval_expr(width, ctx));
    const std::uint32_t h = to_size(eval_expr(height, ctx));
    if (w == 0 || h == 0) {
        interp::runtime_error(ctx, texts::kAsImageKeyword, texts::kDimensionsMustBePositive);
        return;
    }
    // Every pixel is read and checked before the screen is needed, so a bad block fails even where
    // no screen can open.
    const std::optional<std::vector<std::int32_t>> pixels = read_pixels(block, w * h, ctx);
    if (!pixels) return;
    GraphicsBus* bus = bus_or_report(ctx, texts::kAsImageKeyword);
    if (bus == nullptr) return;
    if (!send_reporting(
            *bus, ctx, texts::kAsImageKeyword,
            CreateTextureCmd{.name = text, .width = w, .height = h, .color = kTransparent}))
        return;
    // The layer is assigned only after the texture exists. If layers run out, the created texture
    // stays, but its size and resource are not registered.
    const std::optional<std::uint8_t> layer = ctx.get_or_assign_image_layer(text);
    if (!layer) {
        interp::runtime_error(ctx, texts::kAsImageKeyword,
                              fmt::format(fmt::runtime(texts::kTooManyImageTargets), text),
                              texts::kTooManyImageTargetsHint);
        return;
    }
    if (!send_reporting(*bus, ctx, texts::kAsImageKeyword,
                        SetRenderTargetCmd{.name = text, .layer = *layer}))
        return;
    // Pixel i lands at x = i % w and y = i / w. With w = 4, i = 9 goes to (1, 2).
    for (std::uint32_t i = 0; i < pixels->size(); ++i) {
        const std::int32_t colour = (*pixels)[i];
        if (colour == kTransparent) continue;
        (void)send_reporting(*bus, ctx, texts::kAsImageKeyword,
                             PsetCmd{.x = static_cast<std::int32_t>(i % w),
                                     .y = static_cast<std::int32_t>(i / w),
                                     .color = colour,
                                     .layer = *layer});
    }
    (void)send_reporting(*bus, ctx, texts::kAsImageKeyword, SetRenderTargetCmd{});
    // Registration happens only once drawing has finished and the render target is reset to the
    // screen.
    register_size(ctx, text, w, h);
    bus->register_resource(text);
    ctx.scene_track_image(text);
}

void exec_getimage(const ast::Expr& region, const ast::Expr& name, ExecContext& ctx) {
    const LineEnds r = to_line_ends(eval_expr(region, ctx));
    const std::string text = eval_expr(name, ctx).display_text();
    // The region is taken from the layer current when the statement runs.
    const Layer layer = ctx.get_current_layer();
    GraphicsBus* bus = bus_or_report(ctx, texts::kGetImageKeyword);
    if (bus == nullptr) return;
    if (!send_reporting(
            *bus, ctx, texts::kGetImageKeyword,
            GetImageCmd{
                .x1 = r.x1, .y1 = r.y1, .x2 = r.x2, .y2 = r.y2, .name = text, .layer = layer}))
        return;
    // The difference is taken in unsigned arithmetic, then turned positive. For 10 and 3, d is 7;
    // for 3 and 10, d reads as -7 and becomes 7.
    const auto span = [](std::int32_t a, std::int32_t b) {
        const std::uint32_t d = static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b);
        return static_cast<std::int32_t>(d) < 0 ? 0u - d : d;
    };
    register_size(ctx, text, span(r.x1, r.x2), span(r.y1, r.y2));
    bus->register_resource(text);
    // A grabbed image is always one frame.
    bus->set_frame_count(text, 1);
}

void exec_texttoimage(const ast::Expr& text, const ast::Expr& name,
                      const std::optional<ast::Expr>& font_size,
                      const std::optional<ast::Expr>& font_name, ExecContext& ctx) {
    std::string content = eval_expr(text, ctx).display_text();
    const std::string image = eval_expr(name, ctx).display_text();
    // A given font size goes through to_palette_index; otherwise kDefaultTextSize is used.
    const auto size = font_size
                          ? static_cast<std::uint32_t>(to_palette_index(eval_expr(*font_size, ctx)))
                          : kDefaultTextSize;
    std::optional<std::string> font;
    if (font_name) font = eval_expr(*font_name, ctx).display_text();
    GraphicsBus* bus = bus_or_report(ctx, texts::kTextToImageKeyword);
    if (bus == nullptr) return;
    // The outer result carries errors. An empty inner optional means the engine refused for want
    // of room; otherwise it holds the made image's width and height.
    const auto made = bus->text_to_image_blocking(std::move(content), image, size, std::move(font));
    if (!made) {
        interp::graphics_error(ctx, texts::kTextToImageKeyword, made.error());
        return;
    }
    // Refused for want of room, which the engine has told of.
    if (!*made) return;
    // The size registered is the one the engine reports for the rendered text.
    register_size(ctx, image, (*made)->first, (*made)->second);
    bus->register_resource(image);
    bus->set_frame_count(image, 1);
}

void exec_tospritesheet(const ast::Expr& output, std::span<const ast::Expr> sources,
                        ExecContext& ctx) {
    // Every source name is evaluated before the count is checked, so their side effects run even
    // when fewer than two are given.
    const std::string sheet = eval_expr(output, ctx).display_text();
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const ast::Expr& source : sources) names.push_back(eval_expr(source, ctx).display_text());
    if (names.size() < 2) {
        interp::runtime_error(ctx, texts::kToSpriteSheetKeyword, texts::kTooFewSources,
                              texts::kTooFewSourcesHint);
        return;
    }
    GraphicsBus* bus = bus_or_report(ctx, texts::kToSpriteSheetKeyword);
    if (bus == nullptr) return;
    // Unlike the other statements, this one registers no size, resource or frame count after the
    // sheet is made.
    const GraphicsBus::ImageStatus made = bus->to_spritesheet_blocking(sheet, names);
    if (!made) interp::graphics_error(ctx, texts::kToSpriteSheetKeyword, made.error());
}

}  // namespace vezezavor::exec
