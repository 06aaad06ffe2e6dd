/*
 * Reads PSF1 and PSF2 console fonts into a BitmapFont of one-byte pixels plus a code point map,
 * lets callers edit that map, and writes a TrueType file from it. parse_psf picks the parser by
 * magic number. Both parsers share read_glyphs for the bitmaps and add_code_point for the Unicode
 * table. build_ttf checks the font and turns each glyph into rectangle contours through
 * pixel_rects and outline. It fills the other tables with the big-endian Writer and lays them out
 * behind a directory with checksums. File glyph ids are the bitmap index plus one, glyph 0 being
 * an empty .notdef.
 */
#include "fontgen/psf_to_ttf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>

namespace vozorode::fontgen {

namespace {

// PSF2's magic is read as a little-endian 32-bit word at byte 0; the flag says a Unicode table
// follows the bitmaps.
constexpr std::uint32_t kPsf2Magic = 0x864ab572;
constexpr std::uint32_t kPsf2HasUnicodeTable = 0x01;
// PSF1 mode bits: 512 glyphs instead of 256, a Unicode table, and a table with sequences; either
// table bit makes the parser read a table.
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;
constexpr std::uint8_t kPsf1ModeSeq = 0x04;
// Outline coordinates are 16-bit, so a glyph edge must stay below 32768 units.
constexpr int kMaxPixels = 128;
// With the added .notdef the glyph count still fits cmap's and maxp's 16-bit fields.
constexpr std::uint32_t kMaxGlyphs = 65534;

// Little-endian, as PSF2 headers are; the caller must make sure four bytes exist at `at`.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

void add_code_point(BitmapFont& font, char32_t code_point, std::uint32_t glyph) {
    // emplace leaves an existing entry untouched, so the first glyph listed for a code point keeps
    // it.
    font.code_points.emplace(code_point, glyph);
}

// Unpacks `count` glyphs of `glyph_size` bytes starting at `offset`. Each row takes whole bytes
// with the leftmost pixel in the high bit, and bytes past the last row are ignored.
common::Result<void> read_glyphs(BitmapFont& font, const std::vector<std::uint8_t>& bytes,
                                 std::size_t offset, std::uint32_t count, std::size_t glyph_size) {
    if (font.width < 1 || font.height < 1 || font.width > kMaxPixels || font.height > kMaxPixels)
        return common::unexpected(fmt::format("glyph size {}x{} is outside 1..{} pixels",
                                              font.width, font.height, kMaxPixels));
    if (count == 0 || count > kMaxGlyphs)
        return common::unexpected(
            fmt::format("glyph count {} is outside 1..{}", count, kMaxGlyphs));
    // Rows round up to whole bytes: a 12-pixel width takes (12 + 7) / 8 = 2 bytes a row.
    const std::size_t row_bytes = (static_cast<std::size_t>(font.width) + 7) / 8;
    if (glyph_size < row_bytes * static_cast<std::size_t>(font.height))
        return common::unexpected(fmt::format("{} bytes a glyph cannot hold {}x{} pixels",
                                              glyph_size, font.width, font.height));
    // Dividing the bytes left by glyph_size, rather than multiplying count by it, keeps this size
    // test from overflowing.
    if (offset > bytes.size() || (bytes.size() - offset) / glyph_size < count)
        return common::unexpected(fmt::format(
            "the file ends inside the glyph bitmaps ({} glyphs of {} bytes)", count, glyph_size));
    font.glyphs.resize(count);
    for (std::uint32_t g = 0; g < count; ++g) {
        const std::uint8_t* source = bytes.data() + offset + g * glyph_size;
        auto& pixels = font.glyphs[g];
        pixels.resize(static_cast<std::size_t>(font.width) * font.height);
        for (int y = 0; y < font.height; ++y)
            for (int x = 0; x < font.width; ++x)
                pixels[static_cast<std::size_t>(y) * font.width + x] =
                    (source[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
    }
    return {};
}

common::Result<BitmapFont> parse_psf1(const std::vector<std::uint8_t>& bytes) {
    BitmapFont font;
    // Byte 2 is the mode and byte 3 the glyph height. Glyphs are always 8 pixels wide, so each row
    // is one byte and a glyph takes height bytes.
    const std::uint8_t mode = bytes[2];
    font.width = 8;
    font.height = bytes[3];
    const std::uint32_t count = (mode & kPsf1Mode512) ? 512 : 256;
    if (auto read = read_glyphs(font, bytes, 4, count, font.height); !read)
        return common::unexpected(read.error());
    // Without a table, glyph g is used for code point g.
    if (!(mode & (kPsf1ModeHasTable | kPsf1ModeSeq))) {
        for (std::uint32_t g = 0; g < count; ++g) add_code_point(font, g, g);
        return font;
    }
    // The table follows the 4-byte header and the bitmaps.
    std::size_t at = 4 + static_cast<std::size_t>(count) * font.height;
    for (std::uint32_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at + 2 > bytes.size())
                return common::unexpected(
                    fmt::format("the Unicode table ends inside the entry of glyph {}", g));
            // Units are 16-bit little-endian; 0xFFFF ends a glyph's entry and 0xFFFE starts its
            // sequences, which run to that end.
            const char32_t unit = bytes[at] | bytes[at + 1] << 8;
            at += 2;
            if (unit == 0xFFFF) break;
            // The 0xFFFE marker itself counts as in a sequence, so it is never added as a code
            // point.
            if (unit == 0xFFFE) in_sequence = true;
            // Sequences (a base and combining marks) have no place in a cmap.
            if (!in_sequence) add_code_point(font, unit, g);
        }
    }
    return font;
}

common::Result<BitmapFont> parse_psf2(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 32) return common::unexpected(std::string("the PSF2 header is cut short"));
    BitmapFont font;
    // The header is a run of little-endian 32-bit words: header size, flags, glyph count, bytes a
    // glyph, height and width.
    const std::uint32_t header_size = le32(bytes, 8);
    const std::uint32_t flags = le32(bytes, 12);
    const std::uint32_t count = le32(bytes, 16);
    const std::uint32_t glyph_size = le32(bytes, 20);
    const std::uint32_t height = le32(bytes, 24);
    const std::uint32_t width = le32(bytes, 28);
    // The bitmaps start at header_size, so it must cover the 32 fixed bytes and lie within the
    // file.
    if (header_size < 32 || header_size > bytes.size())
        return common::unexpected(fmt::format("header size {} is invalid", header_size));
    // Checked before the casts to int so that a huge unsigned value cannot turn negative;
    // read_glyphs then rejects sizes of 0.
    if (width > kMaxPixels || height > kMaxPixels)
        return common::unexpected(
            fmt::format("glyph size {}x{} is outside 1..{} pixels", width, height, kMaxPixels));
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    // Zero is refused before read_glyphs, which divides by glyph_size.
    if (glyph_size == 0) return common::unexpected(std::string("glyph size is 0 bytes"));
    if (auto read = read_glyphs(font, bytes, header_size, count, glyph_size); !read)
        return common::unexpected(read.error());
    if (!(flags & kPsf2HasUnicodeTable)) {
        for (std::uint32_t g = 0; g < count; ++g) add_code_point(font, g, g);
        return font;
    }
    // The table follows the bitmaps, which read_glyphs has already checked fit in the file.
    std::size_t at = header_size + static_cast<std::size_t>(count) * glyph_size;
    for (std::uint32_t g = 0; g < count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at >= bytes.size())
                return common::unexpected(
                    fmt::format("the Unicode table ends inside the entry of glyph {}", g));
            // Each entry is UTF-8 text ended by 0xFF; 0xFE starts the sequences, which run up to
            // that 0xFF.
            const std::uint8_t lead = bytes[at];
            if (lead == 0xFF) {
                ++at;
                break;
            }
            if (lead == 0xFE) {
                in_sequence = true;
                ++at;
                continue;
            }
            // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
            // 11110xxx is 4. Anything else, a continuation byte included, is rejected.
            const int length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
            if (length == 0 || at + length > bytes.size())
                return common::unexpected(
                    fmt::format("invalid UTF-8 in the Unicode table at byte {}", at));
            // 0x7F >> length keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3
            // for four. For CE 93 this gives (0x0E << 6) | 0x13 = U+0393.
            char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
            for (int i = 1; i < length; ++i) {
                if ((bytes[at + i] & 0xC0) != 0x80)
                    return common::unexpected(
                        fmt::format("invalid UTF-8 in the Unicode table at byte {}", at));
                code_point = code_point << 6 | (bytes[at + i] & 0x3F);
            }
            at += length;
            if (!in_sequence) add_code_point(font, code_point, g);
        }
    }
    return font;
}

