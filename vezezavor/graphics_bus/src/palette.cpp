/*
 * Turns colour texts into packed colours and keeps a palette table behind a shared mutex.
 * parse_color picks the hex form after '#', or the rgb()/rgba() form. Any part it cannot read
 * becomes 0 for a colour channel or 255 for alpha, and an unknown form becomes opaque black.
 * Palette lets readers share the lock while set and restore take it alone. restore returns the
 * indices it changed, so the caller has to pass on only those.
 */
#include "vezezavor/graphics_bus/palette.hpp"

#include "vozorode_protocol/palette.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

namespace vezezavor::palette {
namespace {

// Accepts digits and letters of either case; any other character gives nullopt.
std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Two hex digits, or a plus sign and one digit.
std::optional<std::uint8_t> hex_pair(char high, char low) {
    // The low digit is checked first. A '+' in the high place gives the low digit alone, so "+f"
    // is 15 while "1f" is 31.
    auto l = hex_digit(low);
    if (!l) return std::nullopt;
    if (high == '+') return *l;
    auto h = hex_digit(high);
    if (!h) return std::nullopt;
    return static_cast<std::uint8_t>(*h * 16 + *l);
}

PackedColor parse_hex(std::string_view digits) {
    // Texts are cut by byte; a multi-byte character simply makes its pairs
    // unreadable.
    const auto channel = [](char high, char low) { return hex_pair(high, low).value_or(0); };
    const auto alpha_channel = [](char high, char low) {
        return hex_pair(high, low).value_or(255);
    };
    switch (digits.size()) {
        // Each of the three digits is doubled: "f80" gives channels ff, 88 and 00, that is 255,
        // 136 and 0.
        case 3:
            return pack(channel(digits[0], digits[0]), channel(digits[1], digits[1]),
                        channel(digits[2], digits[2]), 255);
        case 6:
            return pack(channel(digits[0], digits[1]), channel(digits[2], digits[3]),
                        channel(digits[4], digits[5]), 255);
        case 8:
            return pack(channel(digits[0], digits[1]), channel(digits[2], digits[3]),
                        channel(digits[4], digits[5]), alpha_channel(digits[6], digits[7]));
        // Every other length, including four digits and none at all, gives opaque black.
        default:
            return kOpaqueBlack;
    }
}

// Text made only of blanks gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string_view without_plus(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return text;
}

// A whole decimal number from 0 to 255, with an optional plus sign.
std::optional<std::uint8_t> decimal_byte(std::string_view text) {
    text = without_plus(text);
    // After one plus sign has been removed, a second sign is refused, so "++5" and "-5" both give
    // nullopt.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text and stay at 255 or below: "256" and "0x10" give nullopt.
    if (error != std::errc() || end != text.data() + text.size() || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Alpha without a dot is a byte from 0 to 255. With a dot it is a fraction scaled to 255: "0.5"
// gives round(127.5) = 128. "1.5" clamps to 255 and "-0.5" to 0, and anything unreadable gives
// 255.
std::uint8_t alpha_part(std::string_view text) {
    if (text.empty()) return 255;
    if (text.find('.') == std::string_view::npos) return decimal_byte(text).value_or(255);
    std::string_view number = without_plus(text);
    if (number.empty() || number.front() == '+') return 255;
    double fraction = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fraction);
    if (error != std::errc() || end != number.data() + number.size() || std::isnan(fraction))
        return 255;
    const double scaled = std::round(fraction * 255.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

// Takes the text after the first '(' up to the first ')', or to the end if there is none, and
// splits it at commas into at most `needed` trimmed parts. Anything past them is dropped:
// "rgb(1,2,3,4)" reads its third part as "3".
PackedColor parse_functional(std::string_view text, std::size_t needed) {
    const auto open = text.find('(');
    std::string_view inner = text.substr(open + 1);
    inner = inner.substr(0, inner.find(')'));
    std::vector<std::string_view> parts;
    while (parts.size() < needed) {
        const auto comma = inner.find(',');
        parts.push_back(trim(inner.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    // Too few parts, as in "rgb(1,2)", give opaque black.
    if (parts.size() < needed) return kOpaqueBlack;
    const std::uint8_t a = needed == 4 ? alpha_part(parts[3]) : 255;
    // An unreadable channel becomes 0: "rgb(300, 20, x)" gives 0, 20, 0.
    return pack(decimal_byte(parts[0]).value_or(0), decimal_byte(parts[1]).value_or(0),
                decimal_byte(parts[2]).value_or(0), a);
}

}  // namespace

Entries default_entries() {
    // The engine's table, so a restored palette shows the colours the screen had.
    Entries entries{};
    const auto table = vozorode_protocol::default_palette();
    for (std::size_t i = 0; i < table.size(); ++i)
        entries[i] = pack(table[i].r, table[i].g, table[i].b, table[i].a);
    return entries;
}

// The prefixes are case-sensitive and the text is not trimmed, so "RGB(1,2,3)" or " #fff" gives
// opaque black.
PackedColor parse_color(std::string_view text) {
    if (!text.empty() && text.front() == '#') return parse_hex(text.substr(1));
    if (text.starts_with("rgba(")) return parse_functional(text, 4);
    if (text.starts_with("rgb(")) return parse_functional(text, 3);
    return kOpaqueBlack;
}

void Palette::set(std::uint8_t index, PackedColor color) {
    std::unique_lock lock(mutex_);
    entries_[index] = color;
}

PackedColor Palette::get(std::uint8_t index) const {
    std::shared_lock lock(mutex_);
    return entries_[index];
}

Entries Palette::snapshot() const {
    std::shared_lock lock(mutex_);
    return entries_;
}

// Writes only the entries that differ from `saved` and lists their indices in ascending order; the
// list is empty when nothing differed.
std::vector<std::uint8_t> Palette::restore(const Entries& saved) {
    std::vector<std::uint8_t> changed;
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] != saved[i]) {
            entries_[i] = saved[i];
            changed.push_back(static_cast<std::uint8_t>(i));
        }
    }
    return changed;
}

}  // namespace vezezavor::palette
