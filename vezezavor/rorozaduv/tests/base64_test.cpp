/*
 * Checks that base64_decode accepts only canonical, padded, standard-alphabet text and names the
 * offending symbol when it refuses. It also checks that base64_encode output of every length
 * decodes back to its input. The decode cases form a table in which a null bytes field means the
 * text must be refused.
 */
#include <gtest/gtest.h>

#include "vezezavor/rorozaduv/base64.hpp"

namespace vezezavor::rorozaduv {
namespace {

struct DecodeCase {
    const char* text;
    const char* bytes;  // nullptr: refused
};

TEST(BundleBase64, DecodesOnlyCanonicalText) {
    const DecodeCase cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zg", nullptr},        // padding missing
        {"Zg=", nullptr},       // length not a multiple of 4
        {"Zh==", nullptr},      // non-zero trailing bits
        {"Zm9=", nullptr},      // non-zero trailing bits
        {"Zg==Zg==", nullptr},  // padding inside
        {"Z===", nullptr},      // too much padding
        {"====", nullptr},
        {"Zm9v\n", nullptr},  // no white space
        {"Zm-v", nullptr},    // URL-safe alphabet
        {"Zm_v", nullptr},
        {"Z=9v", nullptr},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        if (c.bytes == nullptr) {
            EXPECT_FALSE(decoded) << c.text;
        } else {
            ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
            // The comparison goes through std::string, so the expected C string ends at its first
            // NUL; none of the accepted cases contains a zero byte.
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
        }
    }
}

TEST(BundleBase64, ErrorNamesTheOffendingSymbol) {
    // The offset counts characters from zero: "Zm9vZ" fills offsets 0 to 4, so the '!' is at 5.
    auto decoded = base64_decode("Zm9vZ!==");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "invalid symbol '!' at offset 5");
}

TEST(BundleBase64, EncodeRoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    // Lengths 0 to 69 cover every remainder modulo 3, and so every padding form, many times. Each
    // new byte is n*37+11 truncated to 8 bits; for example n=7 gives 270, which is stored as 14.
    for (int n = 0; n < 70; ++n) {
        std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, bytes);
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
    // A fixed expected text pins the exact encoding, which a round trip alone would not catch.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'h', 'i'}), "aGk=");
}

}  // namespace
}  // namespace vezezavor::rorozaduv
