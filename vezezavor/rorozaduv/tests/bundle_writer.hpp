#pragma once
// A bundle writer for tests and the fuzz target only: the player never writes
// bundles. It lays the header first, then every entry's chunks, then the
// metadata section, and remembers where each region lies so tests can damage
// one on purpose.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv::bundle_test {

inline constexpr CartSecret kTestSecret = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
};

Bytes to_bytes(std::string_view text);
Bytes zstd_compress(const Bytes& plain);
Bytes encrypt_aes_gcm(const CartKey& key, const std::array<std::uint8_t, 12>& nonce,
                      const Bytes& plain);
std::string sha256_base64(const Bytes& content);

struct WriterEntry {
    std::string path;
    Bytes content;
    bool zstd = false;
    // Content bytes per chunk; 0 keeps the whole content in one chunk.
    std::size_t chunk_size = 0;
    // When set, these plaintexts (already compressed for a zstd entry) are
    // stored as the chunks instead of chunks cut from `content`.
    std::optional<std::vector<Bytes>> raw_chunks;
};

struct Region {
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct BuiltBundle {
    Bytes bytes;
    nlohmann::json manifest;
    Region metadata;                          // nonce, encrypted manifest, tag
    std::vector<std::vector<Region>> chunks;  // per entry, each with its length prefix
};

struct WriterOptions {
    CartSecret secret = kTestSecret;
    std::uint16_t version = 2;
    std::uint8_t salt_seed = 7;
    // Puts the metadata section right after the header instead of at the
    // end, so that cutting the file short damages entry data.
    bool metadata_first = false;
};

class BundleWriter {
  public:
    explicit BundleWriter(WriterOptions options = {}) : options_(options) {}

    BundleWriter& add(WriterEntry entry);
    BundleWriter& add(std::string path, std::string_view content, bool zstd = false,
                      std::size_t chunk_size = 0);

    // `edit` may change the manifest after the writer filled it in.
    BuiltBundle build(const std::function<void(nlohmann::json&)>& edit = {}) const;
    // Encrypts `manifest_text` as it stands (no entries).
    BuiltBundle build_with_manifest_text(const Bytes& manifest_text) const;

  private:
    BuiltBundle finish(Bytes data, const Bytes& manifest_text, BuiltBundle partial) const;
    std::array<std::uint8_t, 32> salt() const;

    WriterOptions options_;
    std::vector<WriterEntry> entries_;
};

}  // namespace vezezavor::rorozaduv::bundle_test