// Appends numbers in big-endian order, as TrueType stores them; every table in the file is built
// with it.
class Writer {
  public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    // Negative values are stored as 16-bit two's complement: −128 becomes 0xFF80.
    void i16(int v) { u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void tag(std::string_view t) {
        for (char c : t) u8(static_cast<std::uint8_t>(c));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void pad4() {
        while (bytes.size() % 4) u8(0);
    }
    // Overwrites four bytes already written, so at + 3 must lie inside bytes.
    void put_u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<std::uint8_t> bytes;
};

// TrueType table checksum: the data summed as big-endian 32-bit words with wraparound, the last
// word padded with zero bytes.
std::uint32_t checksum(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < length ? b[from + i + k] : 0);
        sum += word;
    }
    return sum;
}

struct Rect {
    int x0, x1, y0, y1;  // pixels, rows counted from the top, half-open
};

// Each row's runs of set pixels, then runs stacked with the same span in the
// rows below merged, so a vertical stroke is one rectangle.
std::vector<Rect> pixel_rects(const std::vector<std::uint8_t>& pixels, int width, int height) {
    std::vector<Rect> done;
    std::vector<Rect> open;
    std::vector<Rect> next;
    // The extra pass at y == height finds no runs, so every rectangle still open is moved to done.
    for (int y = 0; y <= height; ++y) {
        next.clear();
        if (y < height) {
            for (int x = 0; x < width;) {
                if (!pixels[static_cast<std::size_t>(y) * width + x]) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < width && pixels[static_cast<std::size_t>(y) * width + end]) ++end;
                next.push_back({x, end, y, y + 1});
                x = end;
            }
        }
        // An open rectangle continues when the new row has a run with exactly its span: the run
        // takes over the rectangle's top, and the old entry is dropped. Runs in one row never
        // overlap, so at most one matches. A stroke in columns 3 and 4 over rows 2..9 ends as
        // Rect{3, 5, 2, 10}.
        for (const Rect& r : open) {
            auto same = std::find_if(next.begin(), next.end(),
                                     [&](const Rect& n) { return n.x0 == r.x0 && n.x1 == r.x1; });
            if (same != next.end())
                same->y0 = r.y0;
            else
                done.push_back(r);
        }
        // Runs that continued nothing above start new rectangles, since next becomes the open set.
        open.swap(next);
    }
    return done;
}

