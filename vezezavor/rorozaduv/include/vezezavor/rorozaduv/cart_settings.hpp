#pragma once
// The two values every bundle key is derived from besides the bundle's own
// salt. They live here and nowhere else; a bundle writer must use the same
// pair or the player cannot open its output.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vezezavor::rorozaduv {

using CartSecret = std::array<std::uint8_t, 32>;

// HKDF info string of the bundle key (17 ASCII characters).
inline constexpr std::string_view kCartKeyLabel = "vodadcart-key-v01";

// Names an environment variable whose value, 64 hexadecimal digits, replaces
// the built-in master secret; set but empty counts as unset.
inline constexpr std::string_view kCartSecretEnv = "VEZEZAVOR_BUNDLE_SECRET";

// The built-in master secret.
const CartSecret& default_cart_secret();

// The secret in force: the environment override when set, else the built-in
// one. A set but malformed override is an error rather than a silent fallback,
// which would only show up later as a bundle that fails to decrypt.
common::Result<CartSecret, std::string> cart_master_secret();

// Reads 64 hexadecimal digits (either case) as a secret.
common::Result<CartSecret, std::string> parse_cart_secret(std::string_view hex);

}  // namespace vezezavor::rorozaduv
