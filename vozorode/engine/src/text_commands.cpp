// The executors of fonts, the per-layer text state, printing, line input and
// the typewriter's ticks, and the drawing of text into layers.
#include "vozorode/engine.hpp"
#include "vozorode/error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vozorode {

namespace proto = vozorode_protocol;
using text_renderer::TextWindow;

namespace {

// Same channels, converted between the palette's and the text renderer's colour types.
text_renderer::Rgba text_color(const palette::Palette& palette, proto::ColorIndex index) {
    const palette::Rgba c = palette.color(index);
    return {c.r, c.g, c.b, c.a};
}

std::optional<text_renderer::Rgba> text_background(const palette::Palette& palette,
                                                   std::optional<proto::ColorIndex> index) {
    // No index means no background: the text is drawn without a fill behind it.
    if (!index) return std::nullopt;
    return text_color(palette, *index);
}

// Saturates to the int32 range: 3000000000 becomes 2147483647.
std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Negative values become 0 and values above the uint32 maximum saturate.
std::uint32_t clamp_u32(std::int64_t value) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Pixel offset to whole cells, truncating toward zero. A zero cell size (or
// the one quotient that overflows) has no cell: nothing is returned.
std::optional<std::int32_t> cells(std::int64_t offset, std::int32_t cell) {
    if (cell == 0) return std::nullopt;
    const std::int64_t quotient = offset / cell;
    // Quotients beyond the int32 range also give nothing: an offset of 5000000000 with cell 1 has
    // no cell.
    if (quotient < std::numeric_limits<std::int32_t>::min() ||
        quotient > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(quotient);
}

// A text too long to lay out: the error, or nothing when it may be drawn.
std::optional<GfxEvent> refuse_long_text(std::string_view operation, std::string_view text) {
    // The limit counts bytes, not characters.
    if (text.size() <= proto::kMaxDrawnTextBytes) return std::nullopt;
    return error::make_error(
        operation,
        fmt::format(fmt::runtime(proto::kDrawnTextTooLong), text.size(), proto::kMaxDrawnTextBytes),
        std::string(kTextTooLongHint));
}

// Sizes above the int32 maximum are capped rather than turned negative.
std::int32_t to_clip_edge(std::uint32_t size) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Routes font, colour, window, locate, print and line-input commands; anything left is taken to be
// CancelLineInput, so only text commands may reach here. Events are returned only for errors and
// LoadFont outcomes.
std::optional<GfxEvent> GfxEngine::exec_text(GfxCommand& command) {
    if (auto* load = command.get_if<proto::LoadFontCmd>()) return exec_load_font(*load);
    if (auto* font = command.get_if<proto::SetFontCmd>()) {
        // ensure_font gets the chance to make the font available before has_font decides.
        text_renderer_.ensure_font(font->name);
        if (!text_renderer_.has_font(font->name))
            return error::make_error("SetFont",
                                     fmt::format(fmt::runtime(kFontNotFound), font->name),
                                     std::string(kFontNotFoundHint));
        // Measuring and layout read current_font_ and current_font_size_; the layer's state
        // records the same choice.
        current_font_ = font->name;
        current_font_size_ = static_cast<float>(font->size);
        // SetFont and SetTextColor change the current layer, while the other commands resolve
        // their target from the command.
        auto& text = state_.text_state(layer_manager_.current_layer);
        text.font = font->name;
        text.font_size = font->size;
        return std::nullopt;
    }
    if (auto* color = command.get_if<proto::SetTextColorCmd>()) {
        auto& text = state_.text_state(layer_manager_.current_layer);
        text.fg_color = color->fg;
        text.bg_color = color->bg;
        return std::nullopt;
    }
    if (auto* window = command.get_if<proto::SetTextWindowCmd>()) {
        auto& text = state_.text_state(resolve_target(window->layer));
        text.window = state::TextWindow{window->x1, window->y1, window->x2, window->y2};
        // A new window puts the cursor back at its top-left cell.
        text.cursor_x = 0;
        text.cursor_y = 0;
        return std::nullopt;
    }
    if (auto* reset = command.get_if<proto::ResetTextWindowCmd>()) {
        // The cursor is left where it was.
        state_.text_state(resolve_target(reset->layer)).window.reset();
        return std::nullopt;
    }
    if (auto* locate = command.get_if<proto::LocateCmd>()) {
        auto& text = state_.text_state(resolve_target(locate->layer));
        // Only the fields present change; any non-zero cursor value shows the cursor.
        if (locate->row) text.cursor_y = *locate->row;
        if (locate->col) text.cursor_x = *locate->col;
        if (locate->cursor) text.show_cursor = *locate->cursor != 0;
        if (locate->origin_x) text.origin_x = *locate->origin_x;
        if (locate->origin_y) text.origin_y = *locate->origin_y;
        return std::nullopt;
    }
    if (auto* print = command.get_if<proto::PrintCmd>()) {
        if (auto refused = refuse_long_text("Print", print->text)) return refused;
        exec_print(*print);
        return std::nullopt;
    }
    if (auto* print = command.get_if<proto::PrintAtCmd>()) {
        if (auto refused = refuse_long_text("PrintAt", print->text)) return refused;
        flush_pset_buffer();
        const Layer layer = resolve_target(print->layer);
        ensure_text_layer(layer);
        const auto& text = state_.text_state(layer);
        // A colour or background given in the command wins over the layer's; PrintAt never moves
        // the text cursor.
        const auto background = print->bg ? print->bg : text.bg_color;
        render_text_to_layer(layer, print->text, print->x, print->y,
                             text_color(palette_, print->color.value_or(text.fg_color)),
                             text_background(palette_, background));
        return std::nullopt;
    }
    if (auto* start = command.get_if<proto::StartLineInputCmd>()) {
        exec_start_line_input(*start);
        return std::nullopt;
    }
    // CancelLineInput
    renderer_->stop_text_input();
    if (line_input_.active) {
        line_input_.buffer.clear();
        line_input_.active = false;
        pending_events_.push_back(GfxEvent::LineInputCancelled{});
    }
    return std::nullopt;
}

std::optional<GfxEvent> GfxEngine::exec_load_font(const proto::LoadFontCmd& load) {
    // Without data, a font already known counts as loaded, a hash asks for the data with
    // CacheMiss, and otherwise the load fails.
    if (!load.data) {
        if (text_renderer_.has_font(load.name))
            return GfxEvent::ResourceLoaded{load.name, std::nullopt, std::nullopt};
        if (load.hash) return GfxEvent::CacheMiss{*load.hash};
        return error::make_error("LoadFont", fmt::format(fmt::runtime(kNoFontData), load.name),
                                 std::string(kNoFontDataHint));
    }
    auto loaded = text_renderer_.load_font(load.name, *load.data);
    if (!loaded)
        return error::make_error(
            "LoadFont", fmt::format(fmt::runtime(kFailedToLoadFont), load.name, loaded.error()),
            std::string(kLoadFontHint));
    // A font of the same name may have been replaced, and the atlas knows
    // glyphs by where they are kept.
    glyph_atlas_.clear(*renderer_);
    return GfxEvent::ResourceLoaded{load.name, std::nullopt, std::nullopt};
}

void GfxEngine::ensure_text_layer(Layer layer) {
    // Targets from 100 up are images; they get no layer of their own.
    if (layer < state::kFirstVirtualTarget)
        layer_manager_.ensure_layer(layer, state_.screen_width, state_.screen_height, *renderer_);
}

// The target is found as drawing finds it: the image bound to a virtual
// target first, then the layer of that number. Without either nothing is
// drawn, so nothing shows.
text_renderer::TextClip GfxEngine::text_clip(Layer layer) {
    // The clip reaches kReach pixels above and left of the target, so text starting off its
    // top-left can still show its part, and ends at its right and bottom edges.
    constexpr std::int32_t kReach = text_renderer::kMaxTextBlockSide;
    std::optional<PixelSize> size;
    if (layer >= state::kFirstVirtualTarget) {
        if (const std::string* name = texture_store_.virtual_layer_image(layer)) {
            const ImageData* image = texture_store_.get_image_data(*name);
            if (!image) return {0, 0, 0, 0};
            size = PixelSize{image->width, image->height};
        }
    }
    if (!size) {
        const auto handle = layer_manager_.target(layer);
        // An image target with no handle gets an empty clip; a plain layer without one gets the
        // default TextClip.
        if (!handle)
            return layer >= state::kFirstVirtualTarget ? text_renderer::TextClip{0, 0, 0, 0}
                                                       : text_renderer::TextClip{};
        size = renderer_->texture_size(*handle);
        if (!size) return {};
    }
    return {-kReach, -kReach, to_clip_edge(size->width), to_clip_edge(size->height)};
}

void GfxEngine::exec_print(const proto::PrintCmd& print) {
    flush_pset_buffer();
    const Layer layer = resolve_target(print.layer);
    ensure_text_layer(layer);
    // Copied, not referenced: drawing may change the stored origin, which is read afresh after
    // drawing.
    const state::TextState text = state_.text_state(layer);
    const auto [cw, ch] = text_renderer_.char_dimensions(current_font_, current_font_size_);

    // Screen sides above the int32 maximum are capped so the default window stays positive.
    const auto screen_w = static_cast<std::int32_t>(
        std::min<std::uint32_t>(state_.screen_width, std::numeric_limits<std::int32_t>::max()));
    const auto screen_h = static_cast<std::int32_t>(
        std::min<std::uint32_t>(state_.screen_height, std::numeric_limits<std::int32_t>::max()));
    TextWindow window{0, 0, screen_w, screen_h};
    // Window: the command's own when it gives x1, missing sides defaulting to 0 or the screen
    // edge, else the layer's, else the whole screen; x1 10 alone gives 10, 0, screen_w, screen_h.
    if (print.window_x1)
        window = {*print.window_x1, print.window_y1.value_or(0), print.window_x2.value_or(screen_w),
                  print.window_y2.value_or(screen_h)};
    else if (text.window)
        window = {text.window->x1, text.window->y1, text.window->x2, text.window->y2};

    // An explicit x wins; otherwise window left plus origin plus column times cell width, in 64
    // bits and clamped: 8 + 0 + 3 × 8 = 32.
    const std::int32_t px =
        print.x
            ? *print.x
            : clamp_i32(std::int64_t{window.x1} + text.origin_x + std::int64_t{text.cursor_x} * cw);
    const std::int32_t py =
        print.y
            ? *print.y
            : clamp_i32(std::int64_t{window.y1} + text.origin_y + std::int64_t{text.cursor_y} * ch);

    std::int32_t origin_x = text.origin_x;
    // A non-zero rate hands the text to the typewriter, which draws it over later ticks; the
    // cursor below is still moved at once.
    if (print.rate && *print.rate != 0) {
        typewriter_.enqueue(typewriter::TypewriterItem{
            .text = print.text,
            .font_name = current_font_,
            .font_size = current_font_size_,
            .width_ratio = text_renderer_.width_ratio(current_font_),
            .line_height = text_renderer_.line_height(current_font_),
            .fg_color = text.fg_color,
            .bg_color = text.bg_color,
            .layer = layer,
            .window_x1 = window.x1,
            .window_y1 = window.y1,
            .window_x2 = window.x2,
            .window_y2 = window.y2,
            .origin_x = text.origin_x,
            .origin_y = text.origin_y,
            .cursor_x = px,
            .cursor_y = py,
            .rate = *print.rate,
            .last_time = clock_->now(),
            .word_wrap = print.word_wrap,
            .newline = !print.no_newline,
        });
    } else {
        const auto fg = text_color(palette_, text.fg_color);
        const auto bg = text_background(palette_, text.bg_color);
        if (print.word_wrap)
            render_text_word_wrap(layer, print.text, px, py, window, text.origin_x, fg, bg);
        else
            render_text_char_wrap(layer, print.text, px, py, window, text.origin_x, fg, bg);
        // Re-read because drawing may have changed the layer's origin.
        origin_x = state_.text_state(layer).origin_x;
    }

    const auto [ex, ey] = text_renderer::calculate_wrapped_cursor(
        print.text, px, py, window, origin_x, cw, ch, print.word_wrap, interrupt_check());
    // Back to cells relative to the window corner and origin: ex 40, window x1 8, origin 0 and
    // cell width 8 give column 4.
    const auto column = cells(std::int64_t{ex} - (std::int64_t{window.x1} + origin_x), cw);
    const auto row = cells(std::int64_t{ey} - (std::int64_t{window.y1} + text.origin_y), ch);
    // A font without a cell size leaves the cursor where it was.
    if (!column || !row) return;
    auto& stored = state_.text_state(layer);
    // With a newline the cursor goes to column 0 of the next row, so row 2 becomes 3; otherwise it
    // stays just after the text.
    stored.cursor_x = print.no_newline ? *column : 0;
    stored.cursor_y = print.no_newline ? *row : clamp_i32(std::int64_t{*row} + 1);
}

void GfxEngine::exec_start_line_input(const proto::StartLineInputCmd& start) {
    renderer_->start_text_input();
    const Layer layer = resolve_target(start.layer);
    ensure_text_layer(layer);
    const state::TextState text = state_.text_state(layer);
    const auto [cw, ch] = text_renderer_.char_dimensions(current_font_, current_font_size_);
    // An explicit position wins; otherwise cell size times cursor plus origin: cell width 8,
    // column 5 and origin 2 give 42.
    std::int64_t px =
        start.x ? std::int64_t{*start.x} : std::int64_t{cw} * text.cursor_x + text.origin_x;
    const std::int64_t py =
        start.y ? std::int64_t{*start.y} : std::int64_t{ch} * text.cursor_y + text.origin_y;
    // A prompt is drawn first and input starts just past its width.
    if (start.prompt && !start.prompt->empty())
        px += render_text_to_layer(layer, *start.prompt, clamp_i32(px), clamp_i32(py),
                                   text_color(palette_, text.fg_color),
                                   text_background(palette_, text.bg_color));
    // Clamped into unsigned range, so a negative position becomes 0.
    line_input_.start(layer, clamp_u32(px), clamp_u32(py), start.cursor_char, clock_->now());
}

// Draws one block at (x, y) and returns its width in pixels, or 0 when layout or texture creation
// fails. It is batched through the glyph atlas when collect_text accepts it; otherwise pending
// batched text is flushed and the block is rasterised into a temporary texture that is drawn once
// and destroyed.
std::int32_t GfxEngine::render_text_to_layer(Layer layer, std::string_view text, std::int32_t x,
                                             std::int32_t y, text_renderer::Rgba fg,
                                             std::optional<text_renderer::Rgba> bg) {
    const text_renderer::TextBlock* block =
        text_renderer_.layout_text_block(text, current_font_, current_font_size_);
    if (!block) return 0;
    const auto width = static_cast<std::int32_t>(block->width);
    if (collect_text(layer, *block, x, y, fg, bg)) {
        // Sprites showing an image target see its new pixels at once.
        if (layer >= state::kFirstVirtualTarget) flush_text();
        return width;
    }
    // Batched text is drawn first so that it stays beneath this block, in command order.
    flush_text();
    const text_renderer::TextPixels pixels = text_renderer::compose_text_block(*block, fg, bg);
    // Text is drawn however much of the budget the program's layers and
    // images took.
    BudgetedRenderer::EngineOwn own(*renderer_);
    auto texture =
        renderer_->create_texture_from_pixels(pixels.width, pixels.height, pixels.pixels);
    if (!texture) return 0;
    // Blending lets the block's transparent pixels keep what lies under them.
    renderer_->set_texture_blend(*texture, true);
    const Rect destination{x, y, pixels.width, pixels.height};
    const TextureHandle source = *texture;
    draw_to_current_target(layer, [source, destination](DrawingContext& context) {
        context.copy_texture(source, std::nullopt, destination);
    });
    renderer_->destroy_texture(*texture);
    return width;
}

namespace {

// Where a piece's picture lies in its block (its bitmap's top-left corner and
// size), or nothing for a piece without one.
struct PieceInk {
    // x and y are in block pixels and may be negative or beyond the block; piece points into the
    // block being checked.
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const text_renderer::TextBlock::Piece* piece = nullptr;

    // How much of the piece is at block pixel (px, py), inside its box.
    std::uint8_t weight(std::int64_t px, std::int64_t py) const {
        // Row-major index, valid only for pixels inside the box: with w 10, the pixel 3 right and
        // 2 down of the corner is entry 23; an emoji reads the alpha byte of its four-byte pixels.
        const std::size_t at = static_cast<std::size_t>((py - y) * w + (px - x));
        return piece->glyph ? piece->glyph->coverage[at] : piece->emoji->pixels[at * 4 + 3];
    }
};

std::optional<PieceInk> piece_ink(const text_renderer::TextBlock::Piece& piece, std::int64_t pen,
                                  std::int64_t baseline) {
    if (const auto* glyph = piece.glyph) {
        if (glyph->coverage.empty()) return std::nullopt;
        // The glyph's top is baseline minus (ymin + height): baseline 12, ymin -2 and height 10
        // give top 4; its left is the pen plus xmin.
        return PieceInk{pen + glyph->xmin, baseline - (glyph->ymin + std::int64_t{glyph->height}),
                        glyph->width, glyph->height, &piece};
    }
    if (const auto* picture = piece.emoji) {
        if (picture->width == 0 || picture->height == 0) return std::nullopt;
        // An emoji stands on the baseline with its left edge at the pen.
        return PieceInk{pen, baseline - std::int64_t{picture->height}, picture->width,
                        picture->height, &piece};
    }
    return std::nullopt;
}

// Whether drawing the pieces one after the other, each covered pixel
// replacing what is there, gives the rasterised block's pixels. The block
// blends a partly covered pixel with what lies under it, so the two differ
// only where a partly covered pixel of a piece lies on a pixel an earlier
// piece covers.
bool pieces_draw_alike(const text_renderer::TextBlock& block, std::vector<PieceInk>& inks,
                       std::vector<std::int64_t>& reach) {
    // The scratch vectors come from the caller and are reused across calls.
    inks.clear();
    reach.clear();
    std::int64_t pen = 0;
    for (const auto& piece : block.pieces) {
        const std::optional<PieceInk> ink = piece_ink(piece, pen, block.baseline);
        // The pen moves for every piece, inked or not.
        pen += piece.advance;
        if (!ink) continue;
        const std::int64_t right = ink->x + ink->w;
        // Earlier pieces whose ink reaches into this one's columns, from the
        // nearest back; `reach` is the rightmost ink column up to each.
        for (std::size_t k = inks.size(); k-- > 0 && reach[k] > ink->x;) {
            const PieceInk& old = inks[k];
            const std::int64_t x0 = std::max(old.x, ink->x);
            const std::int64_t x1 = std::min(old.x + old.w, right);
            const std::int64_t y0 = std::max(old.y, ink->y);
            const std::int64_t y1 = std::min(old.y + old.h, ink->y + ink->h);
            for (std::int64_t py = y0; py < y1; ++py)
                for (std::int64_t px = x0; px < x1; ++px) {
                    const std::uint8_t now = ink->weight(px, py);
                    // A pixel the new piece covers fully or not at all draws the same either way;
                    // only partial coverage over earlier ink differs.
                    if (now != 0 && now != 255 && old.weight(px, py) != 0) return false;
                }
        }
        reach.push_back(inks.empty() ? right : std::max(reach.back(), right));
        inks.push_back(*ink);
    }
    return true;
}

}  // namespace

// Fills text_places_ with one entry per piece in order, so index i matches block.pieces[i]; it
// returns false at the first piece the atlas cannot place, leaving the list partly filled.
bool GfxEngine::atlas_places(const text_renderer::TextBlock& block) {
    // The atlas's pages are the engine's own: text is drawn however much of
    // the budget the program's layers and images took.
    BudgetedRenderer::EngineOwn own(*renderer_);
    text_places_.clear();
    for (const auto& piece : block.pieces) {
        std::optional<GlyphAtlas::Place> place;
        if (piece.glyph && !piece.glyph->coverage.empty()) {
            place = glyph_atlas_.place(*piece.glyph, *renderer_);
        } else if (piece.emoji && piece.emoji->width != 0 && piece.emoji->height != 0) {
            place = glyph_atlas_.place(*piece.emoji, *renderer_);
        } else {
            // An empty entry keeps the indices aligned for pieces without ink.
            text_places_.emplace_back();
            continue;
        }
        if (!place) return false;
        text_places_.push_back(*place);
    }
    return true;
}

// Queues the block as atlas draws in text_draws_ instead of drawing it; false means the caller
// must draw it another way, and nothing of this block has been queued.
bool GfxEngine::collect_text(Layer layer, const text_renderer::TextBlock& block, std::int32_t x,
                             std::int32_t y, text_renderer::Rgba fg,
                             std::optional<text_renderer::Rgba> bg) {
    // thread_local scratch keeps its capacity between calls, so no allocation is needed per block.
    thread_local std::vector<PieceInk> inks;
    thread_local std::vector<std::int64_t> reach;
    if (!pieces_draw_alike(block, inks, reach)) return false;
    if (!atlas_places(block)) {
        // With room left, clearing would not help, so the caller falls back to a texture.
        if (!glyph_atlas_.full()) return false;
        // Every page is full: what was collected is drawn, and the atlas
        // starts afresh.
        flush_text();
        // Only after the flush, since queued draws point at places that clearing discards.
        glyph_atlas_.clear(*renderer_);
        if (!atlas_places(block)) return false;
    }
    const std::int64_t width = block.width;
    const std::int64_t height = block.height;
    // The background is queued with only target, rectangle and tint; its rectangle is in target
    // pixels, and flush_text fills an entry whose page id is 0.
    if (bg && (*bg)[3] != 0)
        text_draws_.push_back(TextDraw{
            .target = layer, .source = Rect{x, y, block.width, block.height}, .tint = *bg});
    // The colour under the glyph is the background, or black without one, and is passed to
    // draw_glyph.
    const std::array<std::uint8_t, 3> under =
        bg ? std::array<std::uint8_t, 3>{(*bg)[0], (*bg)[1], (*bg)[2]}
           : std::array<std::uint8_t, 3>{0, 0, 0};
    std::int64_t pen = 0;
    for (std::size_t i = 0; i < block.pieces.size(); ++i) {
        const auto& piece = block.pieces[i];
        const GlyphAtlas::Place& place = text_places_[i];
        const std::optional<PieceInk> ink = piece_ink(piece, pen, block.baseline);
        pen += piece.advance;
        if (!ink || place.page.id == 0) continue;
        // Only what lies inside the block shows, as in the rasterised block.
        const std::int64_t x0 = std::max<std::int64_t>(ink->x, 0);
        const std::int64_t y0 = std::max<std::int64_t>(ink->y, 0);
        const std::int64_t x1 = std::min<std::int64_t>(ink->x + ink->w, width);
        const std::int64_t y1 = std::min<std::int64_t>(ink->y + ink->h, height);
        const std::int64_t at_x = x + x0;
        const std::int64_t at_y = y + y0;
        if (x0 >= x1 || y0 >= y1 || at_x > std::numeric_limits<std::int32_t>::max() ||
            at_y > std::numeric_limits<std::int32_t>::max())
            continue;
        // Glyphs take the foreground colour; emoji take white.
        const text_renderer::Rgba tint = piece.glyph ? fg : text_renderer::Rgba{255, 255, 255, 255};
        text_draws_.push_back(TextDraw{
            .target = layer,
            .page = place.page,
            .source =
                Rect{static_cast<std::int32_t>(place.source.x + (x0 - ink->x)),
                     static_cast<std::int32_t>(place.source.y + (y0 - ink->y)),
                     static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)},
            .x = static_cast<std::int32_t>(at_x),
            .y = static_cast<std::int32_t>(at_y),
            .tint = tint,
            .under = under,
        });
    }
    return true;
}

void GfxEngine::flush_text() {
    if (text_draws_.empty()) return;
    // Atlas pages are uploaded before any queued glyph is drawn from them.
    glyph_atlas_.upload(*renderer_);
    // Taken out first: drawing never adds to it, but the list is empty
    // whatever happens while it is drawn.
    auto& draws = text_draws_scratch_;
    draws.swap(text_draws_);
    text_draws_.clear();
    // Consecutive draws to the same target share one draw_to_current_target call: targets A, A, B,
    // A make three calls, keeping order.
    for (std::size_t begin = 0; begin < draws.size();) {
        std::size_t end = begin + 1;
        while (end < draws.size() && draws[end].target == draws[begin].target) ++end;
        draw_to_current_target(draws[begin].target, [&](DrawingContext& context) {
            for (std::size_t k = begin; k < end; ++k) {
                const TextDraw& d = draws[k];
                // Page id 0 marks a background rectangle.
                if (d.page.id == 0) {
                    context.set_color(d.tint[0], d.tint[1], d.tint[2], d.tint[3]);
                    context.fill_rect(d.source.x, d.source.y, d.source.w, d.source.h);
                } else {
                    context.draw_glyph(d.page, d.source, d.x, d.y,
                                       {d.tint[0], d.tint[1], d.tint[2]}, d.under);
                }
            }
        });
        begin = end;
    }
    draws.clear();
}

// Lays the text out within the window, clipped to the target, and draws each placed piece through
// render_text_to_layer.
void GfxEngine::render_text_wrapped(Layer layer, std::string_view text, std::int32_t x,
                                    std::int32_t y, TextWindow window, std::int32_t origin_x,
                                    text_renderer::Rgba fg, std::optional<text_renderer::Rgba> bg,
                                    bool word_wrap) {
    const auto [cw, ch] = text_renderer_.char_dimensions(current_font_, current_font_size_);
    // Only what can show is laid out and drawn; the cursor still moves over
    // the whole text (exec_print).
    const text_renderer::LayoutContext context{
        &text_renderer_,    current_font_,
        current_font_size_, text_renderer_.width_ratio(current_font_),
        text_clip(layer),   interrupt_check()};
    const auto placements =
        word_wrap
            ? text_renderer::layout_text_word_wrap(text, x, y, window, origin_x, cw, ch, context)
            : text_renderer::layout_text_char_wrap(text, x, y, window, origin_x, cw, ch, context);
    constexpr std::size_t kPiecesBetweenPolls = 16;
    for (std::size_t i = 0; i < placements.size(); ++i) {
        // The interrupt check is polled before every sixteenth piece (indices 15, 31 and so on);
        // when it fires, the rest stays undrawn.
        if (i % kPiecesBetweenPolls == kPiecesBetweenPolls - 1 && interrupt_check_ &&
            interrupt_check_())
            return;
        const auto& piece = placements[i];
        render_text_to_layer(layer, piece.text, piece.x, piece.y, fg, bg);
    }
}

void GfxEngine::render_text_char_wrap(Layer layer, std::string_view text, std::int32_t x,
                                      std::int32_t y, TextWindow window, std::int32_t origin_x,
                                      text_renderer::Rgba fg,
                                      std::optional<text_renderer::Rgba> bg) {
    render_text_wrapped(layer, text, x, y, window, origin_x, fg, bg, false);
}

void GfxEngine::render_text_word_wrap(Layer layer, std::string_view text, std::int32_t x,
                                      std::int32_t y, TextWindow window, std::int32_t origin_x,
                                      text_renderer::Rgba fg,
                                      std::optional<text_renderer::Rgba> bg) {
    render_text_wrapped(layer, text, x, y, window, origin_x, fg, bg, true);
}

// Advances the typewriter to the clock's time and carries out its actions in order: typing events
// are queued, characters drawn, and a finished item's end stored as the layer's cursor.
void GfxEngine::tick_typewriter() {
    auto& actions = typewriter_actions_;
    actions.clear();
    typewriter_.tick(text_renderer_, clock_->now(), actions);
    for (const auto& next : actions) {
        if (std::holds_alternative<typewriter::action::TypingStarted>(next)) {
            pending_events_.push_back(GfxEvent::TypingStarted{});
        } else if (std::holds_alternative<typewriter::action::TypingFinished>(next)) {
            pending_events_.push_back(GfxEvent::TypingFinished{});
        } else if (const auto* draw = std::get_if<typewriter::action::DrawChar>(&next)) {
            std::string one;
            text_renderer::append_utf8(one, draw->character);
            // A non-zero selector is appended so it is laid out together with its character.
            if (draw->selector != 0) text_renderer::append_utf8(one, draw->selector);
            const std::int32_t width = render_text_to_layer(
                draw->layer, one, draw->x, draw->y, text_color(palette_, draw->fg_color),
                text_background(palette_, draw->bg_color));
            // The front item's pen moves by the drawn width so the next character follows.
            if (auto* item = typewriter_.front())
                item->cursor_x = clamp_i32(std::int64_t{item->cursor_x} + width);
        } else if (const auto* done = std::get_if<typewriter::action::ItemFinished>(&next)) {
            const auto [cw, ch] = text_renderer_.char_dimensions(current_font_, current_font_size_);
            // Cell sizes below 1 count as 1, so a font without a cell size still gives a position,
            // unlike in exec_print.
            const std::int64_t column =
                (std::int64_t{done->cursor_x} - (std::int64_t{done->window_x1} + done->origin_x)) /
                std::max(cw, 1);
            const std::int64_t row =
                (std::int64_t{done->cursor_y} - (std::int64_t{done->window_y1} + done->origin_y)) /
                std::max(ch, 1);
            auto& text = state_.text_state(done->layer);
            // Overwrites the cursor exec_print stored when the item was queued; a newline gives
            // column 0 of the next row.
            text.cursor_x = done->newline ? 0 : clamp_i32(column);
            text.cursor_y = done->newline ? clamp_i32(row + 1) : clamp_i32(row);
        }
    }
}

}  // namespace vozorode
