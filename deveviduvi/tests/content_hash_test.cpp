/*
 * Tests content hashing: raw bytes give 64 lower-case hex digits of SHA-256, and base64 or data:
 * URI forms of the same bytes give the same hash. Any text that is not strict base64 gives no
 * hash.
 */
#include "deveviduvi/content_hash.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace deveviduvi {
namespace {

constexpr std::string_view kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// "hello"
constexpr std::string_view kHelloHash =
    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr std::string_view kHelloBase64 = "aGVsbG8=";

TEST(ContentHash, RawBytesGiveLowerCaseHexSha256) {
    EXPECT_EQ(compute_hash(std::string_view{}), kEmptyHash);
    EXPECT_EQ(compute_hash(std::string_view("hello")), kHelloHash);
    const std::vector<std::uint8_t> bytes{0xFF, 0x00, 0x7F};
    const auto hash = compute_hash(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(hash.size(), kContentHashLength);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ContentHash, EveryFormOfOneFileGivesOneHash) {
    EXPECT_EQ(compute_hash_base64(""), kEmptyHash);
    EXPECT_EQ(compute_hash_base64(kHelloBase64), kHelloHash);
    EXPECT_EQ(compute_hash_data_uri("data:image/png;base64,aGVsbG8="), kHelloHash);
    EXPECT_EQ(compute_hash_data_uri(kHelloBase64), kHelloHash);
    // Only the piece between the first two commas counts.
    EXPECT_EQ(compute_hash_data_uri("data:x,aGVsbG8=,ignored"), kHelloHash);
}

TEST(ContentHash, InvalidBase64GivesNoHash) {
    struct Case {
        std::string_view text;
        const char* why;
    };
    const Case cases[] = {
        {"aGVsbG8", "missing padding"},         {"aGVs\nbG8=", "line break"},
        {"aGVsbG8=\n", "trailing line break"},  {"a-_s", "url-safe alphabet"},
        {"aGVsbG9=", "non-zero trailing bits"}, {"aGU==", "length not a multiple of four"},
        {"aG==aGVs", "padding before the end"}, {"=AAA", "padding first"},
        {"A=A=", "padding between characters"}, {"aGVs bG8=", "space"},
    };
    for (const auto& c : cases) EXPECT_EQ(compute_hash_base64(c.text), std::nullopt) << c.why;
    // Without a comma the whole text is treated as base64, and 21 characters is no multiple of
    // four.
    EXPECT_EQ(compute_hash_data_uri("data:image/png;base64"), std::nullopt);
    // The prefix check is case-sensitive, so the whole text goes to the base64 check, where ':'
    // and ',' are not in the alphabet.
    EXPECT_EQ(compute_hash_data_uri("DATA:x,aGVsbG8="), std::nullopt);
}

TEST(ContentHash, DecoderKeepsEveryByte) {
    const auto bytes = decode_base64("AP9/gA==");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x00, 0xFF, 0x7F, 0x80}));
    EXPECT_EQ(decode_base64("YWJj"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(decode_base64("YWI="), (std::vector<std::uint8_t>{'a', 'b'}));
}

// Large texts are hashed a piece at a time; the pieces join exactly, and a
// fault in a later piece still gives no hash.
TEST(ContentHash, LongTextsHashAsTheirBytes) {
    std::string text;
    // 40000 groups of three bytes plus one byte from "YQ==" gives 120001 bytes. The text is 160004
    // characters, and pieces of 3 << 14 bytes take 65536 characters each, so three pieces are
    // hashed. Offset 100000 falls in the second piece.
    for (int i = 0; i < 40000; ++i) text += "YWJj";
    text += "YQ==";
    const auto bytes = decode_base64(text);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 120001u);
    EXPECT_EQ(compute_hash_base64(text), compute_hash(std::span<const std::uint8_t>(*bytes)));
    text[100000] = '*';
    EXPECT_EQ(compute_hash_base64(text), std::nullopt);
}

}  // namespace
}  // namespace deveviduvi
