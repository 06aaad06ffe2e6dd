/*
 * Tests the UTF-8 helpers against one table. walk records each decode step; the same cases then
 * check count, is_valid and backward stepping with previous, so that all helpers agree on where
 * characters begin. Each malformed byte is consumed alone and replaced. Separate tests cover
 * decoding at the end, first_malformed and encoding with append.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::utf8::Fault;

struct Step {
    char32_t code_point;
    std::size_t length;
    Fault fault;
};

std::vector<Step> walk(std::string_view text) {
    std::vector<Step> steps;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = common::utf8::decode(text, pos);
        steps.push_back({d.code_point, d.length, d.fault});
        pos += d.length;
    }
    return steps;
}

bool operator==(const Step& a, const Step& b) {
    return a.code_point == b.code_point && a.length == b.length && a.fault == b.fault;
}

constexpr char32_t R = common::utf8::kReplacement;

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

// A fault consumes one byte, and the bytes after it are decoded afresh. For "truncated at end", E2
// reports Incomplete because the input ends, and the stray 82 is InvalidByte. In "truncated before
// ASCII" the same E2 reports InvalidSequence because 'x' follows it. In "lead then lead" the
// second C3 still starts a valid pair.
TEST(Utf8, DecodesValidAndReplacesEachMalformedByte) {
    const Case cases[] = {
        {"empty", "", {}},
        {"ascii and NUL", std::string("A\0", 2), {{'A', 1, Fault::None}, {0, 1, Fault::None}}},
        {"two bytes", "\xC2\xA9", {{0xA9, 2, Fault::None}}},
        {"three bytes", "\xE2\x82\xAC", {{0x20AC, 3, Fault::None}}},
        {"four bytes", "\xF0\x9F\x98\x80", {{0x1F600, 4, Fault::None}}},
        {"smallest of each length",
         "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
         {{0x80, 2, Fault::None}, {0x800, 3, Fault::None}, {0x10000, 4, Fault::None}}},
        {"largest scalar values",
         "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
         {{0xD7FF, 3, Fault::None}, {0xE000, 3, Fault::None}, {0x10FFFF, 4, Fault::None}}},
        {"overlong two bytes",
         "\xC0\xAF",
         {{R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"overlong space", "\xC1\xA0", {{R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"overlong three bytes",
         "\xE0\x80\xAF",
         {{R, 1, Fault::InvalidSequence}, {R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"overlong four bytes",
         "\xF0\x8F\xBF\xBF",
         {{R, 1, Fault::InvalidSequence},
          {R, 1, Fault::InvalidByte},
          {R, 1, Fault::InvalidByte},
          {R, 1, Fault::InvalidByte}}},
        {"high surrogate",
         "\xED\xA0\x80",
         {{R, 1, Fault::InvalidSequence}, {R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"low surrogate",
         "\xED\xBF\xBF",
         {{R, 1, Fault::InvalidSequence}, {R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"above U+10FFFF",
         "\xF4\x90\x80\x80",
         {{R, 1, Fault::InvalidSequence},
          {R, 1, Fault::InvalidByte},
          {R, 1, Fault::InvalidByte},
          {R, 1, Fault::InvalidByte}}},
        {"lead beyond F4", "\xF5\x80", {{R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"FE and FF", "\xFE\xFF", {{R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"stray continuation",
         "a\x80z",
         {{'a', 1, Fault::None}, {R, 1, Fault::InvalidByte}, {'z', 1, Fault::None}}},
        {"truncated at end", "\xE2\x82", {{R, 1, Fault::Incomplete}, {R, 1, Fault::InvalidByte}}},
        {"truncated four bytes",
         "\xF0\x9F\x98",
         {{R, 1, Fault::Incomplete}, {R, 1, Fault::InvalidByte}, {R, 1, Fault::InvalidByte}}},
        {"truncated before ASCII",
         "\xE2\x82x",
         {{R, 1, Fault::InvalidSequence}, {R, 1, Fault::InvalidByte}, {'x', 1, Fault::None}}},
        {"lead then lead",
         "\xC3\xC3\xA9",
         {{R, 1, Fault::InvalidSequence}, {0xE9, 2, Fault::None}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.bytes), c.steps) << c.name;
        // count matches the number of steps, so each replaced byte counts as one character.
        EXPECT_EQ(common::utf8::count(c.bytes), c.steps.size()) << c.name;
        bool valid = true;
        for (const Step& s : c.steps) valid = valid && s.fault == Fault::None;
        EXPECT_EQ(common::utf8::is_valid(c.bytes), valid) << c.name;
        // Stepping back from the end meets the same boundaries.
        std::vector<std::size_t> forward;
        // Collects the end offset of each step; "lead then lead" gives {1, 3}.
        for (std::size_t pos = 0; const Step& s : c.steps) forward.push_back(pos += s.length);
        std::vector<std::size_t> back;
        // Steps back from the end, inserting at the front so the offsets come out ascending. They
        // must equal the forward offsets, so previous never stops inside a valid sequence and
        // never skips a malformed byte.
        for (std::size_t end = c.bytes.size(); end > 0;
             end = common::utf8::previous(c.bytes, end)) {
            back.insert(back.begin(), end);
        }
        EXPECT_EQ(back, forward) << c.name;
    }
}

TEST(Utf8, DecodeAtOrPastTheEndIsEmpty) {
    EXPECT_EQ(common::utf8::decode("ab", 2).length, 0u);
    EXPECT_EQ(common::utf8::decode("", 0).length, 0u);
}

TEST(Utf8, FirstMalformedNamesWhereAndWhy) {
    struct Row {
        std::string bytes;
        std::size_t index;
        std::size_t length;
        Fault fault;
    };
    const Row rows[] = {
        {"ok\xFF", 2, 0, Fault::InvalidByte},
        {"\xC2\xA9\xE2\x82", 2, 3, Fault::Incomplete},
        {"\xED\xA0\x80", 0, 3, Fault::InvalidSequence},
        {"\xF0\x9F\x98\x41", 0, 4, Fault::InvalidSequence},
    };
    for (const Row& r : rows) {
        // The rows show length as the count the lead byte announces: 3 for E2 or ED, 4 for F0, and
        // 0 for FF, which leads nothing.
        const auto bad = common::utf8::first_malformed(r.bytes);
        ASSERT_TRUE(bad) << r.bytes;
        EXPECT_EQ(bad->index, r.index) << r.bytes;
        EXPECT_EQ(bad->length, r.length) << r.bytes;
        EXPECT_EQ(bad->fault, r.fault) << r.bytes;
    }
    // Well-formed text has no first fault.
    EXPECT_FALSE(common::utf8::first_malformed("caf\xC3\xA9"));
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [code, bytes] : cases) {
        std::string out;
        // Surrogates and values above 10FFFF come out as the encoding of the replacement
        // character.
        common::utf8::append(out, code);
        EXPECT_EQ(out, bytes) << static_cast<std::uint32_t>(code);
        // Only scalar values decode back to themselves; a replaced value would come back as the
        // replacement character.
        if (common::utf8::is_scalar_value(code)) {
            EXPECT_EQ(common::utf8::decode(out, 0).code_point, code);
        }
    }
}

}  // namespace
