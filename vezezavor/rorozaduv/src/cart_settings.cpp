/*
 * Resolves the master secret used for bundle keys. An environment variable holding 64 hexadecimal
 * digits overrides the built-in constant; otherwise the constant is returned. Parsing turns each
 * digit pair into one byte, high digit first.
 */
#include "vezezavor/rorozaduv/cart_settings.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace vezezavor::rorozaduv {
namespace {

constexpr CartSecret kDefaultSecret = {
    0x3a, 0x91, 0x5c, 0xe2, 0x07, 0xb4, 0x6f, 0xd8, 0x21, 0x4e, 0x99, 0x13, 0xc7, 0x80, 0x5d, 0xf6,
    0x68, 0x0b, 0xa3, 0x3f, 0xe9, 0x52, 0x1c, 0x7d, 0xb0, 0x46, 0x8e, 0x25, 0xd1, 0x6a, 0x97, 0x0c,
};

// Gives -1 for anything that is not a hexadecimal digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const CartSecret& default_cart_secret() {
    return kDefaultSecret;
}

common::Result<CartSecret, std::string> parse_cart_secret(std::string_view hex) {
    // Length is checked first, so the digit scan below never reads past the text.
    if (hex.size() != 64) {
        return common::unexpected(
            fmt::format("expected 64 hexadecimal digits, got {} characters", hex.size()));
    }
    CartSecret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        int high = hex_value(hex[2 * i]);
        int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            // The position given is the start of the failing pair, even when only its second digit
            // is bad.
            return common::unexpected(
                fmt::format("invalid hexadecimal digit near position {}", 2 * i));
        }
        // "7f" becomes 7 * 16 + 15 = 127.
        secret[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return secret;
}

common::Result<CartSecret, std::string> cart_master_secret() {
    const char* value = std::getenv(std::string(kCartSecretEnv).c_str());
    // Unset and empty are treated alike and fall back to the built-in secret.
    if (value == nullptr || *value == '\0') return kDefaultSecret;
    auto parsed = parse_cart_secret(value);
    if (!parsed) {
        // The variable's name prefixes the parse error so the message says where the bad value
        // came from.
        return common::unexpected(fmt::format("{}: {}", kCartSecretEnv, parsed.error()));
    }
    return *parsed;
}

}  // namespace vezezavor::rorozaduv
