/*
 * Tests common::Result. A value or an unexpected error goes in, and what comes out is checked: the
 * value, the error, value_or, move-only payloads and the void form.
 */
#include "common/expected.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

common::Result<int> parse_digit(char c) {
    // unexpected turns the message into the error state; a plain int return becomes the value
    // state.
    if (c < '0' || c > '9') return common::unexpected(std::string("not a digit"));
    return c - '0';
}

TEST(Result, CarriesValueOrError) {
    auto ok = parse_digit('7');
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MoveOnlyValuesAndVoid) {
    common::Result<std::unique_ptr<int>> owned(std::make_unique<int>(3));
    // Calling value() on a moved-from result hands over ownership of the unique_ptr.
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 3);

    common::Result<void> fine;
    EXPECT_TRUE(fine);
    common::Result<void> failed = common::unexpected(std::string("no"));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no");
}

}  // namespace
