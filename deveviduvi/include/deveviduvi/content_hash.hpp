#pragma once
// The content hash by which both ends of a channel recognise a resource they
// already hold: SHA-256 of the resource's raw bytes as 64 lower-case hex
// digits. Resources that travel as base64 (or inside a data: URI) are decoded
// first, so every form of one file gives the same hash.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace deveviduvi {

inline constexpr std::size_t kContentHashLength = 64;

std::string compute_hash(std::span<const std::uint8_t> bytes);
std::string compute_hash(std::string_view bytes);

// Absent when the text is not strict standard base64: RFC 4648 alphabet,
// canonical "=" padding, zero trailing bits, no white space.
std::optional<std::string> compute_hash_base64(std::string_view base64);

// Hashes the piece after the first "," of a "data:" URI (up to the next ","),
// or the whole text when it is no data: URI.
std::optional<std::string> compute_hash_data_uri(std::string_view text);

// The strict decoder behind the two functions above.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace deveviduvi
