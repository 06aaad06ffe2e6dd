#pragma once
// The engine's font registry and text rasteriser, and the placement rules of
// the text grid. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"

namespace vozorode::text_renderer {

inline constexpr std::string_view kDefaultFontName = "IBM EGA 8x8";
inline constexpr float kDefaultWidthRatio = 0.6f;
inline constexpr float kDefaultLineHeight = 1.25f;
// Font files larger than this are refused before the parser sees them.
inline constexpr std::size_t kMaxFontFileBytes = 32u * 1024u * 1024u;
// The widest and tallest block of text rasterised at once; a larger one is
// refused rather than allocated.
inline constexpr std::int32_t kMaxTextBlockSide = 16384;

inline constexpr std::string_view kCriticalDefaultFont =
    "[quasogfx] CRITICAL: Failed to load default font!";
inline constexpr std::string_view kFontsRegistered =
    "[quasogfx] Default font loaded, {} fonts registered for lazy loading";
inline constexpr std::string_view kLazyLoadingFont = "[quasogfx] Lazy-loading font: {}";
inline constexpr std::string_view kFontLoadWarning =
    "[quasogfx] WARNING: Failed to load font '{}': {}";
// The reason given when a built-in family's file is in none of the font
// folders: the file's name, then every folder searched.
inline constexpr std::string_view kFontFileNotFound = "{} is in none of {}";
inline constexpr std::string_view kBase64DecodeError = "Base64 decode error: {}";
inline constexpr std::string_view kWoff2DecodeError = "WOFF2 decode error: {}";
inline constexpr std::string_view kWoff1Unsupported =
    "WOFF1 fonts not yet supported, please use WOFF2 or TTF";
inline constexpr std::string_view kFontParseError = "Font parse error: {}";
inline constexpr std::string_view kFontTooLarge = "the font file has {} bytes, more than {}";
inline constexpr std::string_view kEmojiLazyLoading = "[quasogfx] Lazy-loading emoji font...";
inline constexpr std::string_view kEmojiLoaded = "[quasogfx] Emoji font loaded successfully";
inline constexpr std::string_view kEmojiLoadWarning =
    "[quasogfx] WARNING: Failed to load emoji font: {}";
inline constexpr std::string_view kSystemEmojiFont =
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

using Rgba = std::array<std::uint8_t, 4>;

// One rasterised glyph: the bitmap's left edge from the pen and its bottom edge
// from the baseline (positive upward), and one coverage byte a pixel.
struct GlyphBitmap {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float advance_width = 0.0f;
    std::vector<std::uint8_t> coverage{};
};

// A colour picture, straight (not premultiplied) RGBA, top row first.
struct EmojiBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
};

struct TextPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels{};
};

// A parsed font: owns its file bytes and keeps the glyphs it rasterised, per
// size and code point, so repeated text allocates nothing per glyph.
class Font {
  public:
    static common::Result<std::unique_ptr<Font>> parse(std::vector<std::uint8_t> bytes);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const GlyphBitmap& glyph(char32_t code_point, float size);
    bool has_glyph(char32_t code_point) const;

  private:
    Font() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One line of text laid out as it is drawn: one piece per character shown,
// a glyph or a colour picture (or neither: a blank advance), and the block
// they make. `baseline` is the block row of the baseline.
struct TextBlock {
    struct Piece {
        std::int32_t advance = 0;
        const GlyphBitmap* glyph = nullptr;
        const EmojiBitmap* emoji = nullptr;
    };
    std::vector<Piece> pieces{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t baseline = 0;
};

// The pixels of a laid-out block, as rasterize_text_to_pixels makes them.
TextPixels compose_text_block(const TextBlock& block, Rgba fg, std::optional<Rgba> bg);

class TextRenderer {
  public:
    // The directories searched in order for the built-in font files (by
    // default those fixed at build time) and the colour emoji font file.
    explicit TextRenderer(std::vector<std::string> font_dirs = {},
                          std::string emoji_font = std::string(kSystemEmojiFont));
    ~TextRenderer();

    void ensure_font(std::string_view name);
    bool has_font(std::string_view name) const;
    common::Result<void> load_font(std::string_view name, std::string_view base64_data);
    // Loads a font from file bytes (the part of load_font after base64).
    common::Result<void> load_font_bytes(std::string_view name, std::vector<std::uint8_t> bytes);
    std::pair<std::int32_t, std::int32_t> char_dimensions(std::string_view name, float size) const;
    float width_ratio(std::string_view name) const;
    float line_height(std::string_view name) const;
    std::int32_t get_text_advance(std::string_view text, std::string_view name, float size,
                                  float width_ratio);
    std::optional<TextPixels> rasterize_text_to_pixels(std::string_view text, std::string_view name,
                                                       float size, Rgba fg, std::optional<Rgba> bg);
    // The layout rasterize_text_to_pixels draws; none when it draws nothing.
    // Valid until the next call; the bitmaps it points to live as long as
    // their font.
    const TextBlock* layout_text_block(std::string_view text, std::string_view name, float size);
    Font* font(std::string_view name);
    // The colour picture of a code point at size x size pixels (0: the
    // picture's own size), cached per code point and size.
    std::optional<EmojiBitmap> get_emoji_bitmap(char32_t code_point, std::uint32_t size);
    struct EmojiFace;

