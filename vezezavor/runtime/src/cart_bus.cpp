/*
 * Serves the files of an opened bundle to a remote terminal. asset_kind sorts a path by its
 * extension, load_resource_base64 reads one entry by exact path and encodes it, and
 * build_cache_manifest reads every listed file and keys it by content hash. The bus holds only the
 * reader it was given, so each answer comes from reading the bundle at the time of the call.
 */
#include "vezezavor/runtime/cart_bus.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "deveviduvi/content_hash.hpp"
#include "vezezavor/rorozaduv/base64.hpp"

namespace vezezavor::runtime {
namespace {

struct KindRule {
    std::string_view extension;
    std::string_view kind;
};

constexpr KindRule kKinds[] = {
    {"png", "image"}, {"jpg", "image"}, {"jpeg", "image"}, {"gif", "image"}, {"bmp", "image"},
    {"wav", "audio"}, {"ogg", "audio"}, {"mp3", "audio"},  {"ttf", "font"},  {"otf", "font"},
};
constexpr std::string_view kOther = "other";

}  // namespace

std::string_view asset_kind(std::string_view virtual_path) {
    // With no dot the whole path stands as the extension, so a path "png" is an image; a dot
    // inside a folder name gives a tail such as "v1/readme", which matches nothing and gives
    // "other".
    const std::size_t dot = virtual_path.rfind('.');
    const std::string_view tail =
        dot == std::string_view::npos ? virtual_path : virtual_path.substr(dot + 1);
    // Lowered through unsigned char, since std::tolower on a negative char is undefined;
    // "Logo.PNG" becomes "png" and so "image".
    std::string extension(tail);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const KindRule& rule : kKinds)
        if (rule.extension == extension) return rule.kind;
    return kOther;
}

std::optional<std::string> VodadCartBus::load_resource_base64(std::string_view virtual_path) const {
    auto bytes = reader_.read_file(virtual_path);
    // A missing entry and one that fails to read both come back as none, and the caller cannot
    // tell them apart.
    if (!bytes) return std::nullopt;
    return rorozaduv::base64_encode(*bytes);
}

vozorode_protocol::CacheManifest VodadCartBus::build_cache_manifest(std::uint64_t cached_at) const {
    vozorode_protocol::CacheManifest manifest;
    // Files are read in the manifest's order; a later file with the same bytes gets the same hash
    // and overwrites the earlier entry.
    for (const rorozaduv::FileEntry& file : reader_.manifest().files) {
        auto bytes = reader_.read_file(file.virtual_path);
        if (!bytes) continue;
        // The size recorded is the length of the bytes just read.
        manifest[deveviduvi::compute_hash(*bytes)] = vozorode_protocol::CacheEntry{
            file.virtual_path, std::string(asset_kind(file.virtual_path)), bytes->size(),
            cached_at};
    }
    return manifest;
}

vozorode_protocol::CacheManifest VodadCartBus::build_cache_manifest() const {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped to
    // a huge unsigned value.
    return build_cache_manifest(seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

}  // namespace vezezavor::runtime
