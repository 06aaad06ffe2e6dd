// psf_to_ttf INPUT OUTPUT FAMILY [WRONG_GLYPHS]: INPUT is a PSF font, plain or
// gzip-compressed as Debian ships them; OUTPUT is written whole or not at all;
// WRONG_GLYPHS lists the code points whose glyph in INPUT is another
// character's, each with the font in INPUT's folder that draws it right.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fontgen/psf_to_ttf.hpp"

namespace {

// Caps the decompressed input at 16 MiB, so a small gzip file cannot grow in memory without bound.
constexpr std::size_t kMaxInputBytes = 16u * 1024u * 1024u;

// gzread also passes through files that are not gzip-compressed, so one path serves both plain and
// .gz fonts. Reading stops once the buffer passes the limit, and that case returns false.
bool read_maybe_gzipped(const char* path, std::vector<std::uint8_t>& out) {
    gzFile in = gzopen(path, "rb");
    if (!in) return false;
    std::uint8_t buffer[65536];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) {
        out.insert(out.end(), buffer, buffer + got);
        if (out.size() > kMaxInputBytes) break;
    }
    // got is 0 only at the end of the data; a negative value is a read or decompression error.
    const bool ok = got == 0 && out.size() <= kMaxInputBytes;
    gzclose(in);
    return ok;
}

common::Result<vozorode::fontgen::BitmapFont> read_font(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (!read_maybe_gzipped(path, bytes))
        return common::unexpected(
            std::string("cannot read the file (missing, unreadable, broken gzip or too large)"));
    return vozorode::fontgen::parse_psf(bytes);
}

int fail(const char* path, const std::string& what) {
    std::fprintf(stderr, "psf_to_ttf: %s: %s\n", path, what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fontgen = vozorode::fontgen;
    // A wrong argument count exits with 2; every other failure goes through fail and exits with 1.
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: psf_to_ttf INPUT.psf[.gz] OUTPUT.ttf FAMILY [WRONG_GLYPHS.txt]\n");
        return 2;
    }
    auto font = read_font(argv[1]);
    if (!font) return fail(argv[1], font.error());
    if (argc == 5) {
        std::ifstream in(argv[4], std::ios::binary);
        if (!in) return fail(argv[4], "cannot open the file");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto sources = fontgen::parse_glyph_sources(text);
        if (!sources) return fail(argv[4], sources.error());
        // Source fonts are cached by file name, so each is read and parsed once however many
        // entries name it.
        std::map<std::string, fontgen::BitmapFont> source_fonts;
        for (const fontgen::GlyphSource& source : *sources) {
            if (source.font_file.empty()) {
                // parse_glyph_sources turns "-" into an empty file name; such a code point is
                // dropped from the character map.
                fontgen::leave_out(*font, {source.code_point});
                continue;
            }
            auto found = source_fonts.find(source.font_file);
            if (found == source_fonts.end()) {
                const std::string path =
                    (std::filesystem::path(argv[1]).parent_path() / source.font_file).string();
                auto other = read_font(path.c_str());
                if (!other) return fail(path.c_str(), other.error());
                found = source_fonts.emplace(source.font_file, std::move(*other)).first;
            }
            if (auto taken = fontgen::take_glyph(*font, found->second, source.code_point); !taken)
                return fail(argv[4], source.font_file + ": " + taken.error());
        }
    }
    auto ttf = vozorode::fontgen::build_ttf(*font, argv[3]);
    if (!ttf) return fail(argv[1], ttf.error());
    // The font goes to OUTPUT.tmp first and is renamed onto OUTPUT only when fully written, so a
    // failure leaves any existing OUTPUT as it was.
    const std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(ttf->data()),
                  static_cast<std::streamsize>(ttf->size()));
        // A failed open or write leaves the stream in a failed state, which flush reports, and the
        // partial temp file is then removed.
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return fail(argv[2], "cannot write the file");
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, argv[2], error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return fail(argv[2], error.message());
    }
    return 0;
}