struct Outline {
    std::vector<std::uint8_t> glyf;
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    int points = 0, contours = 0;
};

// Writes a simple glyf record with one four-point contour a rectangle, in font units, with y
// measured up from the baseline under row ascent − 1. A blank glyph returns an empty record and an
// all-zero box.
Outline outline(const std::vector<std::uint8_t>& pixels, int width, int height, int ascent) {
    Outline out;
    const auto rects = pixel_rects(pixels, width, height);
    if (rects.empty()) return out;
    out.x_min = out.y_min = std::numeric_limits<int>::max();
    out.x_max = out.y_max = std::numeric_limits<int>::min();
    for (const Rect& r : rects) {
        out.x_min = std::min(out.x_min, r.x0 * kUnitsPerPixel);
        out.x_max = std::max(out.x_max, r.x1 * kUnitsPerPixel);
        // Row y lies ascent − y pixels above the baseline; with ascent 12, row 11's bottom edge
        // (y1 = 12) sits at 0.
        out.y_min = std::min(out.y_min, (ascent - r.y1) * kUnitsPerPixel);
        out.y_max = std::max(out.y_max, (ascent - r.y0) * kUnitsPerPixel);
    }
    out.contours = static_cast<int>(rects.size());
    out.points = out.contours * 4;
    Writer w;
    w.i16(out.contours);
    w.i16(out.x_min);
    w.i16(out.y_min);
    w.i16(out.x_max);
    w.i16(out.y_max);
    // Each contour's last point index: 3, 7, 11 and so on.
    for (int c = 0; c < out.contours; ++c) w.u16(c * 4 + 3);
    w.u16(0);                                         // no instructions
    // Flag 0x01 is on-curve with the short and same bits clear, so every x and y below is a signed
    // 16-bit delta.
    for (int p = 0; p < out.points; ++p) w.u8(0x01);  // on-curve, 16-bit deltas
    std::vector<std::array<int, 2>> points;
    points.reserve(out.points);
    for (const Rect& r : rects) {
        // Clockwise with y up, as TrueType wants filled contours.
        const int left = r.x0 * kUnitsPerPixel, right = r.x1 * kUnitsPerPixel;
        const int top = (ascent - r.y0) * kUnitsPerPixel, bottom = (ascent - r.y1) * kUnitsPerPixel;
        // Top-left, top-right, bottom-right, bottom-left runs clockwise with y pointing up.
        points.push_back({left, top});
        points.push_back({right, top});
        points.push_back({right, bottom});
        points.push_back({left, bottom});
    }
    int last = 0;
    // Each coordinate is stored as the difference from the previous point, starting from 0, with
    // all x deltas before all y deltas.
    for (const auto& p : points) {
        w.i16(p[0] - last);
        last = p[0];
    }
    last = 0;
    for (const auto& p : points) {
        w.i16(p[1] - last);
        last = p[1];
    }
    out.glyf = std::move(w.bytes);
    return out;
}

