// libFuzzer target for the map and palette files a game loads: the tile-map
// reader with the engine's views of it, and the palette reader.
//
// Input: one mode byte, then the file's text. Mode bit 0 clear: a tile map
// (bit 1 set: only tile layer 0 kept, as CREATE MAP with a layer index);
// set: a palette file.

#include <cstdint>
#include <memory>
#include <string_view>

#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/tile_map.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace {

using namespace vezezavor;

void read_map(std::string_view text, bool one_layer) {
    auto map = parse_tile_map("fuzz.json", text,
                              one_layer ? std::optional<std::uint32_t>(0) : std::nullopt);
    if (!map) return;
    (void)engine_tiles(*map);
    (void)engine_animations(*map);
}

void read_palette(std::string_view text) {
    // One bus for the whole run: only what it sends changes per input.
    static vozorode_protocol::testing::RecordingGfxHost host;
    static GraphicsBus bus(host.client(), std::make_shared<io::LocalBus>(std::nullopt));
    (void)bus.load_palette_json(text);
    (void)host.sync();
    host.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        read_palette(text);
    } else {
        read_map(text, (data[0] & 2) != 0);
    }
    return 0;
}
