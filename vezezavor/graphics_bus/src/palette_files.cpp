// Palette files: JSON with a "colors" array, and "default.qxp", applied
// whenever a screen opens.

#include "vezezavor/graphics_bus/graphics_bus.hpp"

#include "vezezavor/graphics_bus/messages.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace vezezavor {
namespace {

namespace text = graphics_bus_text;
// Caps the number of colours taken from a file and matches the uint8 index range, so the cast
// below never wraps; later array entries are ignored.
constexpr std::size_t kPaletteSize = 256;

}  // namespace

// A parse failure, a root that is not an object, or a missing or non-array "colors" returns an
// error before any entry is touched.
GraphicsBus::Status GraphicsBus::load_palette_json(std::string_view json_text) {
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& error) {
        return common::unexpected(fmt::format(text::kPaletteParseFailed, error.what()));
    }
    const nlohmann::json* colors = nullptr;
    if (root.is_object()) {
        auto found = root.find("colors");
        if (found != root.end() && found->is_array()) colors = &*found;
    }
    if (colors == nullptr) return common::unexpected(std::string(text::kPaletteWithoutColors));

    const std::size_t used = std::min(colors->size(), kPaletteSize);
    for (std::size_t i = 0; i < used; ++i) {
        const auto& entry = (*colors)[i];
        // An entry that is not a string still takes its place as opaque black: in ["#fff", 5],
        // index 1 becomes black.
        const auto color = entry.is_string()
                               ? palette::parse_color(entry.get_ref<const std::string&>())
                               : palette::kOpaqueBlack;
        const auto index = static_cast<std::uint8_t>(i);
        // The local palette is updated before the send, so it follows the file even where the
        // engine missed an entry.
        palette_.set(index, color);
        // A failed send only leaves the engine's entry as it was; the next
        // entries are still applied.
        (void)client_->send(vozorode_protocol::SetPaletteCmd{
            .index = index,
            .r = palette::red(color),
            .g = palette::green(color),
            .b = palette::blue(color),
            .a = palette::alpha(color),
        });
    }
    // Succeeds even when some of the sends failed.
    return {};
}

GraphicsBus::Status GraphicsBus::load_palette_file(const std::string& path) {
    auto source = io_->load_text(path, io::kPaletteCap);
    if (!source)
        return common::unexpected(fmt::format(text::kPaletteReadFailed, path, source.error()));
    return load_palette_json(*source);
}

void GraphicsBus::try_load_default_palette() {
    const std::string path(text::kDefaultPaletteFile);
    // A missing default file is no error and is passed over silently; a default that fails to load
    // is only printed.
    if (!io_->file_exists(path)) return;
    if (auto loaded = load_palette_file(path); !loaded) {
        fmt::print(stderr, text::kDefaultPaletteFailed, loaded.error());
    }
}

}  // namespace vezezavor