// The baseline sits under the capital H (or A) when the font has one; otherwise
// a quarter of the cell (an eighth for short cells) hangs below it.
int find_ascent(const BitmapFont& font) {
    // Finds the lowest row holding any set pixel of "H", else of "A", and puts the baseline just
    // under it.
    for (char32_t probe : {U'H', U'A'}) {
        auto found = font.code_points.find(probe);
        if (found == font.code_points.end()) continue;
        const auto& pixels = font.glyphs[found->second];
        for (int y = font.height - 1; y >= 0; --y)
            for (int x = 0; x < font.width; ++x)
                if (pixels[static_cast<std::size_t>(y) * font.width + x]) return y + 1;
    }
    // Fallback examples: a 16-pixel cell gives 16 − 4 = 12, and an 8-pixel cell gives 8 − max(1,
    // 1) = 7.
    return font.height - (font.height >= 14 ? font.height / 4 : std::max(1, font.height / 8));
}

// Writes a format 4 cmap, in which each run of consecutive code points becomes a segment whose
// glyph ids are listed in glyphIdArray and reached through idRangeOffset.
std::vector<std::uint8_t> cmap_table(const std::map<char32_t, std::uint32_t>& glyph_of) {
    struct Segment {
        std::uint32_t start, end;
        std::vector<std::uint16_t> glyphs;
    };
    std::vector<Segment> segments;
    for (const auto& [code_point, glyph] : glyph_of) {
        // The map is ordered, so once a code point reaches 0xFFFF no later one fits format 4;
        // 0xFFFF itself is left to the closing segment.
        if (code_point >= 0xFFFF) break;
        // File glyph ids are shifted by one to make room for the .notdef.
        const auto id = static_cast<std::uint16_t>(glyph + 1);
        if (!segments.empty() && segments.back().end + 1 == code_point) {
            segments.back().end = code_point;
            segments.back().glyphs.push_back(id);
        } else {
            segments.push_back({code_point, code_point, {id}});
        }
    }
    // Format 4 must end with a segment for 0xFFFF; its idDelta of 1 and range offset of 0 map it
    // to glyph 0.
    segments.push_back({0xFFFF, 0xFFFF, {}});
    const std::size_t count = segments.size();
    Writer w;
    w.u16(0);  // version
    w.u16(1);  // one subtable
    w.u16(3);  // Windows
    w.u16(1);  // Unicode BMP
    // Offset of the single subtable: a 4-byte header plus one 8-byte encoding record.
    w.u32(12);
    const std::size_t subtable = w.bytes.size();
    w.u16(4);
    w.u16(0);  // length, set below
    w.u16(0);  // language
    w.u16(static_cast<std::uint32_t>(count * 2));
    int log2 = 0;
    while ((2u << log2) <= count) ++log2;
    const std::uint32_t search_range = 2u << log2;
    w.u16(search_range);
    w.u16(static_cast<std::uint32_t>(log2));
    w.u16(static_cast<std::uint32_t>(count * 2 - search_range));
    for (const auto& s : segments) w.u16(s.end);
    // The reserved pad word between endCode and startCode.
    w.u16(0);
    for (const auto& s : segments) w.u16(s.start);
    for (const auto& s : segments) w.u16(s.glyphs.empty() ? 1 : 0);  // 0xFFFF + 1 wraps to 0
    std::size_t array_index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (segments[i].glyphs.empty()) {
            w.u16(0);
            continue;
        }
        // idRangeOffset counts bytes from this word to the segment's first glyphIdArray entry:
        // count − i words to the array's start plus array_index entries into it. With 3 segments,
        // segment 0 gets 2 × 3 = 6.
        w.u16(static_cast<std::uint32_t>(2 * (count - i + array_index)));
        array_index += segments[i].glyphs.size();
    }
    for (const auto& s : segments)
        for (auto id : s.glyphs) w.u16(id);
    // The length runs from the subtable's format word to the end and is patched into the
    // placeholder at subtable + 2.
    const std::size_t length = w.bytes.size() - subtable;
    w.bytes[subtable + 2] = static_cast<std::uint8_t>(length >> 8);
    w.bytes[subtable + 3] = static_cast<std::uint8_t>(length);
    return w.bytes;
}

