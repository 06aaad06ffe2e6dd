/*
 * Converts between bytes and base64 text. The encoder packs each group of three bytes into a
 * 24-bit value and emits four 6-bit symbols from a shared alphabet, padding a short last group
 * with "=". The decoder maps symbols back through a 256-entry table built from the same alphabet
 * at compile time. It rejects wrong lengths, foreign symbols and misplaced padding, and reports
 * the offending offset.
 */
#include "vezezavor/rorozaduv/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace vezezavor::rorozaduv {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Table value for any byte outside the alphabet, including "=".
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        // A symbol's table value is its index in the alphabet, so 'A' gives 0 and '/' gives 63.
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

std::string describe_symbol(char c) {
    auto byte = static_cast<unsigned char>(c);
    // Printable ASCII is shown quoted; anything else as two hex digits, so a NUL reads "byte
    // 0x00".
    if (byte >= 0x20 && byte < 0x7f) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four symbols per started group of three bytes; 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // One leftover byte yields two symbols: 0x4d is "TQ==", and the second symbol carries only the
    // byte's low two bits followed by zeros.
    if (rest == 1) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

common::Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
    // Empty text passes this check and decodes to no bytes.
    if (text.size() % 4 != 0) {
        return common::unexpected(
            fmt::format("invalid length {} (not a multiple of 4)", text.size()));
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t block = 0; block < text.size(); block += 4) {
        bool last = block + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            // Only the last block may hold padding; an "=" anywhere else fails the table lookup as
            // an invalid symbol. So does "x=" ending a block whose last symbol is not "=".
            if (text[block + 3] == '=') padding = text[block + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t offset = block + k;
            char c = text[offset];
            // Padded positions shift in zero bits so the remaining symbols keep their places in
            // the 24-bit value.
            if (k >= 4 - padding) {
                n <<= 6;
                continue;
            }
            std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
            if (value == kInvalid) {
                return common::unexpected(
                    fmt::format("invalid symbol {} at offset {}", describe_symbol(c), offset));
            }
            n = (n << 6) | value;
        }
        // Non-zero bits under the padding would let two texts decode to the
        // same bytes.
        if ((padding == 1 && (n & 0xff) != 0) || (padding == 2 && (n & 0xffff) != 0)) {
            // The offset points at the last real symbol: "TR==" fails at offset 1, because 'R'
            // leaves a set bit below the single byte it encodes.
            return common::unexpected(fmt::format(
                "invalid last symbol at offset {} (non-zero trailing bits)", block + 3 - padding));
        }
        // A block yields three bytes minus one per "=".
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace vezezavor::rorozaduv
