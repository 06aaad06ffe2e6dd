// psf_to_ttf INPUT OUTPUT FAMILY [LEAVE_OUT]: INPUT is a PSF font, plain or
// gzip-compressed as Debian ships them; OUTPUT is written whole or not at all;
// LEAVE_OUT lists the code points whose glyph in INPUT is another character's.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fontgen/psf_to_ttf.hpp"

namespace {

constexpr std::size_t kMaxInputBytes = 16u * 1024u * 1024u;

bool read_maybe_gzipped(const char* path, std::vector<std::uint8_t>& out) {
    gzFile in = gzopen(path, "rb");
    if (!in) return false;
    std::uint8_t buffer[65536];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0) {
        out.insert(out.end(), buffer, buffer + got);
        if (out.size() > kMaxInputBytes) break;
    }
    const bool ok = got == 0 && out.size() <= kMaxInputBytes;
    gzclose(in);
    return ok;
}

int fail(const char* path, const std::string& what) {
    std::fprintf(stderr, "psf_to_ttf: %s: %s\n", path, what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: psf_to_ttf INPUT.psf[.gz] OUTPUT.ttf FAMILY [LEAVE_OUT.txt]\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_maybe_gzipped(argv[1], bytes))
        return fail(argv[1],
                    "cannot read the file (missing, unreadable, broken gzip or too large)");
    auto font = vozorode::fontgen::parse_psf(bytes);
    if (!font) return fail(argv[1], font.error());
    if (argc == 5) {
        std::ifstream in(argv[4], std::ios::binary);
        if (!in) return fail(argv[4], "cannot open the file");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto code_points = vozorode::fontgen::parse_code_point_list(text);
        if (!code_points) return fail(argv[4], code_points.error());
        vozorode::fontgen::leave_out(*font, *code_points);
    }
    auto ttf = vozorode::fontgen::build_ttf(*font, argv[3]);
    if (!ttf) return fail(argv[1], ttf.error());
    const std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(ttf->data()),
                  static_cast<std::streamsize>(ttf->size()));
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
