#pragma once
// A .rorozaduv bundle as the remote terminal's resource source: the files a
// game server need not send, announced by their content hashes and read
// back by their exact virtual paths. Nothing outside the bundle is reachable
// through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vezezavor/rorozaduv/reader.hpp"
#include "vozorode_protocol/records.hpp"

namespace vezezavor::runtime {

// "image", "audio", "font" or "other", by the extension after the last "."
// in any letter case.
std::string_view asset_kind(std::string_view virtual_path);

class VodadCartBus {
  public:
    explicit VodadCartBus(rorozaduv::VodadCartReader reader) : reader_(std::move(reader)) {}

    // The entry named exactly `virtual_path`, as standard base64; none when
    // the bundle has no such entry or it does not read back.
    std::optional<std::string> load_resource_base64(std::string_view virtual_path) const;

    // One entry per distinct content, keyed by its hash; of two files with
    // the same bytes the later one names the entry. Files that do not read
    // back are left out. `cached_at` is seconds since 1970.
    vozorode_protocol::CacheManifest build_cache_manifest(std::uint64_t cached_at) const;
    vozorode_protocol::CacheManifest build_cache_manifest() const;

    const rorozaduv::VodadCartManifest& manifest() const { return reader_.manifest(); }

  private:
    rorozaduv::VodadCartReader reader_;
};

}  // namespace vezezavor::runtime
