/*
 * Registers the built-in font families for the text renderer and loads fonts through FreeType. The
 * constructor resolves each table entry to a file in the font directories. It parses the default
 * family at once and records every other family as a lazy entry that ensure_font parses on first
 * use. Fonts uploaded at run time go through load_font (base64), then load_font_bytes, which
 * unwraps WOFF2 with to_sfnt before Font::parse. A Font owns a FreeType face over its own copy of
 * the bytes and caches rendered glyph coverage per size and code point. The fonts_, lazy_fonts_,
 * width_ratios_ and line_heights_ maps all share the family name as key.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <woff2/decode.h>
#include <woff2/output.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "deveviduvi/content_hash.hpp"
#include "font_dirs.hpp"
#include "freetype_support.hpp"
#include "vozorode/text_renderer.hpp"

namespace vozorode::text_renderer {

namespace {

// One row of the family table: `name` becomes the key in every renderer map, and `width_ratio`
// times the point size gives the character width that char_dimensions reports.
struct BuiltinFont {
    std::string_view name;
    float width_ratio;
    // Path relative to the font directories, or absolute for a system font.
    std::string_view file;
    // Drawn instead when `file` is nowhere to be found.
    std::string_view fallback = {};
};

// The console families are made at build time from Debian's console bitmap
// fonts; until they exist the monospaced system font stands in.
constexpr std::string_view kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Bare file names like this one are searched for in each font directory, unlike the absolute
// system paths below.
constexpr std::string_view kBiosFontFile = "IBM-BIOS.ttf";
constexpr std::string_view kEgaFontFile = "IBM-EGA-8x8.ttf";
// Adjacent string literals concatenate at compile time, so each table row gets a full path; the
// macros are undefined right after the table.
#define VZ_LIBERATION "/usr/share/fonts/truetype/liberation2/"
#define VZ_OPEN_SANS "/usr/share/fonts/truetype/open-sans/"
#define VZ_ROBOTO "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"
#define VZ_INTER "/usr/share/fonts/opentype/inter/"

// Two rows give a ratio of 1.0 and the rest 0.6, so char_dimensions reports square cells for those
// two families and narrower cells for the others.
constexpr BuiltinFont kBuiltinFonts[] = {
    {"IBM EGA 8x8", 0.6f, kEgaFontFile, kDejaVuMono},
    {"IBM BIOS", 1.0f, kBiosFontFile, kDejaVuMono},
    {"Liberation Sans", 0.6f, VZ_LIBERATION "LiberationSans-Regular.ttf"},
    {"Liberation Sans Bold", 0.6f, VZ_LIBERATION "LiberationSans-Bold.ttf"},
    {"Liberation Sans Italic", 0.6f, VZ_LIBERATION "LiberationSans-Italic.ttf"},
    {"Liberation Sans Bold Italic", 0.6f, VZ_LIBERATION "LiberationSans-BoldItalic.ttf"},
    {"Liberation Serif", 0.6f, VZ_LIBERATION "LiberationSerif-Regular.ttf"},
    {"Liberation Serif Bold", 0.6f, VZ_LIBERATION "LiberationSerif-Bold.ttf"},
    {"Liberation Serif Italic", 0.6f, VZ_LIBERATION "LiberationSerif-Italic.ttf"},
    {"Liberation Serif Bold Italic", 0.6f, VZ_LIBERATION "LiberationSerif-BoldItalic.ttf"},
    {"Liberation Mono", 0.6f, VZ_LIBERATION "LiberationMono-Regular.ttf"},
    {"Liberation Mono Bold", 0.6f, VZ_LIBERATION "LiberationMono-Bold.ttf"},
    {"Liberation Mono Italic", 0.6f, VZ_LIBERATION "LiberationMono-Italic.ttf"},
    {"Liberation Mono Bold Italic", 0.6f, VZ_LIBERATION "LiberationMono-BoldItalic.ttf"},
    {"Open Sans", 0.6f, VZ_OPEN_SANS "OpenSans-Regular.ttf"},
    {"Open Sans Bold", 0.6f, VZ_OPEN_SANS "OpenSans-Bold.ttf"},
    {"Open Sans Italic", 0.6f, VZ_OPEN_SANS "OpenSans-Italic.ttf"},
    {"Roboto", 0.6f, VZ_ROBOTO "Roboto-Regular.ttf"},
    {"Roboto Bold", 0.6f, VZ_ROBOTO "Roboto-Bold.ttf"},
    {"Roboto Italic", 0.6f, VZ_ROBOTO "Roboto-Italic.ttf"},
    {"Inter", 0.6f, VZ_INTER "Inter-Regular.otf"},
    {"Inter Bold", 0.6f, VZ_INTER "Inter-Bold.otf"},
    {"Inter Italic", 0.6f, VZ_INTER "Inter-Italic.otf"},
    // Debian lacks these: the dependency script fetches them as WOFF2.
    {"Source Sans 3", 0.6f, "SourceSans3-Regular.woff2"},
    {"Source Sans 3 Bold", 0.6f, "SourceSans3-Bold.woff2"},
    {"Source Sans 3 Italic", 0.6f, "SourceSans3-Italic.woff2"},
    {"Source Code Pro", 0.6f, "SourceCodePro-Regular.woff2"},
    {"Source Code Pro Bold", 0.6f, "SourceCodePro-Bold.woff2"},
    {"Source Code Pro Italic", 0.6f, "SourceCodePro-Italic.woff2"},
    {"Press Start 2P", 1.0f, "PressStart2P-Regular.woff2"},
    {"VT323", 0.6f, "VT323-Regular.woff2"},
    {"Silkscreen", 1.0f, "Silkscreen-Regular.woff2"},
    {"Silkscreen Bold", 1.0f, "Silkscreen-Bold.woff2"},
    {"Bangers", 0.6f, "Bangers-Regular.woff2"},
    {"Permanent Marker", 0.6f, "PermanentMarker-Regular.woff2"},
};
#undef VZ_LIBERATION
#undef VZ_OPEN_SANS
#undef VZ_ROBOTO
#undef VZ_INTER

// Where relative font files are looked for, first match wins: the build
// tree's generated and fetched fonts (so tests and an uninstalled player use
// what the build made), then the installed ones.
std::vector<std::string> default_font_dirs() {
    // The order here is the search order that find_font_file walks.
    return {font_dirs::generated, font_dirs::fetched, font_dirs::installed};
}

// The file's path, or empty when it is in none of `dirs` and has no stand-in.
std::string find_font_file(const BuiltinFont& builtin, const std::vector<std::string>& dirs) {
    // An absolute path is returned without checking that it exists, so a missing system file only
    // shows up when the font is read.
    std::string file(builtin.file);
    if (file.starts_with('/')) return file;
    for (const auto& dir : dirs) {
        std::string path = dir + "/" + file;
        // The error_code overload makes an unreadable directory count as not found instead of
        // throwing.
        std::error_code unreadable;
        if (std::filesystem::exists(path, unreadable)) return path;
    }
    // With no fallback this is empty, which the constructor turns into the not-found message.
    return std::string(builtin.fallback);
}

// Every folder is named: the one that lacks the file is the one to fix.
std::string not_found_text(std::string_view file, const std::vector<std::string>& dirs) {
    // For example, a missing file with two directories names both of them joined by ", ".
    return fmt::format(fmt::runtime(kFontFileNotFound), file, fmt::join(dirs, ", "));
}

void print_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// FT_Error_String can return null, in which case only the numeric code is shown, e.g. "FreeType
// error 1".
std::string freetype_error_text(FT_Error error) {
    const char* text = FT_Error_String(error);
    return text ? std::string(text) : fmt::format("FreeType error {}", error);
}

// Input shorter than the magic never matches, so a tiny file passes through to_sfnt untouched and
// is left for the parser to reject.
bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The whole file is read before the size limit is checked, so an oversized file is still read in
// full once.
common::Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return common::unexpected(fmt::format("cannot open {}", path));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxFontFileBytes)
        return common::unexpected(
            fmt::format("{} is larger than {} bytes", path, kMaxFontFileBytes));
    return bytes;
}

// Turns WOFF2 into TrueType and refuses WOFF1; anything else passes through.
common::Result<std::vector<std::uint8_t>> to_sfnt(std::vector<std::uint8_t> bytes) {
    if (starts_with(bytes, "wOF2")) {
        // The final size comes from the WOFF2 header, and zero means the header could not be read.
        // The output buffer is sized to it up front, so the limit also bounds the decoded
        // allocation.
        const std::size_t size = woff2::ComputeWOFF2FinalSize(bytes.data(), bytes.size());
        if (size == 0 || size > kMaxFontFileBytes)
            return common::unexpected(
                fmt::format(fmt::runtime(kWoff2DecodeError), "InvalidFinalSize"));
        std::vector<std::uint8_t> out(size);
        woff2::WOFF2MemoryOut sink(out.data(), out.size());
        if (!woff2::ConvertWOFF2ToTTF(bytes.data(), bytes.size(), &sink))
            return common::unexpected(fmt::format(fmt::runtime(kWoff2DecodeError), "InvalidData"));
        // The buffer is trimmed to the bytes the sink actually wrote.
        out.resize(sink.Size());
        return out;
    }
    if (starts_with(bytes, "wOFF")) return common::unexpected(std::string(kWoff1Unsupported));
    return bytes;
}

}  // namespace

// The function-local static is initialised exactly once, and a failed start is cached as null, so
// later calls never retry and every caller must check for null.
FT_Library freetype_library() {
    // One library for the process; FreeType keeps no per-thread state here and
    // the text renderer is used on the main thread only.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) return static_cast<FT_Library>(nullptr);
        return created;
    }();
    return library;
}

// As a float, 2147483647.0f rounds up to 2^31, so any value that cannot fit saturates. Other
// values truncate toward zero, e.g. 3.9 gives 3 and -3.9 gives -3.
std::int32_t saturate_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// NaN and all non-positive values give 0.
std::uint32_t saturate_u32(float value) {
    if (std::isnan(value) || value <= 0.0f) return 0;
    if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// FreeType reads a memory face straight from the caller's buffer, so `bytes` must outlive `face`.
// The destructor body frees the face before the members, including the bytes, are destroyed.
// `current_size` starts at -1 so the first glyph request always sets the face size.
struct Font::Impl {
    std::vector<std::uint8_t> bytes;
    FT_Face face = nullptr;
    // Keyed by the size's bits and the code point.
    std::unordered_map<std::uint64_t, GlyphBitmap> glyphs;
    float current_size = -1.0f;
    ~Impl() {
        if (face) FT_Done_Face(face);
    }
};

// The face is created at index 0 over the moved-in bytes. Any later failure returns before the
// Font escapes, and ~Impl then frees whatever face exists.
common::Result<std::unique_ptr<Font>> Font::parse(std::vector<std::uint8_t> bytes) {
    FT_Library library = freetype_library();
    if (!library) return common::unexpected(std::string("FreeType could not start"));
    if (bytes.size() > kMaxFontFileBytes)
        return common::unexpected(
            fmt::format("font file is larger than {} bytes", kMaxFontFileBytes));
    std::unique_ptr<Font> font(new Font());
    font->impl_ = std::make_unique<Impl>();
    font->impl_->bytes = std::move(bytes);
    auto& impl = *font->impl_;
    const FT_Error error = FT_New_Memory_Face(
        library, impl.bytes.data(), static_cast<FT_Long>(impl.bytes.size()), 0, &impl.face);
    if (error != 0) {
        // Cleared so that ~Impl does not call FT_Done_Face on a face that was never created.
        impl.face = nullptr;
        return common::unexpected(freetype_error_text(error));
    }
    // Bitmap-only fonts and fonts without a selected character map are refused, because glyph()
    // renders outlines at arbitrary sizes and looks glyphs up by code point.
    if (!impl.face->charmap || !FT_IS_SCALABLE(impl.face))
        return common::unexpected(std::string("the font has no character map or no outlines"));
    return font;
}

Font::~Font() = default;

bool Font::has_glyph(char32_t code_point) const {
    // Glyph index 0 is the font's missing-glyph slot, so it counts as absent.
    return FT_Get_Char_Index(impl_->face, code_point) != 0;
}

// Returns a reference into an unordered_map, whose element references stay valid while more glyphs
// are added.
const GlyphBitmap& Font::glyph(char32_t code_point, float size) {
    std::uint32_t size_bits = 0;
    std::memcpy(&size_bits, &size, sizeof size_bits);
    // The size's raw float bits go in the upper 32 bits and the code point in the lower 32 bits.
    // Sizes are therefore told apart by bit pattern: 0.0 and -0.0, or each NaN pattern, get
    // separate entries.
    const std::uint64_t key = (std::uint64_t{size_bits} << 32) | code_point;
    auto found = impl_->glyphs.find(key);
    if (found != impl_->glyphs.end()) return found->second;
    // The entry is created before any rendering, so a size, load or render failure leaves an empty
    // bitmap cached, and later calls return it without retrying.
    GlyphBitmap& out = impl_->glyphs[key];
    FT_Face face = impl_->face;
    const float clamped = std::isnan(size) ? 0.0f : std::clamp(size, 0.0f, 4096.0f);
    // Sizes below one pixel (including NaN and negatives, which clamp to 0) get the empty bitmap
    // with zero advance.
    if (clamped < 1.0f) return out;
    if (impl_->current_size != clamped) {
        // The face holds one size at a time. At 72 dpi the char size equals pixels, given in 26.6
        // fixed point, so a size of 12.5 becomes 800.
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(clamped * 64.0f), 72, 72) != 0)
            return out;
        impl_->current_size = clamped;
    }
    const FT_UInt index = FT_Get_Char_Index(face, code_point);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return out;
    // The advance is 26.6 fixed point, so 640 becomes 10 pixels. It is kept even if rendering
    // below fails.
    out.advance_width = static_cast<float>(face->glyph->advance.x) / 64.0f;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // Only 8-bit grayscale output is copied; mono or colour bitmaps leave the glyph with an
    // advance but no coverage.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
    out.xmin = face->glyph->bitmap_left;
    out.height = bitmap.rows;
    out.width = bitmap.width;
    // The bottom edge is relative to the baseline with y growing upward. For example, a top of 10
    // and 12 rows gives ymin -2.
    out.ymin = face->glyph->bitmap_top - static_cast<std::int32_t>(bitmap.rows);
    out.coverage.resize(std::size_t{bitmap.width} * bitmap.rows);
    // Copied row by row because the bitmap's pitch (bytes per source row) can exceed its width,
    // while `coverage` is packed at exactly `width` bytes per row.
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* source =
            bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::copy(source, source + bitmap.width,
                  out.coverage.begin() + std::size_t{row} * bitmap.width);
    }
    return out;
}

// An empty directory list means the built-in defaults. Each family is inserted with emplace, so
// only the first row with a given name counts.
TextRenderer::TextRenderer(std::vector<std::string> font_dirs, std::string emoji_font)
    : emoji_path_(std::move(emoji_font)) {
    const std::vector<std::string> dirs = font_dirs.empty() ? default_font_dirs() : font_dirs;
    for (const auto& builtin : kBuiltinFonts) {
        const std::string path = find_font_file(builtin, dirs);
        // The default family is loaded eagerly and without to_sfnt, so its file must be plain
        // TrueType or OpenType. If it fails, it is left out of every map and two lines go to
        // stderr.
        if (builtin.name == kDefaultFontName) {
            auto bytes = path.empty() ? common::Result<std::vector<std::uint8_t>>(
                                            common::unexpected(not_found_text(builtin.file, dirs)))
                                      : read_file(path);
            auto font =
                bytes ? Font::parse(std::move(*bytes))
                      : common::Result<std::unique_ptr<Font>>(common::unexpected(bytes.error()));
            if (font) {
                fonts_.emplace(std::string(builtin.name), std::move(*font));
                width_ratios_.emplace(std::string(builtin.name), builtin.width_ratio);
                line_heights_.emplace(std::string(builtin.name), kDefaultLineHeight);
            } else {
                print_line(std::string(kCriticalDefaultFont));
                print_line(path.empty() ? fmt::format("[quasogfx] {}", font.error())
                                        : fmt::format("[quasogfx] {}: {}", path, font.error()));
            }
            continue;
        }
        // Every other family only records where it is, or why it is missing; nothing is read until
        // ensure_font.
        LazyFont lazy;
        if (path.empty())
            lazy.not_found = not_found_text(builtin.file, dirs);
        else
            lazy.path = path;
        lazy_fonts_.emplace(std::string(builtin.name), std::move(lazy));
        width_ratios_.emplace(std::string(builtin.name), builtin.width_ratio);
        line_heights_.emplace(std::string(builtin.name), kDefaultLineHeight);
    }
    // The count covers only lazy families, so the default font is not included.
    print_line(fmt::format(fmt::runtime(kFontsRegistered), lazy_fonts_.size()));
}

TextRenderer::~TextRenderer() = default;

// Text in a family that failed is drawn in the default font, and measured
// glyph by glyph: the failure is reported once, not at every glyph of every
// frame.
void TextRenderer::ensure_font(std::string_view name) {
    // Loaded fonts, unknown names and families that already failed return at once, so calling this
    // per glyph costs only map lookups.
    if (fonts_.find(name) != fonts_.end()) return;
    auto lazy = lazy_fonts_.find(name);
    if (lazy == lazy_fonts_.end() || lazy->second.failed) return;
    print_line(fmt::format(fmt::runtime(kLazyLoadingFont), name));
    // Marking the entry failed is what stops ensure_font from retrying and printing the warning
    // again.
    const auto fail = [&](const std::string& error) {
        lazy->second.failed = true;
        print_line(fmt::format(fmt::runtime(kFontLoadWarning), name, error));
    };
    if (lazy->second.path.empty()) return fail(lazy->second.not_found);
    auto bytes = read_file(lazy->second.path);
    if (!bytes) return fail(bytes.error());
    auto sfnt = to_sfnt(std::move(*bytes));
    auto font = sfnt ? Font::parse(std::move(*sfnt))
                     : common::Result<std::unique_ptr<Font>>(common::unexpected(sfnt.error()));
    if (!font) return fail(font.error());
    // The lazy entry stays in place after success, which is why has_font keeps reporting the
    // family however it was loaded.
    fonts_.emplace(std::string(name), std::move(*font));
}

bool TextRenderer::has_font(std::string_view name) const {
    // A lazy family counts even before loading, or after it has failed.
    return fonts_.find(name) != fonts_.end() || lazy_fonts_.find(name) != lazy_fonts_.end();
}

common::Result<void> TextRenderer::load_font(std::string_view name, std::string_view base64_data) {
    // Refused before decoding, so a huge upload costs no second copy.
    if (const std::size_t decoded = base64_data.size() / 4 * 3; decoded > kMaxFontFileBytes + 2)
        return common::unexpected(
            fmt::format(fmt::runtime(kFontTooLarge), decoded, kMaxFontFileBytes));
    auto bytes = deveviduvi::decode_base64(base64_data);
    if (!bytes)
        return common::unexpected(
            fmt::format(fmt::runtime(kBase64DecodeError), "invalid or non-canonical base64"));
    return load_font_bytes(name, std::move(*bytes));
}

// An upload under an existing name, built-in ones included, replaces the Font and destroys the old
// one, so a pointer earlier returned by font() for that name no longer points to a live Font. The
// width ratio is also reset to the default.
common::Result<void> TextRenderer::load_font_bytes(std::string_view name,
                                                   std::vector<std::uint8_t> bytes) {
    if (bytes.size() > kMaxFontFileBytes)
        return common::unexpected(
            fmt::format(fmt::runtime(kFontTooLarge), bytes.size(), kMaxFontFileBytes));
    auto sfnt = to_sfnt(std::move(bytes));
    // Size and decode errors are passed on as they are, while parse errors are wrapped in
    // kFontParseError.
    if (!sfnt) return common::unexpected(std::move(sfnt).error());
    auto font = Font::parse(std::move(*sfnt));
    if (!font) return common::unexpected(fmt::format(fmt::runtime(kFontParseError), font.error()));
    fonts_.insert_or_assign(std::string(name), std::move(*font));
    width_ratios_.insert_or_assign(std::string(name), kDefaultWidthRatio);
    line_heights_.insert_or_assign(std::string(name), kDefaultLineHeight);
    return {};
}

// Unknown names fall back to the default ratio, and likewise for line_height below.
float TextRenderer::width_ratio(std::string_view name) const {
    auto ratio = width_ratios_.find(name);
    return ratio == width_ratios_.end() ? kDefaultWidthRatio : ratio->second;
}

float TextRenderer::line_height(std::string_view name) const {
    auto height = line_heights_.find(name);
    return height == line_heights_.end() ? kDefaultLineHeight : height->second;
}

std::pair<std::int32_t, std::int32_t> TextRenderer::char_dimensions(std::string_view name,
                                                                    float size) const {
    // For example, a ratio of 0.6 at size 20 gives a width of 12; the saturating conversion keeps
    // huge or NaN sizes from overflowing.
    return {saturate_i32(width_ratio(name) * size), saturate_i32(line_height(name) * size)};
}

// Lazy families are not loaded here and return null until ensure_font has loaded them.
Font* TextRenderer::font(std::string_view name) {
    auto found = fonts_.find(name);
    return found == fonts_.end() ? nullptr : found->second.get();
}

}  // namespace vozorode::text_renderer