// Writes six Windows Unicode English names: family, "Regular", a unique name, the full name, the
// version and the PostScript name, which is the family with its spaces taken out.
std::vector<std::uint8_t> name_table(std::string_view family) {
    std::string postscript;
    for (char c : family)
        if (c != ' ') postscript += c;
    const std::array<std::pair<int, std::string>, 6> names = {{
        {1, std::string(family)},
        {2, "Regular"},
        {3, postscript + "-Regular"},
        {4, std::string(family)},
        {5, "Version 1.0"},
        {6, postscript},
    }};
    Writer strings;
    Writer w;
    w.u16(0);
    w.u16(static_cast<std::uint32_t>(names.size()));
    // String storage starts after the 6-byte header and the 12-byte records.
    w.u16(static_cast<std::uint32_t>(6 + 12 * names.size()));
    for (const auto& [id, text] : names) {
        w.u16(3);
        w.u16(1);
        w.u16(0x409);
        w.u16(static_cast<std::uint32_t>(id));
        w.u16(static_cast<std::uint32_t>(text.size() * 2));
        w.u16(static_cast<std::uint32_t>(strings.bytes.size()));
        // Each byte of the text becomes one UTF-16BE unit, and offsets count from the start of the
        // string storage.
        for (char c : text) strings.u16(static_cast<std::uint8_t>(c));
    }
    w.bytes.insert(w.bytes.end(), strings.bytes.begin(), strings.bytes.end());
    return w.bytes;
}

}  // namespace

common::Result<BitmapFont> parse_psf(const std::vector<std::uint8_t>& bytes) {
    // Both magic tests need four bytes, which also lets parse_psf1 read its mode and height bytes
    // without checking again.
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return parse_psf1(bytes);
    if (bytes.size() >= 4 && le32(bytes, 0) == kPsf2Magic) return parse_psf2(bytes);
    return common::unexpected(std::string("not a PSF font (no PSF1 or PSF2 magic number)"));
}

