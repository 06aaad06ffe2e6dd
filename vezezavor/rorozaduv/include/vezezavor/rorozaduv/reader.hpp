#pragma once
// The `.rorozaduv` bundle: an authenticated-encrypted pack of a game folder.
// A reader holds the whole bundle in memory and decrypts entries on demand;
// nothing in it changes after opening, so every operation only reads it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/rorozaduv/cart_settings.hpp"

namespace vezezavor::rorozaduv {

using Bytes = std::vector<std::uint8_t>;
using CartKey = std::array<std::uint8_t, 32>;

enum class CartErrorKind { Io, InvalidFormat, DecryptionFailed, ChecksumMismatch };

struct VodadCartError {
    CartErrorKind kind;
    // For Io the system's error text (with the path it concerns), otherwise
    // one of the fixed messages, possibly followed by a description.
    std::string message;

    // The kind's fixed prefix followed by the message.
    std::string display() const;

    bool operator==(const VodadCartError&) const = default;
};

template <typename T>
using CartResult = common::Result<T, VodadCartError>;

enum class CompressionType { None, Zstd };

struct FileEntry {
    std::string virtual_path;
    std::uint64_t original_size = 0;
    std::uint64_t compressed_size = 0;
    CompressionType compression_type = CompressionType::None;
    std::uint64_t chunk_size = 1048576;
    std::uint64_t data_offset = 0;
    std::uint32_t chunk_count = 0;
    std::string nonce;     // base64
    std::string checksum;  // base64 of the content's SHA-256
};

struct VodadCartManifest {
    std::string game_id;
    std::vector<FileEntry> files;
    std::uint32_t manifest_version = 0;
    std::optional<std::string> game_name;
    std::optional<std::string> orientation;
    std::optional<std::string> author;
    std::optional<std::string> version;
    std::optional<std::string> description;
};

// Reads decrypted manifest text; the error is the description that follows
// "Invalid manifest UTF-8: " or "Invalid manifest JSON: ".
CartResult<VodadCartManifest> parse_manifest(std::span<const std::uint8_t> plaintext);

// True when the last component of `path` has the extension "rorozaduv" in any
// letter case. Only the name is looked at.
bool is_rorozaduv(std::string_view path);

// AES-256-GCM without additional data; `unit` is the ciphertext followed by
// its 16-byte tag.
CartResult<Bytes> decrypt_aes_gcm(std::span<const std::uint8_t> unit,
                                  std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> nonce);

// HKDF-SHA256 of the master secret with the bundle's salt and the fixed label.
CartKey derive_cart_key(std::span<const std::uint8_t, 32> salt, const CartSecret& secret);

// Decrypts, decompresses, joins and verifies one entry of `bundle`.
CartResult<Bytes> read_file_entry(std::span<const std::uint8_t> bundle, const FileEntry& entry,
                                  const CartKey& key);

class VodadCartReader {
  public:
    // Reads the whole file and opens it with the master secret in force.
    static CartResult<VodadCartReader> from_file(const std::filesystem::path& path);
    static CartResult<VodadCartReader> from_bytes_with_secret(Bytes bytes,
                                                              const CartSecret& secret);

    // Looks `virtual_path` up exactly as written.
    CartResult<Bytes> read_file(std::string_view virtual_path) const;

    // Writes every entry under `destination`. Entries are verified into a
    // staging folder first, so a bundle that fails leaves nothing behind.
    CartResult<void> extract_to(const std::filesystem::path& destination) const;

    const VodadCartManifest& manifest() const { return manifest_; }

  private:
    VodadCartReader(Bytes bytes, VodadCartManifest manifest, CartKey key);

    Bytes bytes_;
    VodadCartManifest manifest_;
    std::map<std::string, FileEntry, std::less<>> entries_;
    CartKey key_{};
};

}  // namespace vezezavor::rorozaduv
