/*
 * Tests turn PSF console fonts into TrueType and check the results through FreeType. They build
 * small PSF2 and PSF1 fonts by hand, run them through parse_psf and build_ttf, and render each
 * glyph back into a one-byte-a-pixel cell for comparison with the source bits. Other tests convert
 * the installed console fonts and the font made by the build, skipping when those files are
 * absent. The rest cover the glyph-source list format, take_glyph, and the refusal of broken or
 * inconsistent input.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "fontgen/psf_to_ttf.hpp"

namespace vozorode::fontgen {
namespace {

// An 8x8 "A" and a glyph with a hole, drawn as the PSF stores them.
constexpr std::uint8_t kLetterA[8] = {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00};
constexpr std::uint8_t kRing[8] = {0x00, 0x7E, 0x42, 0x5A, 0x42, 0x7E, 0x00, 0x00};

// Little-endian, as PSF2 header fields are stored.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF2 font with two 8x8 glyphs: "A" (also U+0391, and a sequence that must be
// ignored) and a ring at U+25CB.
std::vector<std::uint8_t> small_psf2() {
    std::vector<std::uint8_t> out;
    // PSF2 header fields in order: magic, version, header size 32, flags 1 (a Unicode table
    // follows), 2 glyphs, 8 bytes a glyph, height 8, width 8. The bitmaps then start at byte 32,
    // and the table starts at byte 48.
    for (std::uint32_t v : {0x864ab572u, 0u, 32u, 1u, 2u, 8u, 8u, 8u}) put_le32(out, v);
    out.insert(out.end(), std::begin(kLetterA), std::end(kLetterA));
    out.insert(out.end(), std::begin(kRing), std::end(kRing));
    // Each glyph's table entry is UTF-8 and ends at 0xFF. Code points after 0xFE form a sequence,
    // which parse_psf must not map.
    for (std::uint8_t b : {0x41, 0xCE, 0x91, 0xFE, 0x42, 0xCC, 0x81, 0xFF}) out.push_back(b);
    for (std::uint8_t b : {0xE2, 0x97, 0x8B, 0xFF}) out.push_back(b);
    return out;
}

// The same glyphs as a PSF1 file with a UCS-2 table.
std::vector<std::uint8_t> small_psf1() {
    // PSF1 magic, then mode 2 (a Unicode table follows, and 256 glyphs since bit 0 is clear), then
    // 8 bytes a glyph, which gives 8 rows.
    std::vector<std::uint8_t> out = {0x36, 0x04, 0x02, 8};
    for (int g = 0; g < 256; ++g) {
        // Glyphs 2 to 255 are blank so that the count of 256 is filled.
        const std::uint8_t* rows = g == 0 ? kLetterA : g == 1 ? kRing : nullptr;
        for (int y = 0; y < 8; ++y) out.push_back(rows ? rows[y] : 0);
    }
    for (int g = 0; g < 256; ++g) {
        // The filler glyphs get private-use code points so that each table entry holds one UCS-2
        // value.
        const std::uint32_t code = g == 0 ? 0x41 : g == 1 ? 0x25CB : 0xE000 + g;
        out.push_back(static_cast<std::uint8_t>(code));
        out.push_back(static_cast<std::uint8_t>(code >> 8));
        // 0xFFFF ends a glyph's entry in a PSF1 table.
        out.push_back(0xFF);
        out.push_back(0xFF);
    }
    return out;
}

// Owns a FreeType library and a face opened on a private copy of the font bytes. FreeType reads a
// memory face in place, so the bytes must outlive face_.
class FreeTypeFace {
  public:
    explicit FreeTypeFace(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {
        // On failure face_ stays null, and tests check face() before using it.
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0,
                               &face_) != 0)
            face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FT_Face face() const { return face_; }

    // The glyph drawn at `height` pixels per em into a width x height cell whose
    // top is the ascent: one byte a pixel.
    std::vector<std::uint8_t> cell(char32_t code_point, int ascent, int width = 8,
                                   int height = 8) const {
        // Each failure below returns an empty vector instead of this cell, so a comparison with an
        // 8x8 expected cell fails rather than crashing.
        std::vector<std::uint8_t> cell(static_cast<std::size_t>(width) * height, 0);
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(height)) != 0) return {};
        // FT_LOAD_RENDER gives an 8-bit grey bitmap. Outlines on whole pixels render to 0 or 255
        // with no partial coverage.
        if (FT_Load_Char(face_, code_point, FT_LOAD_RENDER) != 0) return {};
        const FT_GlyphSlot slot = face_->glyph;
        for (unsigned y = 0; y < slot->bitmap.rows; ++y)
            for (unsigned x = 0; x < slot->bitmap.width; ++x) {
                const int cx = slot->bitmap_left + static_cast<int>(x);
                // bitmap_top is how far the top bitmap row sits above the baseline. For the test
                // "A" with ascent 7, ink covers rows 0 to 6, so bitmap_top is 7 and cy runs from
                // 0.
                const int cy = ascent - slot->bitmap_top + static_cast<int>(y);
                // Any ink outside the cell means the glyph is misplaced, which is reported as a
                // failed render.
                if (cx < 0 || cx >= width || cy < 0 || cy >= height) return {};
                cell[static_cast<std::size_t>(cy) * width + cx] =
                    slot->bitmap.buffer[y * static_cast<unsigned>(slot->bitmap.pitch) + x];
            }
        return cell;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::vector<std::uint8_t> expected_cell(const std::uint8_t (&rows)[8]) {
    std::vector<std::uint8_t> cell(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) cell[y * 8 + x] = (rows[y] >> (7 - x)) & 1 ? 255 : 0;
    return cell;
}

TEST(PsfToTtf, GlyphsRasteriseToTheSourcePixelsAtTheNativeSize) {
    // Both formats carry the same glyphs, so they must give identical results.
    for (const auto& psf : {small_psf2(), small_psf1()}) {
        auto font = parse_psf(psf);
        ASSERT_TRUE(font) << font.error();
        auto ttf = build_ttf(*font, "Test Pixels");
        ASSERT_TRUE(ttf) << ttf.error();
        FreeTypeFace face(*ttf);
        ASSERT_NE(face.face(), nullptr);
        EXPECT_STREQ(face.face()->family_name, "Test Pixels");
        EXPECT_TRUE(FT_IS_SCALABLE(face.face()));
        EXPECT_TRUE(FT_IS_FIXED_WIDTH(face.face()));
        // The bottom of "A" (row 6) sits on the baseline: seven rows above it.
        EXPECT_EQ(face.cell(U'A', 7), expected_cell(kLetterA));
        EXPECT_EQ(face.cell(U'\u25CB', 7), expected_cell(kRing));
        // advance.x is in 26.6 fixed point, so 8 * 64 is 8 pixels. It belongs to the glyph loaded
        // last, the ring.
        EXPECT_EQ(face.face()->glyph->advance.x, 8 * 64);
        // Index 0 is the missing-glyph index. "B" appears only inside the ignored sequence, so it
        // must not be mapped.
        EXPECT_EQ(FT_Get_Char_Index(face.face(), U'B'), 0u);
    }
}

std::vector<std::uint8_t> read_gzip(const std::string& path) {
    std::vector<std::uint8_t> out;
    // zlib also reads files that are not compressed. A missing file gives an empty result, which
    // the caller treats as a skip.
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return out;
    std::uint8_t buffer[4096];
    int got = 0;
    // gzread returns 0 at the end and -1 on error. Either ends the loop, so a read error leaves
    // what was read so far.
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    gzclose(in);
    return out;
}

// The console fonts the player's two pixel families are made from.
TEST(PsfToTtf, DebianConsoleFontsConvertPixelForPixel) {
    for (const char* name : {"Uni2-VGA8.psf.gz", "Uni2-VGA16.psf.gz"}) {
        const auto psf = read_gzip(std::string("/usr/share/consolefonts/") + name);
        if (psf.empty()) GTEST_SKIP() << name << " is missing (console-setup-linux)";
        auto font = parse_psf(psf);
        ASSERT_TRUE(font) << name << ": " << font.error();
        auto ttf = build_ttf(*font, "Console");
        ASSERT_TRUE(ttf) << ttf.error();
        FreeTypeFace face(*ttf);
        ASSERT_NE(face.face(), nullptr);
        // The ascender in font units divided by kUnitsPerPixel gives the rows above the baseline,
        // which is where the cell's top goes.
        const int ascent = face.face()->ascender / kUnitsPerPixel;
        for (char32_t c : {U'A', U'g', U'@', U'\u00E9', U'\u2592', U'\u2588'})
            ASSERT_TRUE(font->code_points.count(c))
                << name << " maps U+" << std::hex << static_cast<std::uint32_t>(c);
        // Every glyph, once, through the first code point that reaches it.
        std::vector<bool> seen(font->glyphs.size());
        for (const auto& [c, glyph] : font->code_points) {
            // Code points above U+FFFF are skipped. seen makes each glyph checked once even when
            // several code points share it.
            if (c > 0xFFFF || seen[glyph]) continue;
            seen[glyph] = true;
            std::vector<std::uint8_t> expected;
            // Glyph pixels times 255 must equal the rendered grey. A pixel of 1 becomes 255, so a
            // source stored as 0 or 1 is exactly the solid render.
            for (std::uint8_t pixel : font->glyphs[glyph]) expected.push_back(pixel * 255);
            ASSERT_EQ(face.cell(c, ascent, font->width, font->height), expected)
                << name << " U+" << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default font as the build made it: each letter is drawn with its own
// glyph, taken from another console font where the source's shows another
// character (Г, П, Ф, Ķ, ķ, π), and a letter no 8x8 font draws right is not
// in the font at all.
TEST(PsfToTtf, DefaultFontDrawsEachLetterWithItsOwnGlyph) {
    const auto ttf = read_file(std::string(::vz_test_paths::build_root) + "/fonts/IBM-EGA-8x8.ttf");
    if (ttf.empty()) GTEST_SKIP() << "IBM-EGA-8x8.ttf was not made (console-setup-linux missing)";
    FreeTypeFace face(ttf);
    ASSERT_NE(face.face(), nullptr);
    const int ascent = face.face()->ascender / kUnitsPerPixel;
    struct Letter {
        char32_t code_point;
        std::uint8_t rows[8];
    };
    const Letter letters[] = {
        {U'A', {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},
        {U'g', {0x00, 0x00, 0x76, 0xCC, 0xCC, 0x7C, 0x0C, 0xF8}},
        {U'\u00E9', {0x0C, 0x18, 0x7C, 0xC6, 0xFE, 0xC0, 0x7C, 0x00}},  // é
        {U'\u0411', {0xFC, 0xC0, 0xC0, 0xFC, 0xC6, 0xC6, 0xFC, 0x00}},  // Б
        {U'\u0416', {0xD6, 0xD6, 0x7C, 0x10, 0x7C, 0xD6, 0xD6, 0x00}},  // Ж
        {U'\u042F', {0x7E, 0xC6, 0xC6, 0x7E, 0x36, 0xE6, 0xC6, 0x00}},  // Я
        {U'\u0434', {0x00, 0x00, 0x3C, 0x6C, 0x6C, 0x6C, 0xFE, 0xC6}},  // д
        {U'\u0413', {0xFE, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x00}},  // Г
        {U'\u041F', {0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x00}},  // П
        {U'\u0424', {0x10, 0x7C, 0xD6, 0xD6, 0xD6, 0x7C, 0x10, 0x10}},  // Ф
        {U'\u0136', {0xC6, 0xCC, 0xF8, 0xD8, 0xCC, 0xC6, 0x0C, 0x38}},  // Ķ
        {U'\u0137', {0x00, 0xE0, 0x66, 0x6C, 0x78, 0x6C, 0xE6, 0x1C}},  // ķ
        {U'\u0391', {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},  // Α, as A
        {U'\u03BC', {0x00, 0x00, 0x66, 0x66, 0x66, 0x66, 0x7C, 0xC0}},  // μ
        {U'\u03C0', {0x00, 0x00, 0x00, 0xFE, 0x6C, 0x6C, 0x6C, 0x6C}},  // π
        {U'\u251C', {0x18, 0x18, 0x18, 0x18, 0x1F, 0x18, 0x18, 0x18}},  // ├
        {U'\u2500', {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},  // ─
        {U'\u253C', {0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18}},  // ┼
        {U'\u2591', {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},  // ░
    };
    // Each row table is what that code point must render as, at ascent rows above the baseline.
    for (const Letter& letter : letters)
        EXPECT_EQ(face.cell(letter.code_point, ascent), expected_cell(letter.rows))
            << "U+" << std::hex << static_cast<std::uint32_t>(letter.code_point);

    // Drawn as ├, ╨, ® and other shapes by every 8x8 console font.
    const std::u32string wrong_everywhere = U"ΓΔΠΦΩα™Ń";
    // The lambda runs at once and turns the list file into the text for parse_glyph_sources. A
    // missing file reads as empty.
    const auto listed = parse_glyph_sources([] {
        const auto bytes =
            read_file(std::string(::vz_test_paths::test_dir) + "/data/Uni2-VGA8-wrong-glyphs.txt");
        return std::string(bytes.begin(), bytes.end());
    }());
    ASSERT_TRUE(listed) << listed.error();
    std::vector<char32_t> absent(wrong_everywhere.begin(), wrong_everywhere.end());
    // An entry with no font file is a letter no source draws right, so it must be left out of the
    // font.
    for (const GlyphSource& source : *listed)
        if (source.font_file.empty()) absent.push_back(source.code_point);
    for (const char32_t c : absent)
        EXPECT_EQ(FT_Get_Char_Index(face.face(), c), 0u)
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
}

TEST(PsfToTtf, GlyphSourceListsHoldOneCodePointALine) {
    const auto list = parse_glyph_sources(
        "# a comment\n\nU+0393  -  \xCE\x93  drawn as \xE2\x94\x9C\n  U+1F600\tOther.psf.gz\r\n"
        "U+10FFFF A.psf note\n");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(*list, (std::vector<GlyphSource>{
                         {0x393, ""}, {0x1F600, "Other.psf.gz"}, {0x10FFFF, "A.psf"}}));
    struct Case {
        const char* text;
        const char* error;
    };
    // Code points are refused with three hex digits, a lowercase "u+", a non-hex digit, seven
    // digits, or a value past U+10FFFF. A line without a font file is refused too. Line numbers
    // count comment and blank lines.
    for (const Case& c : {
             Case{"U+393 -\n", "line 1: \"U+393\" is not a code point"},
             Case{"# fine\nu+0393 -\n", "line 2: \"u+0393\""},
             Case{"U+0393 -\n\nU+03G3 - x\n", "line 3: \"U+03G3\""},
             Case{"U+110000 -\n", "line 1: \"U+110000\""},
             Case{"U+1234567 -\n", "line 1: \"U+1234567\""},
             Case{"Γ U+0393 -\n", "line 1: \"Γ\""},
             Case{"U+0393 -\nU+0394\n", "line 2: U+0394 names no font file"},
             Case{"U+0394 \t\r\n", "line 1: U+0394 names no font file"},
         }) {
        const auto refused = parse_glyph_sources(c.text);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_NE(refused.error().find(c.error), std::string::npos) << refused.error();
    }
}

// A glyph taken from another font is drawn with that font's pixels, for the
// code point only; a font that lacks it, or whose glyphs are another size,
// gives none.
TEST(PsfToTtf, TakenGlyphIsTheOtherFontsOwn) {
    auto font = parse_psf(small_psf2());
    auto other = parse_psf(small_psf1());
    ASSERT_TRUE(font && other);
    // Α shares the glyph of A in one font and is a ring in the other.
    other->code_points[U'\u0391'] = 1;
    ASSERT_TRUE(take_glyph(*font, *other, U'\u0391'));
    auto ttf = build_ttf(*font, "Test Pixels");
    ASSERT_TRUE(ttf) << ttf.error();
    FreeTypeFace face(*ttf);
    ASSERT_NE(face.face(), nullptr);
    // Α now draws the ring while A keeps its own glyph, so the taking changed only that code
    // point's mapping.
    EXPECT_EQ(face.cell(U'\u0391', 7), expected_cell(kRing));
    EXPECT_EQ(face.cell(U'A', 7), expected_cell(kLetterA));

    const auto lacking = take_glyph(*font, *other, U'B');
    ASSERT_FALSE(lacking);
    EXPECT_EQ(lacking.error(), "no glyph for U+0042");
    auto tall = *other;
    // Only the height field changes. The size check must reject the font on its declared size
    // before any bitmap is read.
    tall.height = 16;
    const auto resized = take_glyph(*font, tall, U'\u0391');
    ASSERT_FALSE(resized);
    EXPECT_EQ(resized.error(), "glyphs of 8x16 pixels, not 8x8");
}

TEST(PsfToTtf, UnicodeTableMapsEveryCodePointAndSkipsSequences) {
    auto font = parse_psf(small_psf2());
    ASSERT_TRUE(font);
    // Glyph 0 is reached by two code points. The sequence in its entry adds nothing.
    const std::map<char32_t, std::uint32_t> expected = {{U'A', 0}, {0x391, 0}, {0x25CB, 1}};
    EXPECT_EQ(font->code_points, expected);
    auto ttf = build_ttf(*font, "Test Pixels");
    ASSERT_TRUE(ttf);
    FreeTypeFace face(*ttf);
    ASSERT_NE(face.face(), nullptr);
    // Both code points reach the same TrueType glyph.
    EXPECT_EQ(FT_Get_Char_Index(face.face(), 0x391), FT_Get_Char_Index(face.face(), U'A'));
    EXPECT_NE(FT_Get_Char_Index(face.face(), U'A'), 0u);
}

TEST(PsfToTtf, BrokenFilesAreRefusedWithTheReason) {
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    auto patched = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The PSF2 header takes bytes 0 to 31, glyphs take 32 to 47, and glyph 0's entry takes 48 to
    // 55. A cut at 56 leaves glyph 1 with no entry. Patching byte 48 to 0xC3 puts a lead byte
    // before another lead byte, 0xCE, which makes the UTF-8 invalid.
    const std::vector<Case> cases = {
        {{}, "not a PSF font"},
        {{'P', 'K', 3, 4, 0, 0}, "not a PSF font"},
        {cut(small_psf2(), 20), "the PSF2 header is cut short"},
        {cut(small_psf2(), 40), "the file ends inside the glyph bitmaps"},
        {cut(small_psf2(), 49), "the Unicode table ends inside the entry of glyph 0"},
        {cut(small_psf2(), 56), "the Unicode table ends inside the entry of glyph 1"},
        {patched(small_psf2(), 48, 0xC3), "invalid UTF-8 in the Unicode table"},
        {patched(small_psf2(), 8, 200), "header size 200 is invalid"},
        {patched(small_psf2(), 16, 0), "glyph count 0 is outside"},
        {patched(small_psf2(), 28, 0), "glyph size 0x8 is outside"},
        {patched(small_psf2(), 20, 0), "glyph size is 0 bytes"},
        {patched(small_psf2(), 20, 4), "4 bytes a glyph cannot hold 8x8 pixels"},
        {cut(small_psf1(), 100), "the file ends inside the glyph bitmaps"},
        {cut(small_psf1(), 4 + 256 * 8 + 3), "the Unicode table ends inside the entry of glyph 0"},
        {patched(small_psf1(), 3, 0), "glyph size 8x0 is outside"},
    };
    for (const auto& c : cases) {
        auto font = parse_psf(c.bytes);
        ASSERT_FALSE(font) << c.error;
        EXPECT_NE(font.error().find(c.error), std::string::npos) << font.error();
    }
}

TEST(PsfToTtf, InconsistentBitmapFontIsRefused) {
    auto font = parse_psf(small_psf2());
    ASSERT_TRUE(font);
    auto bad_map = *font;
    // Glyph 7 is past the two glyphs the font holds.
    bad_map.code_points[U'Z'] = 7;
    EXPECT_FALSE(build_ttf(bad_map, "X"));
    auto bad_glyph = *font;
    // Glyph 1 is now one pixel short of width times height.
    bad_glyph.glyphs[1].pop_back();
    EXPECT_FALSE(build_ttf(bad_glyph, "X"));
    // A default font has no glyphs or size and must be refused as well.
    EXPECT_FALSE(build_ttf(BitmapFont{}, "X"));
}

}  // namespace
}  // namespace vozorode::fontgen
