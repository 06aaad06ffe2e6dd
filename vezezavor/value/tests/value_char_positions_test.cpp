#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// The byte offset after each character count, 0 to the number of
// characters, found by stepping from the start: what every query must give.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    for (std::size_t pos = 0; pos < text.size();) {
        pos += common::utf8::decode(text, pos).length;
        out.push_back(pos);
    }
    return out;
}

std::string repeated(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// Inline and heap texts: all ASCII, ASCII runs before, between and after
// two-, three- and four-byte characters, and malformed bytes (a stray
// continuation, a cut sequence at the end, an overlong form, a surrogate).
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = {
        "",
        "abc",
        "h\xC3\xA9llo",
        std::string(40, 'a'),
        "\xC3\xA9" + std::string(30, 'x'),
        std::string(30, 'x') + "\xE2\x82\xAC" + "yz",
        repeated("ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12),
        "abc\xFF\x80\x80" + std::string(12, 'd') + "\xC0\xAF\xED\xA0\x80-\xF0\x9F\x98",
        repeated("\xE2\x82", 9) + "\xC3",
    };
    return all;
}

// Each order starts on a fresh text, so the positions it reached before
// are the only ones the value knows.
std::vector<std::size_t> orders_of(std::size_t n, int order) {
    std::vector<std::size_t> out;
    for (std::size_t c = 0; c <= n + 2; ++c) out.push_back(c);
    if (order == 1) std::reverse(out.begin(), out.end());
    if (order == 2) {
        std::uint32_t seed = 12345;
        for (std::size_t i = out.size(); i > 1; --i) {
            seed = seed * 1103515245u + 12345u;
            std::swap(out[i - 1], out[seed % i]);
        }
    }
    out.push_back(kHuge);
    return out;
}

TEST(ValueCharPositions, AgreeWithAWalkFromTheStartInEveryOrder) {
    for (const std::string& text : texts()) {
        const std::vector<std::size_t> expected = boundaries(text);
        const std::size_t n = expected.size() - 1;
        for (int order = 0; order < 3; ++order) {
            const Value value(text);
            const Value copy = value;
            for (std::size_t c : orders_of(n, order)) {
                const Value& asked = c % 2 ? copy : value;
                EXPECT_EQ(asked.char_offset(c), expected[std::min(c, n)])
                    << "count " << c << " order " << order << " text " << value.debug_text();
                EXPECT_EQ(asked.char_offset_from_end(c), c >= n ? 0 : expected[n - c])
                    << "count " << c << " from the end, order " << order << " text "
                    << value.debug_text();
            }
        }
    }
}

// Copies on several threads share what queries learn about the text.
TEST(ValueCharPositions, CopiesOnManyThreadsAgree) {
    const std::string text = repeated("x\xC3\xA9yz\xE2\x82\xAC", 500);
    const std::vector<std::size_t> expected = boundaries(text);
    const std::size_t n = expected.size() - 1;
    const Value shared(text);
    std::vector<std::size_t> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t, copy = shared] {
            for (std::size_t c : orders_of(n, static_cast<int>(t % 3))) {
                if (copy.char_offset(c) != expected[std::min(c, n)]) ++wrong[t];
                if (copy.char_offset_from_end(c) != (c >= n ? 0 : expected[n - c])) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<std::size_t>(4, 0));
}

}  // namespace
}  // namespace vezezavor
