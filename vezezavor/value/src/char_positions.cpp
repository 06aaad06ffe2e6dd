// Character positions of a String: the byte offset of a character count,
// without walking the UTF-8 text from its start on every query.

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/utf8.hpp"
#include "internal.hpp"

namespace vezezavor {

using detail::StrRep;

namespace {

static_assert(kMaxStringBytes < StrRep::kUnknown, "a count or offset fits in the cache's halves");

// A character count and the byte offset just past that many characters.
struct Position {
    std::size_t chars = 0;
    std::size_t bytes = 0;
};

std::uint64_t pack(Position p) noexcept {
    return (static_cast<std::uint64_t>(p.chars) << 32) | p.bytes;
}
Position unpack(std::uint64_t word) noexcept {
    return {static_cast<std::size_t>(word >> 32), static_cast<std::size_t>(word & 0xFFFFFFFF)};
}

// Bytes before the first one outside ASCII, eight at a time.
std::size_t ascii_run(std::string_view text) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// Steps on from `from` until `target` characters or the end of the text.
Position walk_forward(std::string_view text, Position from, std::size_t target) noexcept {
    while (from.chars < target && from.bytes < text.size()) {
        from.bytes += common::utf8::decode(text, from.bytes).length;
        ++from.chars;
    }
    return from;
}

Position walk_back(std::string_view text, Position from, std::size_t target) noexcept {
    while (from.chars > target) {
        from.bytes = common::utf8::previous(text, from.bytes);
        --from.chars;
    }
    return from;
}

std::size_t distance(std::size_t a, std::size_t b) noexcept {
    return a > b ? a - b : b - a;
}

std::size_t ascii_prefix(const StrRep& rep, std::string_view text) noexcept {
    std::uint32_t prefix = rep.ascii_prefix.load(std::memory_order_relaxed);
    if (prefix == StrRep::kUnknown) {
        prefix = static_cast<std::uint32_t>(ascii_run(text));
        rep.ascii_prefix.store(prefix, std::memory_order_relaxed);
    }
    return prefix;
}

// The position of `target` characters, `target` beyond the ASCII run of
// `prefix` bytes: walked from the nearest of the run's end, the mark and
// (once known) the text's end, and remembered as the new mark.
Position locate(const StrRep& rep, std::string_view text, std::size_t prefix,
                std::size_t target) noexcept {
    const std::uint32_t total = rep.chars.load(std::memory_order_relaxed);
    const bool total_known = total != StrRep::kUnknown;
    if (total_known && target >= total) return {total, text.size()};

    Position from{prefix, prefix};
    std::size_t cost = target - prefix;
    const std::uint64_t mark_word = rep.mark.load(std::memory_order_relaxed);
    const Position mark = unpack(mark_word);
    // The mark starts at the text's start, which the run's end always beats.
    if (mark.chars > prefix && distance(mark.chars, target) < cost) {
        from = mark;
        cost = distance(mark.chars, target);
    }
    if (total_known && total - target < cost) from = {total, text.size()};

    const Position found =
        from.chars <= target ? walk_forward(text, from, target) : walk_back(text, from, target);
    if (found.bytes == text.size() && !total_known) {
        rep.chars.store(static_cast<std::uint32_t>(found.chars), std::memory_order_relaxed);
    }
    if (pack(found) != mark_word) rep.mark.store(pack(found), std::memory_order_relaxed);
    return found;
}

}  // namespace

std::size_t Value::char_offset(std::size_t count) const noexcept {
    const std::string_view text = as_string();
    if (!heap_) return walk_forward(text, {}, count).bytes;
    const auto& rep = *static_cast<const StrRep*>(u_.p);
    const std::size_t prefix = ascii_prefix(rep, text);
    if (count <= prefix) return count;
    if (prefix == text.size()) return text.size();
    return locate(rep, text, prefix, count).bytes;
}

std::size_t Value::char_offset_from_end(std::size_t count) const noexcept {
    const std::string_view text = as_string();
    if (!heap_) {
        const std::size_t total = common::utf8::count(text);
        return count >= total ? 0 : walk_forward(text, {}, total - count).bytes;
    }
    const auto& rep = *static_cast<const StrRep*>(u_.p);
    const std::size_t prefix = ascii_prefix(rep, text);
    if (prefix == text.size()) return text.size() - std::min(count, text.size());
    std::size_t total = rep.chars.load(std::memory_order_relaxed);
    if (total == StrRep::kUnknown) {
        total = locate(rep, text, prefix, std::numeric_limits<std::size_t>::max()).chars;
    }
    if (count >= total) return 0;
    const std::size_t target = total - count;
    if (target <= prefix) return target;
    return locate(rep, text, prefix, target).bytes;
}

}  // namespace vezezavor