// Line numbers count every line, skipped ones included, so an error names the right line of the
// file. Text after the font file is the note and is ignored.
common::Result<std::vector<GlyphSource>> parse_glyph_sources(std::string_view text) {
    std::vector<GlyphSource> out;
    // The next word of `line`, taken off it.
    const auto next_word = [](std::string_view& line) {
        // On an all-blank line find_first_not_of gives npos, which is clamped to the length, so
        // the whole line is dropped and the word is empty.
        const std::size_t start = std::min(line.find_first_not_of(" \t\r"), line.size());
        line.remove_prefix(start);
        const std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
        line.remove_prefix(word.size());
        return word;
    };
    for (std::size_t number = 1; !text.empty(); ++number) {
        // The last line needs no newline, because min clamps end to the text's length.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::string_view word = next_word(line);
        if (word.empty() || word.starts_with('#')) continue;
        const std::string_view digits = word.substr(std::min<std::size_t>(2, word.size()));
        const bool well_formed =
            word.starts_with("U+") && digits.size() >= 4 && digits.size() <= 6 &&
            std::all_of(digits.begin(), digits.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        // At most six hex digits are accepted, so stoul cannot overflow, and the range check then
        // refuses values above U+10FFFF.
        const auto code_point =
            well_formed ? static_cast<char32_t>(std::stoul(std::string(digits), nullptr, 16)) : 0;
        if (!well_formed || code_point > 0x10FFFF)
            return common::unexpected(fmt::format(
                "line {}: \"{}\" is not a code point (U+ and 4 to 6 hexadecimal digits)", number,
                word));
        const std::string_view font_file = next_word(line);
        if (font_file.empty())
            return common::unexpected(
                fmt::format("line {}: {} names no font file (\"-\" when no font draws it right)",
                            number, word));
        // "-" becomes an empty file name, which main reads as no font drawing the character right.
        out.push_back({code_point, font_file == "-" ? std::string() : std::string(font_file)});
    }
    return out;
}

void leave_out(BitmapFont& font, const std::vector<char32_t>& code_points) {
    for (const char32_t c : code_points) font.code_points.erase(c);
}

// The glyph is appended rather than written over the font's own, so other code points sharing the
// old glyph keep it. The code point is remapped to the new index, replacing any earlier mapping.
common::Result<void> take_glyph(BitmapFont& font, const BitmapFont& source, char32_t code_point) {
    const auto found = source.code_points.find(code_point);
    if (found == source.code_points.end())
        return common::unexpected(
            fmt::format("no glyph for U+{:04X}", static_cast<std::uint32_t>(code_point)));
    if (source.width != font.width || source.height != font.height)
        return common::unexpected(fmt::format("glyphs of {}x{} pixels, not {}x{}", source.width,
                                              source.height, font.width, font.height));
    font.code_points[code_point] = static_cast<std::uint32_t>(font.glyphs.size());
    font.glyphs.push_back(source.glyphs.at(found->second));
    return {};
}

// BitmapFont is a plain struct that may have been filled or edited outside the parsers, so every
// limit is checked again here before building.
common::Result<std::vector<std::uint8_t>> build_ttf(const BitmapFont& font,
                                                    std::string_view family) {
    if (font.glyphs.empty() || font.glyphs.size() > kMaxGlyphs)
        return common::unexpected(fmt::format("{} glyphs cannot make a font", font.glyphs.size()));
    if (font.width < 1 || font.height < 1 || font.width > kMaxPixels || font.height > kMaxPixels)
        return common::unexpected(fmt::format("glyph size {}x{} is outside 1..{} pixels",
                                              font.width, font.height, kMaxPixels));
    for (const auto& pixels : font.glyphs)
        if (pixels.size() != static_cast<std::size_t>(font.width) * font.height)
            return common::unexpected(std::string("a glyph bitmap has the wrong size"));
    // Every mapped glyph index must exist, since glyf, hmtx and cmap are all built from these
    // indices.
    for (const auto& [code_point, glyph] : font.code_points)
        if (glyph >= font.glyphs.size())
            return common::unexpected(fmt::format("U+{:04X} maps to a missing glyph", +code_point));

    const int ascent = find_ascent(font);
    // For example, a 16-pixel font with ascent 12 has descent 4 and units_per_em 16 × 128 = 2048,
    // and at 8 pixels wide its advance is 1024.
    const int descent = font.height - ascent;
    const int units_per_em = font.height * kUnitsPerPixel;
    const int advance = font.width * kUnitsPerPixel;
    const std::uint32_t glyph_count = static_cast<std::uint32_t>(font.glyphs.size()) + 1;

    // Glyph 0 is the empty .notdef; glyph i + 1 is the bitmap's glyph i.
    Writer glyf;
    // loca holds each glyph's start offset plus one final end. The two zeros make glyph 0 an empty
    // range, and each glyph then pushes its own end.
    std::vector<std::uint32_t> loca{0, 0};
    std::vector<int> lsb{0};
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0, max_points = 0, max_contours = 0;
    bool any = false;
    for (const auto& pixels : font.glyphs) {
        Outline o = outline(pixels, font.width, font.height, ascent);
        glyf.bytes.insert(glyf.bytes.end(), o.glyf.begin(), o.glyf.end());
        // Each record is padded to four bytes so every offset in loca stays aligned.
        glyf.pad4();
        loca.push_back(static_cast<std::uint32_t>(glyf.bytes.size()));
        lsb.push_back(o.x_min);
        // Blank glyphs have zero-length records and stay out of the font's bounding box and
        // maxima.
        if (o.contours == 0) continue;
        x_min = any ? std::min(x_min, o.x_min) : o.x_min;
        y_min = any ? std::min(y_min, o.y_min) : o.y_min;
        x_max = any ? std::max(x_max, o.x_max) : o.x_max;
        y_max = any ? std::max(y_max, o.y_max) : o.y_max;
        any = true;
        max_points = std::max(max_points, o.points);
        max_contours = std::max(max_contours, o.contours);
    }

    Writer head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    // The table checksums are computed with zero in this field; the final value is patched in
    // later through head_offset.
    head.u32(0);  // checksum adjustment, set once the file is whole
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);  // baseline at 0, left bearing at 0, integer scaling
    head.u16(static_cast<std::uint32_t>(units_per_em));
    head.zeros(16);  // created, modified
    head.i16(x_min);
    head.i16(y_min);
    head.i16(x_max);
    head.i16(y_max);
    head.u16(0);
    // lowestRecPPEM is the bitmap height, the size at which font pixels meet the pixel grid
    // exactly.
    head.u16(static_cast<std::uint32_t>(font.height));
    head.i16(2);
    // 32-bit offsets, matching the u32 values written to loca.
    head.i16(1);  // 32-bit loca
    head.i16(0);

    Writer hhea;
    hhea.u32(0x00010000);
    hhea.i16(ascent * kUnitsPerPixel);
    hhea.i16(-descent * kUnitsPerPixel);
    hhea.i16(0);
    hhea.u16(static_cast<std::uint32_t>(advance));
    // Minimum bearings and the extent come from the union of all non-empty glyph boxes; every
    // glyph shares the same advance.
    hhea.i16(any ? x_min : 0);
    hhea.i16(any ? advance - x_max : 0);
    hhea.i16(x_max);
    hhea.i16(1);
    hhea.i16(0);
    hhea.i16(0);
    hhea.zeros(8);
    hhea.i16(0);
    // Every glyph has its own hmtx entry, so numberOfHMetrics equals the glyph count.
    hhea.u16(glyph_count);

    Writer maxp;
    maxp.u32(0x00010000);
    maxp.u16(glyph_count);
    maxp.u16(static_cast<std::uint32_t>(max_points));
    maxp.u16(static_cast<std::uint32_t>(max_contours));
    maxp.u16(0);
    maxp.u16(0);
    // maxZones is 2; the remaining version 1.0 fields are zero.
    maxp.u16(2);
    maxp.zeros(18);

    // The map is ordered, so begin and rbegin give the smallest and largest code points, capped to
    // 16 bits below.
    const char32_t first = font.code_points.empty() ? 0 : font.code_points.begin()->first;
    const char32_t last = font.code_points.empty() ? 0 : font.code_points.rbegin()->first;
    Writer os2;
    os2.u16(4);
    os2.i16(advance);
    os2.u16(400);
    os2.u16(5);
    os2.u16(0);  // installable
    // The eight subscript and superscript sizes and offsets are all half the em; the strikeout is
    // one pixel thick at a quarter of the em.
    for (int i = 0; i < 8; ++i) os2.i16(units_per_em / 2);
    os2.i16(kUnitsPerPixel);
    os2.i16(units_per_em / 4);
    os2.i16(0);
    os2.u8(2);  // panose: text and display
    os2.zeros(2);
    os2.u8(9);  // monospaced
    os2.zeros(6);
    os2.u32(1);  // Basic Latin
    os2.zeros(12);
    os2.tag("VZPF");
    os2.u16(0x0040);  // regular
    os2.u16(std::min<std::uint32_t>(first, 0xFFFF));
    os2.u16(std::min<std::uint32_t>(last, 0xFFFF));
    os2.i16(ascent * kUnitsPerPixel);
    os2.i16(-descent * kUnitsPerPixel);
    os2.i16(0);
    os2.u16(static_cast<std::uint32_t>(ascent * kUnitsPerPixel));
    os2.u16(static_cast<std::uint32_t>(descent * kUnitsPerPixel));
    os2.u32(1);  // Latin 1
    os2.u32(0);
    // The x-height is half the ascent and the cap height the full ascent; then the default
    // character 0, the break character space and a context of 1.
    os2.i16(ascent * kUnitsPerPixel / 2);
    os2.i16(ascent * kUnitsPerPixel);
    os2.u16(0);
    os2.u16(' ');
    os2.u16(1);

    Writer hmtx;
    // One full metric for every glyph, with lsb taken from each outline's x_min; glyph 0 and blank
    // glyphs get 0.
    for (std::uint32_t g = 0; g < glyph_count; ++g) {
        hmtx.u16(static_cast<std::uint32_t>(advance));
        hmtx.i16(lsb[g]);
    }

    Writer loca_table;
    for (auto offset : loca) loca_table.u32(offset);

    // FreeType hands fonts without any hinting program to its auto-hinter,
    // which moves the squares' edges onto its own zones. A one-instruction
    // control program (set the vectors to x, which nothing reads) keeps the
    // native interpreter, which leaves the on-grid outlines where they are.
    const std::vector<std::uint8_t> prep = {0x01};

    Writer post;
    // Version 3 carries no glyph names.
    post.u32(0x00030000);
    post.u32(0);
    post.i16(-kUnitsPerPixel);
    post.i16(kUnitsPerPixel);
    post.u32(1);  // fixed pitch
    post.zeros(16);

    // Tables are listed in ascending tag order, as the directory requires; uppercase "OS/2" sorts
    // before the lowercase tags.
    const std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> tables = {
        {"OS/2", os2.bytes},
        {"cmap", cmap_table(font.code_points)},
        {"glyf", glyf.bytes},
        {"head", head.bytes},
        {"hhea", hhea.bytes},
        {"hmtx", hmtx.bytes},
        {"loca", loca_table.bytes},
        {"maxp", maxp.bytes},
        {"name", name_table(family)},
        {"post", post.bytes},
        {"prep", prep},
    };
    for (const auto& table : tables)
        if (table.second.size() > std::numeric_limits<std::uint32_t>::max() / 2)
            return common::unexpected(std::string("the font is too large"));

    Writer out;
    const auto count = static_cast<std::uint32_t>(tables.size());
    // For 11 tables log2 = 3, giving searchRange 16 × 8 = 128, entrySelector 3 and rangeShift 11 ×
    // 16 − 128 = 48.
    int log2 = 0;
    while ((2u << log2) <= count) ++log2;
    out.u32(0x00010000);
    out.u16(count);
    out.u16(16u << log2);
    out.u16(static_cast<std::uint32_t>(log2));
    out.u16(count * 16 - (16u << log2));
    // Table data starts after the 12-byte header and the 16-byte directory entries, with each
    // table on a four-byte boundary.
    std::size_t offset = 12 + 16 * tables.size();
    std::size_t head_offset = 0;
    for (const auto& [tag, data] : tables) {
        out.tag(tag);
        out.u32(checksum(data, 0, data.size()));
        out.u32(static_cast<std::uint32_t>(offset));
        out.u32(static_cast<std::uint32_t>(data.size()));
        if (tag == "head") head_offset = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        out.bytes.insert(out.bytes.end(), table.second.begin(), table.second.end());
        out.pad4();
    }
    // checkSumAdjustment is 0xB1B0AFBA minus the checksum of the whole file, computed while the
    // field is still zero.
    out.put_u32(head_offset + 8, 0xB1B0AFBA - checksum(out.bytes, 0, out.bytes.size()));
    return std::move(out.bytes);
}

}  // namespace vozorode::fontgen