  private:
    const EmojiBitmap* emoji(char32_t code_point, std::uint32_t size);

    std::map<std::string, std::unique_ptr<Font>, std::less<>> fonts_;
    struct LazyFont {
        // Empty when the file was found nowhere; `not_found` then says where
        // it was looked for.
        std::string path{};
        std::string not_found{};
        // Loading failed and was reported; the family is not tried again.
        bool failed = false;
    };
    std::map<std::string, LazyFont, std::less<>> lazy_fonts_;
    std::map<std::string, float, std::less<>> width_ratios_;
    std::map<std::string, float, std::less<>> line_heights_;
    std::vector<char32_t> scratch_;
    TextBlock block_;
    std::string emoji_path_;
    std::unique_ptr<EmojiFace> emoji_face_;
    bool emoji_load_attempted_ = false;
    std::unordered_map<std::uint64_t, EmojiBitmap> emoji_cache_;
};

// Draws text with an already parsed font; coverage becomes alpha.
TextPixels render_text_rgba(std::string_view text, Font& font, std::array<std::uint8_t, 3> rgb,
                            float size);

// Decodes UTF-8 into code points (an invalid byte becomes U+FFFD).
void decode_utf8(std::string_view text, std::vector<char32_t>& out);
void append_utf8(std::string& out, char32_t c);
bool is_unicode_whitespace(char32_t c);
// The variation selectors and the zero-width joiner: marks that change how
// the character before them is shown and take no room of their own.
bool is_zero_width(char32_t c);
// Removes the zero-width marks, for layouts that count character cells.
void drop_zero_width(std::vector<char32_t>& chars);

// Float to int conversions that truncate toward zero and saturate (NaN is 0).
std::int32_t saturate_i32(float value);
std::uint32_t saturate_u32(float value);

struct TextPlacement {
    std::string text{};
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TextPlacement&) const = default;
};

struct TextWindow {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

// The part of a drawing target where a placed piece can show: pieces are
// drawn down and to the right of their position, and never larger than
// kMaxTextBlockSide, so a piece placed outside these bounds shows nothing.
struct TextClip {
    std::int32_t left = std::numeric_limits<std::int32_t>::min();
    std::int32_t top = std::numeric_limits<std::int32_t>::min();
    std::int32_t right = std::numeric_limits<std::int32_t>::max();
    std::int32_t bottom = std::numeric_limits<std::int32_t>::max();
};

// What the layouts need to measure: the font and size text is drawn in;
// where a placement can show (the layouts leave out the others, and stop at
// the first line below the bottom); and how to learn that the work is no
// longer wanted (polled every few hundred characters; true ends the layout
// with what it has).
struct LayoutContext {
    TextRenderer* renderer = nullptr;
    std::string_view font{};
    float size = 0.0f;
    float width_ratio = kDefaultWidthRatio;
    TextClip visible{};
    const std::function<bool()>* interrupted = nullptr;
};

std::vector<TextPlacement> layout_text_char_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context);
std::vector<TextPlacement> layout_text_word_wrap(std::string_view text, std::int32_t x,
                                                 std::int32_t y, TextWindow window,
                                                 std::int32_t origin_x, std::int32_t cw,
                                                 std::int32_t ch, const LayoutContext& context);
// Positions saturate at the ends of the 32-bit range. `interrupted`, when
// given, is polled as in the layouts; the cursor then stays where the count
// had got to.
std::pair<std::int32_t, std::int32_t> calculate_wrapped_cursor(
    std::string_view text, std::int32_t x, std::int32_t y, TextWindow window, std::int32_t origin_x,
    std::int32_t cw, std::int32_t ch, bool word_wrap,
    const std::function<bool()>* interrupted = nullptr);

// Where the typewriter draws `character`: the item's cursor, or the next line.
struct WrapItem {
    std::int32_t cursor_x = 0;
    std::int32_t cursor_y = 0;
    std::size_t char_index = 0;
    bool word_wrap = false;
};
std::pair<std::int32_t, std::int32_t> compute_wrap(char32_t character, const WrapItem& item,
                                                   const std::vector<char32_t>& chars,
                                                   std::int32_t word_width,
                                                   std::int32_t line_height,
                                                   std::int32_t cell_width, std::int32_t left,
                                                   std::int32_t right, std::int32_t width);

}  // namespace vozorode::text_renderer
