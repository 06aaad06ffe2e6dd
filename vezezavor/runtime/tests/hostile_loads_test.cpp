// Hostile games run by the real player: files far over their caps, data
// that claims more than it holds, texts and shaders too long to build, and
// sizes no renderer can make. Each ends with its clear error, within a time
// and a memory bound that the faults they stand for would break by far.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "process_runner.hpp"
#include "vezezavor/image_codec/testing/aseprite_writer.hpp"

namespace vezezavor::runtime::testing {
namespace {

namespace fs = std::filesystem;

// Every run may take this long on a loaded machine under the sanitizers;
// the faults took minutes or never ended.
constexpr double kSecondsBound = 60.0;
// Above the peak of a program that loads nothing; reading a gibibyte, or
// parsing a long tune or shader the old way, took gigabytes.
constexpr long kExtraMemoryBoundKib = 256 * 1024;

// A sparse file: a gibibyte by its size, nothing on the disk.
void write_huge(const ScratchDir& game, const std::string& name) {
    const fs::path file = game.write(name, "");
    fs::resize_file(file, std::uint64_t{1} << 30);
}

void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// A 16 by 16 PNG whose pixel data claims 2 GiB and holds three bytes.
std::string png_claiming_2_gib() {
    std::string out = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&out](std::string_view type, std::string_view data, std::uint32_t claimed) {
        put_be32(out, claimed);
        const std::string body = std::string(type) + std::string(data);
        out += body;
        put_be32(out,
                 static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
    };
    chunk("IHDR", std::string("\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 13), 13);
    chunk("IDAT", "\x78\x9c\x63", 0x7FFFFFFF);
    return out;
}

// A few hundred bytes whose one cel claims 8000 by 8000 pixels.
std::string aseprite_claiming_a_huge_cel() {
    using namespace image_codec::testing;
    AseDocument doc{.width = 1, .height = 1, .depth = 32, .layers = {AseLayer{}}};
    doc.frames.push_back({{AseCel{.width = 8000, .height = 8000, .pixels = {1, 2, 3, 4}}}});
    const std::vector<std::uint8_t> bytes = write_aseprite(doc);
    return std::string(bytes.begin(), bytes.end());
}

// Eleven minutes of 8-bit mono sound at 8000 Hz: five megabytes that
// would decode to over a hundred.
std::string long_clip() {
    constexpr std::uint32_t kBytes = 8000 * 660;
    std::string out = "RIFF";
    const auto put = [&out](std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put(36 + kBytes, 4);
    out += "WAVEfmt ";
    for (const auto& [value, width] :
         {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {8000u, 4}, {1u, 2}, {8u, 2}})
        put(value, width);
    out += "data";
    put(kBytes, 4);
    return out + std::string(kBytes, '\x80');
}

// An ID3 tag whose one frame claims a gigabyte, and no audio after it.
std::string mp3_of_a_lying_tag() {
    std::string out("ID3\x03\0\0\0\0\0\x12TALB", 14);
    put_be32(out, 0x40000000);
    return out + std::string("\0\0\0abc", 6);
}

std::string long_shader() {
    std::string source = "SHADER \"long\"\nWHEN DRAWING\nv = uv.x";
    for (int i = 0; i < 200000; ++i) source += " + 1";
    return source + "\nEND WHEN\nEND SHADER\n";
}

struct Row {
    const char* item;
    std::string program;
    std::function<void(const ScratchDir&)> files;
    std::string error;
};

ProcessResult play(const ScratchDir& game) {
    return run_process(VZ_PLAYER_PATH, {game.path().string()}, "",
                       {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}});
}

TEST(HostileLoads, EachEndsWithItsErrorWithinItsBounds) {
    ScratchDir plain;
    plain.write("main.bas", "X = 1\n");
    const ProcessResult baseline = play(plain);
    ASSERT_EQ(baseline.status, 0) << baseline.err;

    const auto none = [](const ScratchDir&) {};
    const Row rows[] = {
        {"picture over its cap", "LOADIMG \"huge.png\", \"h\"\n",
         [](const ScratchDir& g) { write_huge(g, "huge.png"); },
         "Cannot read 'huge.png': the picture 'huge.png' has 1073741824 bytes, more than "
         "134217728"},
        {"font over its cap", "LOADFONT \"huge.ttf\", \"F\"\n",
         [](const ScratchDir& g) { write_huge(g, "huge.ttf"); },
         "the font 'huge.ttf' has 1073741824 bytes, more than 33554432"},
        {"sound over its cap", "LOADWAV \"huge.wav\", \"s\"\n",
         [](const ScratchDir& g) { write_huge(g, "huge.wav"); },
         "the sound 'huge.wav' has 1073741824 bytes, more than 67108864"},
        {"sound clip of eleven minutes", "LOADWAV \"long.wav\", \"s\"\n",
         [](const ScratchDir& g) { g.write("long.wav", long_clip()); },
         "the clip would last 660 seconds, more than 600"},
        {"MP3 tag claiming a gigabyte", "LOADMP3 \"tag.mp3\", \"m\"\n",
         [](const ScratchDir& g) { g.write("tag.mp3", mp3_of_a_lying_tag()); },
         "the MP3 file holds no whole MPEG audio frame"},
        {"map over its cap", "CREATE MAP (\"huge.json\") AS LAYER 1\n",
         [](const ScratchDir& g) { write_huge(g, "huge.json"); },
         "Failed to read map file 'huge.json': Cannot read 'huge.json': the map 'huge.json' has "
         "1073741824 bytes, more than 33554432"},
        {"text file over its cap", "T$ = LOADTEXT(\"huge.txt\")\n",
         [](const ScratchDir& g) { write_huge(g, "huge.txt"); },
         "the file 'huge.txt' has 1073741824 bytes, more than 33554432"},
        {"Aseprite cel claiming more than its data", "LOADIMG \"claims.aseprite\", \"a\"\n",
         [](const ScratchDir& g) { g.write("claims.aseprite", aseprite_claiming_a_huge_cel()); },
         "Cannot load ASE file 'claims.aseprite': Cannot parse ASE file: frame 0: the cel has "
         "fewer pixels than its size"},
        {"PNG data claiming 2 GiB", "LOADIMG \"claims.png\", \"p\"\n",
         [](const ScratchDir& g) { g.write("claims.png", png_claiming_2_gib()); },
         "truncated PNG data"},
        {"shader expression of 200,000 terms", long_shader(), none,
         "Expression too long: more than 10000 operators in one expression"},
        {"MML text of 10 MB", "PLAY STRING$(10485760, \"C\")\n", none,
         "the MML text has 10485760 bytes, more than 262144"},
        {"map of negative width", "CREATE MAP (\"negative.json\") AS LAYER 1\n",
         [](const ScratchDir& g) { g.write("negative.json", R"({"width": -5, "height": 3})"); },
         "Map file 'negative.json' is broken: \\\"width\\\" is -5, and a size cannot be "
         "negative"},
        {"screen beyond the renderer", "SCREEN 100000, 100000\n", none,
         "Screen size 100000x100000 is too large (at most 16384 pixels a side and 33554432 "
         "pixels in all)"},
    };
    for (const Row& row : rows) {
        ScratchDir game;
        game.write("main.bas", row.program);
        row.files(game);
        const ProcessResult r = play(game);
        EXPECT_EQ(r.status, 1) << row.item << "\n" << r.err;
        EXPECT_NE(r.err.find(row.error), std::string::npos) << row.item << "\n" << r.err;
        EXPECT_LT(r.seconds, kSecondsBound) << row.item;
        EXPECT_LT(r.peak_rss_kib, baseline.peak_rss_kib + kExtraMemoryBoundKib) << row.item;
        std::printf("[ measured ] %s: %.1f s, peak %ld MiB (a plain run: %ld MiB)\n", row.item,
                    r.seconds, r.peak_rss_kib / 1024, baseline.peak_rss_kib / 1024);
    }
}

}  // namespace
}  // namespace vezezavor::runtime::testing
