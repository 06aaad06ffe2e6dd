#pragma once
// The one UTF-8 decoder and encoder of the code base.
//
// Decoding is strict (RFC 3629): overlong forms, surrogates (U+D800 to
// U+DFFF), code points above U+10FFFF, stray continuation bytes and sequences
// cut short all count as malformed. A malformed sequence decodes as one
// replacement character of one byte, so stepping through any text moves
// forward by at least one byte and every byte offset reached is a character
// boundary of the well-formed parts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

enum class Fault : std::uint8_t {
    None,
    InvalidByte,      // a byte that cannot start a sequence (0x80-0xC1, 0xF5-0xFF)
    Incomplete,       // the text ends inside a sequence whose bytes so far are sound
    InvalidSequence,  // a wrong continuation byte (overlong, surrogate, > U+10FFFF included)
};

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0 only at or past the end of the text
    Fault fault = Fault::None;
};

// Bytes in the sequence that `lead` starts; 0 when it starts none.
constexpr std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

constexpr Decoded decode(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) return {};
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = sequence_length(lead);
    if (length == 1) return {lead, 1, Fault::None};
    if (length == 0) return {kReplacement, 1, Fault::InvalidByte};
    // The second byte's range is what rules out overlong forms, surrogates
    // and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= text.size()) return {kReplacement, 1, Fault::Incomplete};
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return {kReplacement, 1, Fault::InvalidSequence};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length, Fault::None};
}

// The start of the character that ends at byte `end` (0 < end <= size, and
// `end` a character boundary as `decode` steps). A well-formed sequence has
// no byte but its lead outside 0x80-0xBF, so its lead is the nearest such
// byte before `end`, at most three back, and the bytes from there must decode
// to exactly the sequence; otherwise the last byte is a malformed character
// of its own. Stepping back this way meets the same boundaries as stepping
// forward with `decode`.
constexpr std::size_t previous(std::string_view text, std::size_t end) noexcept {
    std::size_t start = end - 1;
    const std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (decode(text, start).length == end - start) return start;
    return end - 1;
}

struct Malformed {
    std::size_t index = 0;   // byte offset where the malformed sequence starts
    std::size_t length = 0;  // bytes its lead announces, 0 for an invalid byte
    Fault fault = Fault::None;
};

constexpr std::optional<Malformed> first_malformed(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode(text, pos);
        if (d.fault != Fault::None) {
            return Malformed{pos, sequence_length(static_cast<unsigned char>(text[pos])), d.fault};
        }
        pos += d.length;
    }
    return std::nullopt;
}

constexpr bool is_valid(std::string_view text) noexcept {
    return !first_malformed(text).has_value();
}

// Characters in `text`, a malformed byte counting as one.
constexpr std::size_t count(std::string_view text) noexcept {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).length) ++n;
    return n;
}

constexpr bool is_scalar_value(char32_t c) noexcept {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Appends the UTF-8 form of `c`; anything that is not a scalar value is
// written as the replacement character.
inline void append(std::string& out, char32_t c) {
    if (!is_scalar_value(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace common::utf8
