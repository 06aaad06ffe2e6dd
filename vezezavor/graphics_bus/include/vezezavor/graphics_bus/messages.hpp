#pragma once
// Every text the graphics bus shows: error texts that statements turn into
// runtime errors, and the "[GraphicsBus] " diagnostics on standard error.
// "{}" are filled in the order the text reads.

#include <string_view>

namespace vezezavor::graphics_bus_text {

inline constexpr std::string_view kDefaultScreenTitle = "DuzivIRORE";
inline constexpr std::string_view kDefaultPaletteFile = "default.qxp";

// Screens and frames.
inline constexpr std::string_view kScreenNotInitialized = "Screen not initialized";
inline constexpr std::string_view kNotInAFrame = "Not in a frame";
inline constexpr std::string_view kWindowClosed = "Window closed";
// Command name, then the event's debug text.
inline constexpr std::string_view kUnexpectedResponse = "Unexpected response to {}: {}";
inline constexpr std::string_view kUnexpectedRetryResponse = "Unexpected response to {} retry: {}";

// Tile maps.
inline constexpr std::string_view kMapReadFailed = "Failed to read map file '{}': {}";
inline constexpr std::string_view kMapParseFailed = "Failed to parse map JSON '{}': {}";
inline constexpr std::string_view kMapLayerNotFound =
    "Map layer index {} not found in map data (only {} tile layers)";
inline constexpr std::string_view kMapTooLarge =
    "Map file '{}' is too large: {}x{} tiles (at most {} tiles)";
inline constexpr std::string_view kMapTooMuchMemory =
    "Map file '{}' is too large: {} tile layers of {}x{} tiles need more than {} MiB";
// Path, the key as the file spells it, the value as written.
inline constexpr std::string_view kMapNegativeSize =
    "Map file '{}' is broken: \"{}\" is {}, and a size cannot be negative";
inline constexpr std::string_view kMapTooManyLayers =
    "Map file '{}' is too large: {} tile layers of {}x{} tiles";
inline constexpr std::string_view kCreateMapCalled =
    "[GraphicsBus] create_map called: file={}, layer_id={}, speed={}\n";
inline constexpr std::string_view kMapLoaded =
    "[GraphicsBus] Map loaded: {}x{} tiles, {} tile layers, {} animations\n";
inline constexpr std::string_view kCannotReadTileset =
    "[GraphicsBus] Warning: Cannot read tileset '{}': {}\n";
inline constexpr std::string_view kTilesetPreloadFailed =
    "[GraphicsBus] Warning: Failed to preload tileset '{}': {}\n";
inline constexpr std::string_view kSendingCreateTilemap =
    "[GraphicsBus] Sending CreateTilemap: layer_id={}, {}x{} tiles, {} animations\n";

// Palettes.
inline constexpr std::string_view kPaletteParseFailed = "Failed to parse palette JSON: {}";
inline constexpr std::string_view kPaletteWithoutColors = "Palette file must have a 'colors' array";
inline constexpr std::string_view kPaletteReadFailed = "Failed to read palette file '{}': {}";
inline constexpr std::string_view kDefaultPaletteFailed =
    "[GraphicsBus] Warning: Failed to load default.qxp: {}\n";

}  // namespace vezezavor::graphics_bus_text
