#pragma once
// Turns a PC console bitmap font (PSF1 or PSF2) into an outline TrueType font
// whose glyphs are the bitmap's pixels as squares, so FreeType draws it like
// any other font and it stays pixel-exact at its native size.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vozorode::fontgen {

// Font units per bitmap pixel; the em is the bitmap's height in pixels.
inline constexpr int kUnitsPerPixel = 128;

struct BitmapFont {
    int width = 0;
    int height = 0;
    // One byte a pixel (0 or 1), rows top to bottom, width x height per glyph.
    std::vector<std::vector<std::uint8_t>> glyphs{};
    // Code point to glyph index; the first glyph listed for a code point wins.
    std::map<char32_t, std::uint32_t> code_points{};
};

// Reads an uncompressed PSF1 or PSF2 file.
common::Result<BitmapFont> parse_psf(const std::vector<std::uint8_t>& bytes);

// A code point whose glyph in a font shows another character, and the font
// file (beside that font) whose own glyph for it is right; none when no font
// draws it right.
struct GlyphSource {
    char32_t code_point = 0;
    std::string font_file{};
    bool operator==(const GlyphSource&) const = default;
};

// Reads a list of glyph sources, one a line: the code point written "U+0393",
// the font file or "-" for none, then any note; empty lines and lines
// beginning with "#" are skipped. A fault names its line.
common::Result<std::vector<GlyphSource>> parse_glyph_sources(std::string_view text);

// Takes the code points out of the font's character map, so the font lacks
// them rather than drawing them with a glyph that shows another character.
void leave_out(BitmapFont& font, const std::vector<char32_t>& code_points);

// Draws `code_point` in `font` with the glyph `source` gives it; the two
// fonts' glyphs must be the same size.
common::Result<void> take_glyph(BitmapFont& font, const BitmapFont& source, char32_t code_point);

// Builds the TrueType file; `family` becomes the font's family name.
common::Result<std::vector<std::uint8_t>> build_ttf(const BitmapFont& font,
                                                    std::string_view family);

}  // namespace vozorode::fontgen
