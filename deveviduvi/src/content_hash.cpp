#include "deveviduvi/content_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace deveviduvi {
namespace {

constexpr std::string_view kDataUriPrefix = "data:";

// 0-63 for alphabet characters, -1 for everything else ("=" included).
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto kDecodeTable = make_decode_table();

std::string to_hex(const unsigned char* digest, std::size_t length) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0F]);
    }
    return out;
}

std::string sha256_hex(const void* data, std::size_t size) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // One-shot EVP digest: it cannot fail for SHA-256 short of memory
    // exhaustion, which already aborts elsewhere.
    EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr);
    return to_hex(digest.data(), length);
}

// Decodes the four-character groups of `text` from `pos` on, as many as
// `out` holds three bytes for, and moves `pos` past them; the count of
// bytes written, or none when a group is not strict base64 (padding only
// at the very end, its spare bits zero). `text` is whole groups.
std::optional<std::size_t> decode_base64_piece(std::string_view text, std::size_t& pos,
                                               std::span<std::uint8_t> out) {
    std::size_t written = 0;
    for (; pos < text.size() && written + 3 <= out.size(); pos += 4) {
        const bool last = pos + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            if (text[pos + 3] == '=') padding = text[pos + 2] == '=' ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            std::int8_t value = 0;
            if (i < 4 - padding) {
                value = kDecodeTable[static_cast<unsigned char>(text[pos + i])];
                if (value < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The bits that padding leaves over must be zero.
        if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
        if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        out[written++] = static_cast<std::uint8_t>(group >> 16);
        if (padding < 2) out[written++] = static_cast<std::uint8_t>(group >> 8);
        if (padding < 1) out[written++] = static_cast<std::uint8_t>(group);
    }
    return written;
}

}  // namespace

std::string compute_hash(std::span<const std::uint8_t> bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

std::string compute_hash(std::string_view bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t pos = 0;
    const std::optional<std::size_t> written = decode_base64_piece(text, pos, out);
    if (!written) return std::nullopt;
    out.resize(*written);
    return out;
}

std::optional<std::string> compute_hash_base64(std::string_view base64) {
    if (base64.size() % 4 != 0) return std::nullopt;
    // Decoded and hashed a piece at a time: a large picture is never held
    // decoded beside its text.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<std::uint8_t> piece(std::size_t{3} << 14);
    std::size_t pos = 0;
    while (pos < base64.size()) {
        const std::optional<std::size_t> written = decode_base64_piece(base64, pos, piece);
        if (!written) return std::nullopt;
        EVP_DigestUpdate(digest.get(), piece.data(), *written);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes.data(), &length);
    return to_hex(bytes.data(), length);
}

std::optional<std::string> compute_hash_data_uri(std::string_view text) {
    std::string_view part = text;
    if (text.size() >= kDataUriPrefix.size() &&
        text.substr(0, kDataUriPrefix.size()) == kDataUriPrefix) {
        const auto first = text.find(',');
        if (first != std::string_view::npos) {
            part = text.substr(first + 1);
            part = part.substr(0, part.find(','));
        }
    }
    return compute_hash_base64(part);
}

}  // namespace deveviduvi
